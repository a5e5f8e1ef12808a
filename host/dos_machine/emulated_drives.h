// The drives of the emulated machine and the diskettes in them.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diskette/device_params.h"
#include "diskette/write_formats.h"

namespace sfx {

inline constexpr uint16_t EMULATED_SECTOR_BYTES = 512;
inline constexpr uint8_t UNFORMATTED_FILLER = 0x00;  // raw images show missing sectors so

enum class DriveKind : uint8_t { none, floppy, fixed_disk };

// What a drive letter stands for. Floppy drives are described by the DOS
// device type their driver reports and the default BPB's sectors per track.
struct DriveSpec {
  DriveKind kind = DriveKind::none;
  uint8_t device_type = 0;
  uint8_t default_sectors = 0;  // sectors per track of the default BPB
  uint8_t cylinders = 0;        // the drive's physical cylinders
  uint8_t max_sectors = 0;      // the most sectors a track of this drive holds
  uint8_t default_format = 0;   // FORMAT_* of the default BPB
};

// Floppy drives by the name of their kind: "360K", "1.2M", "720K", "1.44M",
// "2.88M", "2.88M/7" (a 2.88M drive reported as device type 7, as older DOS
// versions do), "8inch" (device type 3), and "fixed" (a fixed disk) or "none".
std::optional<DriveSpec> drive_spec_named(const std::string& name);

// The floppy drive of an image's drive type (1..6); the 8-inch type, which
// no drive reports, gets a 1.2M drive, its stand-in.
DriveSpec drive_spec_for_type(uint8_t drive_type);

// The drive's default BPB (31 bytes) and cylinder count.
std::array<uint8_t, BPB_BYTES> default_bpb(const DriveSpec& spec);

struct Sector {
  uint8_t id;
  bool written = false;
  std::array<uint8_t, EMULATED_SECTOR_BYTES> data;
};

struct Track {
  std::vector<Sector> sectors;  // in physical order, as formatted
  Sector* find(uint8_t id);
};

class Diskette {
 public:
  void format_track(uint8_t cylinder, uint8_t head, const std::vector<uint8_t>& ids);
  Track* track(uint8_t cylinder, uint8_t head);
  bool touched() const { return !tracks_.empty(); }
  // The formatted tracks by (cylinder, head), in that order.
  const std::map<std::pair<uint8_t, uint8_t>, Track>& tracks() const { return tracks_; }

  // The diskette read back in a geometry: track by track, cylinder by
  // cylinder and head by head, the sectors of each track in ascending id
  // order, `sectors_per_track` of them. Sectors formatted but never written
  // read F6h; sectors that a track lacks, or of tracks never formatted, read
  // 00h.
  std::vector<uint8_t> raw_image(uint8_t cylinders, uint8_t heads, uint8_t sectors_per_track) const;

 private:
  std::map<std::pair<uint8_t, uint8_t>, Track> tracks_;
};

}  // namespace sfx

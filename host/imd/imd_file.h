// ImageDisk (.IMD) files: a text header line with the date, a comment ended
// by 1Ah, then one record per track: mode (data rate and encoding), cylinder,
// head with flags for the optional cylinder and head maps, sector count,
// sector size code, the sector numbering map in physical order, the optional
// maps, and one data record per sector (absent, normal, or compressed to one
// repeated byte, each possibly with a deleted-data mark or a data error).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/util/result.h"

namespace sfx {

// Track modes: the transfer rate and the encoding a track was recorded in.
enum : uint8_t {
  IMD_FM_500K = 0,
  IMD_FM_300K = 1,
  IMD_FM_250K = 2,
  IMD_MFM_500K = 3,
  IMD_MFM_300K = 4,
  IMD_MFM_250K = 5,
  IMD_MODE_COUNT = 6,
};

inline constexpr uint8_t IMD_SIZE_CODE_COUNT = 7;  // 128 << code: 128 to 8192 bytes
inline constexpr size_t IMD_MAX_TRACKS = 512;       // cylinders 0 to 255, heads 0 and 1
inline constexpr uint8_t IMD_COMMENT_END = 0x1A;
inline constexpr const char* IMD_VERSION = "1.17";  // the revision of the format description followed

inline constexpr uint32_t imd_sector_bytes(uint8_t size_code) { return uint32_t{128} << size_code; }

inline bool imd_mode_is_fm(uint8_t mode) { return mode <= IMD_FM_250K; }

// The date and time of the header line, "dd/mm/yyyy hh:mm:ss", as written.
struct ImdStamp {
  uint16_t year = 1980;
  uint8_t month = 1;
  uint8_t day = 1;
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  bool operator==(const ImdStamp&) const = default;
};

struct ImdSector {
  uint8_t id = 0;           // the sector number of its address field
  uint8_t cylinder_id = 0;  // the cylinder and head of its address field
  uint8_t head_id = 0;
  bool has_data = true;     // false: the sector could not be read
  bool deleted = false;     // deleted-data address mark
  bool data_error = false;  // read with a data error
  // The data: every byte `fill` (a compressed record; kept so, so that a
  // small file cannot ask for large memory), or else `bytes`, the whole
  // sector. Both empty when !has_data.
  std::optional<uint8_t> fill;
  std::vector<uint8_t> bytes;
  bool operator==(const ImdSector&) const = default;
};

// The sector's `size` bytes into `out`; false for a sector without data or
// whose bytes are not `size` long.
bool copy_sector_bytes(const ImdSector& sector, uint32_t size, uint8_t* out);

struct ImdTrack {
  uint8_t mode = IMD_MFM_250K;
  uint8_t cylinder = 0;
  uint8_t head = 0;
  uint8_t size_code = 2;
  std::vector<ImdSector> sectors;  // in physical order
  bool operator==(const ImdTrack&) const = default;
};

struct ImdFile {
  std::string version = IMD_VERSION;  // read: what stands between "IMD " and ':'
  std::optional<ImdStamp> stamp;      // read: absent when the header line holds no readable date
  std::string comment;                // without the 1Ah that ends it
  std::vector<ImdTrack> tracks;       // in file order
};

// Reads a whole file from memory. Every count and length is checked against
// what is left, so a damaged file gives an error naming where, never a read
// past the input. Memory stays within the input's size and a fixed amount:
// compressed sectors stay compressed, and a file of more tracks than
// IMD_MAX_TRACKS is refused.
Result<ImdFile> parse_imd(std::span<const uint8_t> bytes);

// The file's bytes. A sector whose bytes are all one value is stored
// compressed, maps are stored only for tracks whose address fields name
// another cylinder or head. Fails on what the format cannot hold (a mode,
// size code, head or line break where none may be, a 1Ah in the comment,
// sector bytes that do not match the size code).
Result<std::vector<uint8_t>> write_imd(const ImdFile& file);

}  // namespace sfx

// A diskette as the program formats and writes it, track by track with the
// sector ids in physical order, and the ImageDisk file that records it. The
// one writer of such files for `extract` (from the tracks the program would
// format) and `run` (from what the emulated drive received), so that both give
// the same bytes for the same packed image.
//
// The file records every track the program formats: cylinders 0 to the
// header's format_cylinders - 1, heads 0 to its heads - 1, each with all the
// sectors of the chosen format (512 bytes each) in the order formatted, and
// the mode of the format's data rate in the drive (MFM). Sectors that were
// formatted and never written, on tracks without data or beyond the image's
// sectors per track (the ninth of an 8-sector image), hold the format filler
// F6h, as on the diskette. The header line's date is the image's own date
// from the packed header; the comment's first line names the image size and
// layout ("sfxdisk 160K image, interleave 1, skew 0, sector base 0"), which
// tells an 8-sector image from a 9-sector one whose ninth sectors are all
// filler, and which of the layouts that number the tracks alike the header
// held; the description lines follow, in ASCII.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/disk_image/sector_layout_search.h"
#include "host/inspect/payload_reader.h"
#include "host/util/result.h"
#include "payload/image_header.h"

namespace sfx {

// Drives that turn at 360 rpm (5.25-inch high-density and 8-inch drives)
// record double-density formats at 300 kbit/s, the others at 250.
enum class DriveSpeed : uint8_t { rpm300, rpm360 };

// The speed of a drive that DOS reports as `device_type` (DEVICE_* of
// device_params.h).
DriveSpeed drive_speed_of_device(uint8_t device_type);

// The speed of a drive of `drive_type` (DRIVE_* of drive_discovery.h): that of
// the device such a drive reports.
DriveSpeed drive_speed_of_type(uint8_t drive_type);

// The mode of a track of `sectors` 512-byte sectors, which names its format;
// none for 36 sectors (1 Mbit/s, which ImageDisk files cannot hold) or a
// count no format has.
Result<uint8_t> imd_mode_for(uint8_t sectors, DriveSpeed speed);

struct RecordedSector {
  uint8_t id;
  const uint8_t* data;  // 512 bytes; null: formatted and never written
};

struct RecordedTrack {
  uint8_t cylinder;
  uint8_t head;
  std::vector<RecordedSector> sectors;  // in physical order
};

// Whether an ImageDisk file can record the diskette of the image's own
// drive: not for the 2.88M format, for one.
Status check_imd_recordable(const ImageHeader& header);

// The tracks the program formats for the packed image in a drive of the
// image's own type, with their data taken from `image` (the raw image of
// extract_image). Fails for a header the program would not write.
Result<std::vector<RecordedTrack>> tracks_as_formatted(const ImageHeader& header, std::span<const uint8_t> image);

// The ImageDisk file of the diskette written from the packed image `info`.
Result<std::vector<uint8_t>> imd_file_of_diskette(const PayloadInfo& info, std::span<const RecordedTrack> tracks,
                                                  DriveSpeed speed);

// Whether an HFE file can record the diskette of the image's own drive: not
// for the 2.88M format, whose rotation at 1 Mbit/s is longer than an HFE
// track can be.
Status check_hfe_recordable(const ImageHeader& header);

// The HFE file of the diskette written from the packed image `info`, with
// the ImageDisk file's comment. It records the diskette as a drive of its own
// kind reads it: 250 kbit/s at 300 rpm for double density, 500 kbit/s for
// high density (at 360 rpm for the 1.2M format). A double-density diskette
// written in a 1.2M drive, at 300 kbit/s and 360 rpm, holds as many cells in
// a rotation, so its file is the same whichever drive wrote it.
Result<std::vector<uint8_t>> hfe_file_of_diskette(const PayloadInfo& info, std::span<const RecordedTrack> tracks);

// What the comment's first line names, if it is one of these files'
// comments: the image size ("160K") and the layout as the header gave it; and
// the description lines that follow it (characters outside ASCII came out as
// '?'), when the first line names a layout.
struct CommentFacts {
  std::optional<std::string> size;
  std::optional<SectorLayout> layout;
  std::vector<std::string> description;
};
CommentFacts facts_named_in_comment(const std::string& comment);

}  // namespace sfx

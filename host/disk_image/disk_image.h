// Diskette image files as the host tools read and write them: raw images
// (.img), the sectors alone, track by track; and the files that also record
// each track's sector ids in physical order and its data rate (ImageDisk,
// HFE and the others of disk_file_types.h).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/dos_date_time.h"
#include "host/disk_image/disk_file_types.h"
#include "host/disk_image/sector_layout_search.h"
#include "host/imd/imd_file.h"
#include "host/inspect/payload_reader.h"
#include "host/util/files.h"
#include "host/util/result.h"

namespace sfx {

struct DiskImage {
  std::vector<uint8_t> bytes;          // the raw image: every sector, track by track, in ascending id order
  std::optional<SectorLayout> layout;  // from a file's sector ids
  std::optional<DosStamp> stamp;      // from an ImageDisk file's header line, when it holds a DOS date
  // The description lines of an ImageDisk or HFE file that `extract` or
  // `run` wrote, from its comment (formatted_diskette.h); none for any other
  // file.
  std::optional<std::vector<std::string>> description = std::nullopt;
};

// Reads a diskette image file of any kind `pack` reads (read_disk_file),
// within the bound of its kind.
Result<DiskImage> read_disk_image(const std::filesystem::path& path);

// The image held in the bytes of a file of `kind`: a raw image as it is, the
// others through their reader of recorded tracks.
Result<DiskImage> disk_image_of_file(const DiskFileKind& kind, std::vector<uint8_t> bytes);

// The image in an ImageDisk file, checked to be one the packer can take:
// MFM tracks of 512-byte sectors addressed with their own cylinder and head,
// every track of a standard size present with data, and one layout that
// gives every track's ids. Errors name the first track that fails.
Result<DiskImage> disk_image_from_imd(std::span<const uint8_t> bytes);

// The same checks and derivation for tracks already read from a file of any
// kind that records sectors with their ids (ImdFile is the model every such
// reader fills: a mode per track, the sectors in physical order with their
// address fields, data and read errors).
Result<DiskImage> disk_image_from_tracks(const ImdFile& file);

// Whether packed_image_file can write the type for the image, before its data
// is unlocked and decoded.
Status check_packed_image_file(const PayloadInfo& info, DiskFileType type);

// What `extract` writes for a packed image and its raw image (extract_image):
// the raw image itself, or the ImageDisk or HFE file of the diskette the
// program writes in a drive of the image's type (formatted_diskette.h).
Result<std::vector<uint8_t>> packed_image_file(const PayloadInfo& info, std::span<const uint8_t> image,
                                               DiskFileType type);

}  // namespace sfx

// Diskette image files as the host tools read and write them: raw images
// (.img), the sectors alone, track by track; and ImageDisk files (.imd), which
// also record each track's sector ids in physical order and its data rate.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/dos_date_time.h"
#include "host/disk_image/sector_layout_search.h"
#include "host/imd/imd_file.h"
#include "host/inspect/payload_reader.h"
#include "host/util/command_input.h"
#include "host/util/files.h"
#include "host/util/result.h"

namespace sfx {

enum class DiskFileType { raw, imagedisk };

// By the file name's extension: ".imd" in any case is an ImageDisk file,
// anything else a raw image.
DiskFileType disk_file_type_of(const std::filesystem::path& path);

// "img" or "imd", as --format takes them.
std::optional<DiskFileType> disk_file_type_named(const std::string& name);

struct DiskImage {
  std::vector<uint8_t> bytes;          // the raw image: every sector, track by track, in ascending id order
  std::optional<SectorLayout> layout;  // from an ImageDisk file's sector ids
  std::optional<DosStamp> stamp;      // from an ImageDisk file's header line, when it holds a DOS date
  // The description lines of an ImageDisk file that `extract` or `run` wrote,
  // from its comment (formatted_diskette.h); none for any other file.
  std::optional<std::vector<std::string>> description = std::nullopt;
};

// Reads a raw image or, by its extension, an ImageDisk file, within the size
// the largest standard diskette gives either (read_command_input).
Result<DiskImage> read_disk_image(const std::filesystem::path& path);

// The image held in the bytes of the file `name`: a TeleDisk or CopyQM file
// (track_file_kind), by its extension an ImageDisk file, else a raw image.
Result<DiskImage> disk_image_of_file(const std::filesystem::path& name, std::vector<uint8_t> bytes);

// The image in an ImageDisk file, checked to be one the packer can take:
// MFM tracks of 512-byte sectors addressed with their own cylinder and head,
// every track of a standard size present with data, and one layout that
// gives every track's ids. Errors name the first track that fails.
Result<DiskImage> disk_image_from_imd(std::span<const uint8_t> bytes);

// The image in a TeleDisk or CopyQM file (`kind`), read through libdsk and
// checked as an ImageDisk file is.
Result<DiskImage> disk_image_from_track_file(InputKind kind, std::span<const uint8_t> bytes);

// The same checks and derivation for tracks already read from a file of any
// kind that records sectors with their ids (ImdFile is the model every such
// reader fills: a mode per track, the sectors in physical order with their
// address fields, data and read errors).
Result<DiskImage> disk_image_from_tracks(const ImdFile& file);

// Whether packed_image_file can write the type for the image, before its data
// is unlocked and decoded.
Status check_packed_image_file(const PayloadInfo& info, DiskFileType type);

// What `extract` writes for a packed image and its raw image (extract_image):
// the raw image itself, or the ImageDisk file of the diskette the program
// writes in a drive of the image's type (formatted_diskette.h).
Result<std::vector<uint8_t>> packed_image_file(const PayloadInfo& info, std::span<const uint8_t> image,
                                               DiskFileType type);

}  // namespace sfx

// The raw diskette image that the commands reading files on a diskette work
// on, from whichever kind of input holds it.
#pragma once
#include <string>
#include <vector>

#include "host/cli/packed_file.h"
#include "host/disk_image/disk_file_types.h"
#include "host/util/result.h"

namespace sfx {

struct LoadedImage {
  std::vector<uint8_t> bytes;
  bool from_packed_program = false;
  // For a damaged packed program salvaged: "NAME: damaged image: ..." naming
  // the tracks not recovered; empty for a whole image.
  std::string damage;
};

// A packed .EXE (by its MZ signature) is decoded, with the password of a
// protected one from `passwords`; a file that records tracks (ImageDisk,
// HFE, TeleDisk, CopyQM: disk_file_types.h) gives its sectors; any other file
// is taken as a raw image, sector after sector. Each is read for `command`
// within the bound of its kind (read_disk_file). "-" reads standard input.
// With `salvage`, a damaged or cut-off packed program gives what
// salvage_image recovers, and `damage` says what it lacks.
Result<LoadedImage> load_disk_image(const std::string& path, DiskCommand command, PasswordSource& passwords,
                                    bool salvage = false);

}  // namespace sfx

// The raw diskette image that the commands reading files on a diskette work
// on, from whichever kind of input holds it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/cli/packed_file.h"
#include "host/util/result.h"

namespace sfx {

struct LoadedImage {
  std::vector<uint8_t> bytes;
  bool from_packed_program = false;
};

// Raw images larger than this are refused rather than read into memory.
inline constexpr uint64_t MAX_RAW_IMAGE_BYTES = 64ull << 20;

// A packed .EXE (by its MZ signature) is decoded, with the password of a
// protected one from `passwords`; an ImageDisk file (by its extension) gives
// its sectors; any other file is taken as a raw image, sector after sector.
// "-" reads standard input.
Result<LoadedImage> load_disk_image(const std::string& path, PasswordSource& passwords);

}  // namespace sfx

// Whole-file reads and all-or-nothing writes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "host/util/result.h"

namespace sfx {

Result<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path);

// Writes to a temporary file beside `path` and renames it into place, so the
// file appears only when complete. An existing file is kept unless `replace`.
Status write_file_atomically(const std::filesystem::path& path, std::span<const uint8_t> bytes, bool replace);

}  // namespace sfx

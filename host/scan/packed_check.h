// Checks one packed diskette found by a scan exactly as `test` does, and
// gathers what the scan reports of it.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/scan/scan_record.h"

namespace sfx {

// `passwords` are tried in order on a protected image; without any it is
// reported as protected and not checked. With `keep_image`, the raw image of a
// good file stays in the record.
ScanRecord check_packed_file(const std::string& path, std::span<const uint8_t> bytes,
                             const std::vector<std::string>& passwords, bool keep_image);

}  // namespace sfx

// Opening a packed .EXE for the commands that read one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/inspect/payload_reader.h"
#include "host/util/result.h"

namespace sfx {

struct PackedFile {
  std::vector<uint8_t> bytes;
  PayloadInfo info;
};

Result<PackedFile> open_packed_file(const std::string& path);

// The cipher state for the data: no password for an unprotected image, else
// from --password-file or, on a terminal, typed without echo.
Result<uint16_t> unlock_data(const PackedFile& file, const std::string& password_file);

}  // namespace sfx

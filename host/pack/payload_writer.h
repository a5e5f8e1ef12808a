// Builds a payload (header, description, track records) from a raw image.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/util/result.h"

namespace sfx {

struct PackOptions {
  std::vector<std::string> description_lines;  // stored joined by NUL
  std::optional<std::string> password;         // as given; a..z are folded to upper case
  uint16_t image_time = 0;                     // DOS time and date words
  uint16_t image_date = 0;
  uint8_t interleave = 1;
  int8_t skew = 0;
  uint8_t sector_base = 0;
};

struct Payload {
  std::vector<uint8_t> bytes;
};

Result<Payload> build_payload(std::span<const uint8_t> image, const PackOptions& options);

// A stub MZ program with the payload appended at its load image's end.
Result<std::vector<uint8_t>> attach_payload(std::span<const uint8_t> stub, std::span<const uint8_t> payload);

}  // namespace sfx

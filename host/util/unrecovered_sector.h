// What a salvaged diskette image holds where a track could not be recovered:
// every 512 bytes of such a track read "<NOT RECOVERED>\n" 32 times. A filler
// no diskette is formatted with lets the FAT reader tell these sectors from
// written ones in any raw image, and shows in a hex dump what happened.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace sfx {

inline constexpr size_t UNRECOVERED_UNIT_BYTES = 512;
inline constexpr std::string_view UNRECOVERED_LINE = "<NOT RECOVERED>\n";

// Fills `bytes` with the filler, aligned to its start.
inline void fill_unrecovered(std::span<uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(UNRECOVERED_LINE[i % UNRECOVERED_LINE.size()]);
}

// Whether the 512 bytes at `offset` of `image` are the filler.
inline bool is_unrecovered_unit(std::span<const uint8_t> image, uint64_t offset) {
  if (offset + UNRECOVERED_UNIT_BYTES > image.size()) return false;
  for (size_t i = 0; i < UNRECOVERED_UNIT_BYTES; ++i)
    if (image[offset + i] != static_cast<uint8_t>(UNRECOVERED_LINE[i % UNRECOVERED_LINE.size()])) return false;
  return true;
}

// Whether any 512 bytes that [offset, offset + length) touches are the filler.
inline bool touches_unrecovered(std::span<const uint8_t> image, uint64_t offset, uint64_t length) {
  if (length == 0) return false;
  const uint64_t first = offset / UNRECOVERED_UNIT_BYTES;
  const uint64_t last = std::min<uint64_t>((offset + length - 1) / UNRECOVERED_UNIT_BYTES,
                                           image.size() / UNRECOVERED_UNIT_BYTES);
  for (uint64_t unit = first; unit <= last; ++unit)
    if (is_unrecovered_unit(image, unit * UNRECOVERED_UNIT_BYTES)) return true;
  return false;
}

}  // namespace sfx

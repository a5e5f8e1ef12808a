// Where the payload starts: the end of an MZ program's load image, from the
// page count (offset 4) and the byte count of the last page (offset 2).
#pragma once
#include <stdint.h>

#include "common/bytes.h"

namespace sfx {

inline constexpr uint16_t MZ_PREFIX_BYTES = 6;  // signature, last-page count, page count

inline bool has_mz_signature(const uint8_t* prefix) { return prefix[0] == 'M' && prefix[1] == 'Z'; }

inline uint32_t mz_image_end(const uint8_t* prefix) {
  const uint16_t last_page = load_le16(prefix + 2);
  const uint16_t pages = load_le16(prefix + 4);
  if (last_page == 0) return static_cast<uint32_t>(pages) * 512;
  return (static_cast<uint32_t>(pages) - 1) * 512 + last_page;
}

}  // namespace sfx

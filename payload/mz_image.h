// Where the payload starts: the end of an MZ program's load image, from the
// page count (offset 4) and the byte count of the last page (offset 2). The
// header's other fields too, read and written in one place: for the emulated
// PC's loader, the DOS program's build and the test programs.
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

inline constexpr uint16_t MZ_FIELDS_BYTES = 0x1C;  // signature and fields; a relocation table usually follows

struct MzHeader {
  uint32_t image_end;  // file offset where the load image ends (and a payload starts)
  uint16_t relocations;
  uint16_t header_paragraphs;
  uint16_t min_alloc;  // paragraphs beyond the load image
  uint16_t max_alloc;
  uint16_t ss, sp, ip, cs;
  uint16_t relocation_table = MZ_FIELDS_BYTES;  // file offset
  uint32_t image_bytes() const { return image_end - header_paragraphs * 16u; }
};

// The fields of MZ_FIELDS_BYTES bytes of `h`; checks nothing, the signature
// neither.
inline MzHeader load_mz_header(const uint8_t* h) {
  MzHeader header;
  header.image_end = mz_image_end(h);
  header.relocations = load_le16(h + 6);
  header.header_paragraphs = load_le16(h + 8);
  header.min_alloc = load_le16(h + 10);
  header.max_alloc = load_le16(h + 12);
  header.ss = load_le16(h + 14);
  header.sp = load_le16(h + 16);
  header.ip = load_le16(h + 20);
  header.cs = load_le16(h + 22);
  header.relocation_table = load_le16(h + 24);
  return header;
}

// Writes the signature and the fields (MZ_FIELDS_BYTES bytes); no checksum,
// no overlay number.
inline void store_mz_header(const MzHeader& h, uint8_t* out) {
  out[0] = 'M';
  out[1] = 'Z';
  store_le16(out + 2, static_cast<uint16_t>(h.image_end % 512));
  store_le16(out + 4, static_cast<uint16_t>((h.image_end + 511) / 512));
  store_le16(out + 6, h.relocations);
  store_le16(out + 8, h.header_paragraphs);
  store_le16(out + 10, h.min_alloc);
  store_le16(out + 12, h.max_alloc);
  store_le16(out + 14, h.ss);
  store_le16(out + 16, h.sp);
  store_le16(out + 18, 0);
  store_le16(out + 20, h.ip);
  store_le16(out + 22, h.cs);
  store_le16(out + 24, h.relocation_table);
  store_le16(out + 26, 0);
}

}  // namespace sfx

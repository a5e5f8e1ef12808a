// Small MZ programs for the tests of the loader and the PC: a load image of
// hand-assembled code, with the header fields a test wants.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "payload/mz_image.h"

namespace sfx {

struct TestProgram {
  std::vector<uint8_t> image;  // the load image
  uint16_t cs = 0, ip = 0;
  uint16_t ss = 0xFFFF, sp = 0x100;  // SS 0xFFFF: the paragraph after the image
  uint16_t min_alloc = 0x20, max_alloc = 0xFFFF;
  std::vector<std::pair<uint16_t, uint16_t>> relocations;  // offset, segment
  std::vector<uint8_t> trailer;  // bytes after the load image, like a payload
};

inline std::vector<uint8_t> mz_file(const TestProgram& p) {
  const size_t header_bytes = (MZ_FIELDS_BYTES + p.relocations.size() * 4 + 15) / 16 * 16;
  std::vector<uint8_t> file(header_bytes, 0);
  const uint16_t image_paragraphs = static_cast<uint16_t>((p.image.size() + 15) / 16);
  store_mz_header({static_cast<uint32_t>(header_bytes + p.image.size()), static_cast<uint16_t>(p.relocations.size()),
                   static_cast<uint16_t>(header_bytes / 16), p.min_alloc, p.max_alloc,
                   p.ss == 0xFFFF ? image_paragraphs : p.ss, p.sp, p.ip, p.cs},
                  file.data());
  for (size_t i = 0; i < p.relocations.size(); ++i) {
    store_le16(&file[MZ_FIELDS_BYTES + i * 4], p.relocations[i].first);
    store_le16(&file[MZ_FIELDS_BYTES + i * 4 + 2], p.relocations[i].second);
  }
  file.insert(file.end(), p.image.begin(), p.image.end());
  file.insert(file.end(), p.trailer.begin(), p.trailer.end());
  return file;
}

}  // namespace sfx

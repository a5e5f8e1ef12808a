// Small MZ programs for the tests of the loader and the PC: a load image of
// hand-assembled code, with the header fields a test wants.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "common/bytes.h"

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
  const size_t header_bytes = (0x1C + p.relocations.size() * 4 + 15) / 16 * 16;
  std::vector<uint8_t> file(header_bytes, 0);
  const size_t image_end = header_bytes + p.image.size();
  const uint16_t image_paragraphs = static_cast<uint16_t>((p.image.size() + 15) / 16);
  file[0] = 'M';
  file[1] = 'Z';
  store_le16(&file[2], static_cast<uint16_t>(image_end % 512));
  store_le16(&file[4], static_cast<uint16_t>((image_end + 511) / 512));
  store_le16(&file[6], static_cast<uint16_t>(p.relocations.size()));
  store_le16(&file[8], static_cast<uint16_t>(header_bytes / 16));
  store_le16(&file[10], p.min_alloc);
  store_le16(&file[12], p.max_alloc);
  store_le16(&file[14], p.ss == 0xFFFF ? image_paragraphs : p.ss);
  store_le16(&file[16], p.sp);
  store_le16(&file[20], p.ip);
  store_le16(&file[22], p.cs);
  store_le16(&file[24], 0x1C);
  for (size_t i = 0; i < p.relocations.size(); ++i) {
    store_le16(&file[0x1C + i * 4], p.relocations[i].first);
    store_le16(&file[0x1C + i * 4 + 2], p.relocations[i].second);
  }
  file.insert(file.end(), p.image.begin(), p.image.end());
  file.insert(file.end(), p.trailer.begin(), p.trailer.end());
  return file;
}

}  // namespace sfx

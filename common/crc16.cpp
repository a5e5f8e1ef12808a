#include "common/crc16.h"

namespace sfx {

void build_crc16_table(Crc16Table& table) {
  for (uint16_t i = 0; i < 256; ++i) {
    uint16_t value = i;
    for (int bit = 0; bit < 8; ++bit)
      value = (value & 1) ? static_cast<uint16_t>((value >> 1) ^ 0xA001) : static_cast<uint16_t>(value >> 1);
    table.entry[i] = value;
  }
  table.ready = true;
}

uint16_t crc16(Crc16Table& table, const uint8_t* data, uint16_t count, uint16_t crc) {
  if (!table.ready) build_crc16_table(table);
  while (count--) crc = static_cast<uint16_t>((crc >> 8) ^ table.entry[(crc ^ *data++) & 0xFF]);
  return crc;
}

}  // namespace sfx

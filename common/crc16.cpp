/*
 * Computes CRC-16/ARC eight bytes per step from slice tables that are built on first use.
 */
#include "common/crc16.h"

#include "common/bytes.h"

namespace sfx {

void build_crc16_table(Crc16Table& table) {
  for (uint16_t i = 0; i < 256; ++i) {
    uint16_t value = i;
    for (int bit = 0; bit < 8; ++bit)
      value = (value & 1) ? static_cast<uint16_t>((value >> 1) ^ 0xA001) : static_cast<uint16_t>(value >> 1);
    table.entry[0][i] = value;
  }
  for (int k = 1; k < CRC16_SLICES; ++k)
    for (uint16_t i = 0; i < 256; ++i) {
      const uint16_t previous = table.entry[k - 1][i];
      // Slice k is slice k-1 followed by one more zero byte: shift out the low byte and feed it
      // through slice 0.
      table.entry[k][i] = static_cast<uint16_t>((previous >> 8) ^ table.entry[0][previous & 0xFF]);
    }
  table.ready = true;
}

uint16_t crc16(Crc16Table& table, const uint8_t* data, uint16_t count, uint16_t crc) {
  if (!table.ready) build_crc16_table(table);
  const uint16_t(&t)[CRC16_SLICES][256] = table.entry;
  for (; count >= 8; count = static_cast<uint16_t>(count - 8), data += 8) {
    // The first two bytes are read as a little-endian word and XORed with the CRC, because the
    // register takes its low byte first.
    const uint16_t x = static_cast<uint16_t>(crc ^ load_le16(data));
    crc = static_cast<uint16_t>(t[7][static_cast<uint8_t>(x)] ^ t[6][static_cast<uint8_t>(x >> 8)] ^ t[5][data[2]] ^
                                t[4][data[3]] ^ t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
  }
  // The 0 to 7 remaining bytes go one at a time; a count of 0 returns crc unchanged.
  for (; count; --count) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF]);
  return crc;
}

}  // namespace sfx

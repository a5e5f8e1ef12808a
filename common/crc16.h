// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final XOR.
// Check value of "123456789" is 0xBB3D. The table is filled on first use so
// that the DOS program does not carry its 4,096 bytes as constants.
#pragma once
#include <stdint.h>

namespace sfx {

// Eight tables: entry[k][b] is the CRC of byte b followed by k zero bytes, so
// that eight bytes are taken per step.
inline constexpr int CRC16_SLICES = 8;

struct Crc16Table {
  uint16_t entry[CRC16_SLICES][256];
  bool ready;
};

void build_crc16_table(Crc16Table& table);

// Continues `crc` over `count` bytes; start with 0 for a fresh CRC.
uint16_t crc16(Crc16Table& table, const uint8_t* data, uint16_t count, uint16_t crc = 0);

}  // namespace sfx

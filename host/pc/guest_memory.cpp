/*
 * Reads and writes on the caller's memory span; every write or fill that changes at least one byte
 * then reports the address and count to on_write, if it is set.
 */
#include "host/pc/guest_memory.h"

#include <algorithm>
#include <cstdio>

namespace sfx {

uint16_t GuestMemory::word(uint32_t address) const {
  // Little-endian: the byte at `address` is the low one.
  return static_cast<uint16_t>(bytes_[address] | bytes_[address + 1] << 8);
}

void GuestMemory::write(uint32_t address, std::span<const uint8_t> data) {
  std::copy(data.begin(), data.end(), bytes_.begin() + address);
  // Empty writes are not reported.
  if (on_write && !data.empty()) on_write(address, static_cast<uint32_t>(data.size()));
}

void GuestMemory::write_word(uint32_t address, uint16_t value) {
  // Little-endian: 1234h is stored as 34h, 12h.
  const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  write(address, bytes);
}

void GuestMemory::fill(uint32_t address, uint8_t value, uint32_t count) {
  std::fill_n(bytes_.begin() + address, count, value);
  if (on_write && count > 0) on_write(address, count);
}

std::string segment_offset_text(uint16_t segment, uint16_t offset) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", segment, offset);
  return text;
}

}  // namespace sfx

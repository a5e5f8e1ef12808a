// The emulated PC's memory as the host sees it: the first megabyte and the
// 64 KB above it that real-mode addresses reach (FFFF:FFFF), addressed
// linearly (segment x 16 + offset). Every access is checked against the end;
// writes by the host are reported, so that the processor can drop code it
// translated from the bytes they replace.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace sfx {

inline constexpr uint32_t PC_MEMORY_BYTES = 0x110000;
inline constexpr uint32_t CONVENTIONAL_MEMORY_END = 0xA0000;  // 640 KB

inline constexpr uint32_t linear_address(uint16_t segment, uint16_t offset) {
  return uint32_t{segment} * 16 + offset;
}

class GuestMemory {
 public:
  // `bytes` must hold PC_MEMORY_BYTES; it stays owned by the caller.
  explicit GuestMemory(std::span<uint8_t> bytes) : bytes_(bytes) {}

  // Whether `count` bytes from `address` lie inside the memory.
  bool holds(uint32_t address, uint32_t count) const {
    return address <= bytes_.size() && count <= bytes_.size() - address;
  }
  // The bytes from `address`; the range must be held.
  std::span<const uint8_t> view(uint32_t address, uint32_t count) const { return bytes_.subspan(address, count); }

  uint8_t byte(uint32_t address) const { return bytes_[address]; }
  uint16_t word(uint32_t address) const;
  void write(uint32_t address, std::span<const uint8_t> data);
  void write_word(uint32_t address, uint16_t value);
  void fill(uint32_t address, uint8_t value, uint32_t count);

  // Called after every write with the range written.
  std::function<void(uint32_t address, uint32_t count)> on_write;

 private:
  std::span<uint8_t> bytes_;
};

// "0820:1A2B".
std::string segment_offset_text(uint16_t segment, uint16_t offset);

}  // namespace sfx

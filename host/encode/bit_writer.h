// Collects bits most significant first, the order in which LZ blocks are read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfx {

class BitWriter {
 public:
  void put(uint32_t value, int count) {  // the low `count` bits of value, highest first
    for (int i = count - 1; i >= 0; --i) {
      if (used_ == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
      used_ = (used_ + 1) & 7;
    }
  }
  size_t bit_count() const { return bytes_.size() * 8 - (used_ ? 8 - used_ : 0); }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 0;  // bits used in the last byte; 0 when it is full or there is none
};

}  // namespace sfx

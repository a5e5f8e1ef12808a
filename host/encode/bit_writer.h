// Collects bits most significant first, the order in which LZ blocks are read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfx {

class BitWriter {
 public:
  void put(uint32_t value, int count) {  // the low `count` bits of value (count 0 to 32), highest first
    if (count == 0) return;
    pending_ = (pending_ << count) | (value & (0xFFFFFFFFu >> (32 - count)));
    pending_count_ += count;
    while (pending_count_ >= 8) {
      pending_count_ -= 8;
      bytes_.push_back(static_cast<uint8_t>(pending_ >> pending_count_));
    }
  }
  size_t bit_count() const { return bytes_.size() * 8 + static_cast<size_t>(pending_count_); }
  // The bits so far, the last byte filled up with zero bits.
  std::vector<uint8_t> take() {
    if (pending_count_ > 0) bytes_.push_back(static_cast<uint8_t>(pending_ << (8 - pending_count_)));
    pending_ = 0;
    pending_count_ = 0;
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t pending_ = 0;  // the last pending_count_ bits (fewer than 8 between calls) not yet in bytes_
  int pending_count_ = 0;
};

}  // namespace sfx

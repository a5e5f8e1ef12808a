// A packed file held in memory, read by the payload code as the program reads
// its own file.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>

#include "payload/byte_source.h"

namespace sfx {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> file) : file_(file) {}

  int32_t read(uint8_t* buffer, uint16_t count) override {
    const uint64_t left = position_ < file_.size() ? file_.size() - position_ : 0;
    const uint16_t n = left < count ? static_cast<uint16_t>(left) : count;
    if (n != 0) std::memcpy(buffer, file_.data() + position_, n);
    position_ += n;
    return n;
  }
  uint32_t seek(uint8_t method, uint32_t offset) override {
    position_ = method == SOURCE_FROM_START ? offset : position_ + offset;
    return static_cast<uint32_t>(position_);
  }

 private:
  std::span<const uint8_t> file_;
  uint64_t position_ = 0;
};

}  // namespace sfx

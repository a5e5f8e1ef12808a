// Reading a file in memory front to back, part by part, never past its end:
// the readers of ImageDisk and TeleDisk files walk their records with it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sfx {

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> bytes, size_t at) : bytes_(bytes), at_(at) {}
  bool done() const { return at_ >= bytes_.size(); }
  // The next `n` bytes, or nothing when fewer are left.
  std::optional<std::span<const uint8_t>> take(size_t n) {
    if (at_ > bytes_.size() || n > bytes_.size() - at_) return std::nullopt;
    const auto part = bytes_.subspan(at_, n);
    at_ += n;
    return part;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_;
};

}  // namespace sfx

// Large counts for people to read: 1474560 as "1,474,560".
#pragma once
#include <cstdint>
#include <string>

namespace sfx {

inline std::string grouped_number(uint64_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

}  // namespace sfx

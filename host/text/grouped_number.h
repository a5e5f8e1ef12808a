// Large counts for people to read: 1474560 as "1,474,560".
#pragma once
#include <cstdint>
#include <string>

namespace sfx {

inline std::string grouped_number(uint64_t n) {
  // Appended, not inserted: g++ 12 warns of overlapping copies (-Wrestrict)
  // for inserts it inlines.
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace sfx

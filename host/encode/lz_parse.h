// A parse of a track: the sequence of literals and matches that an LZ block
// codes, in order.
#pragma once
#include <cstdint>
#include <vector>

namespace sfx {

struct LzStep {
  // A literal has distance 0 and length 1. A match has the length its symbol
  // codes (3 to MAX_MATCH) and its distance (1 to WINDOW_SIZE). Only the last
  // step of a track may code more bytes than are left: the decoder cuts it.
  uint16_t length;
  uint16_t distance;
  bool is_literal() const { return distance == 0; }
};

using LzParse = std::vector<LzStep>;

}  // namespace sfx

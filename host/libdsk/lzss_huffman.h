// The compression of "advanced" TeleDisk files: LZSS over a 4,096-byte
// window preset to spaces (matches of 3 to 60 bytes), with literals and match
// lengths in one adaptive Huffman code and the upper six bits of a match's
// distance in a fixed prefix code, the lower six bits plain. Bits go most
// significant first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/util/result.h"

namespace sfx {

inline constexpr size_t LZSS_WINDOW = 4096;
inline constexpr size_t LZSS_LONGEST_MATCH = 60;
inline constexpr size_t LZSS_SHORTEST_MATCH = 3;

// Symbols 0-255 are literal bytes; 256 + n is a match of n + 3 bytes.
inline constexpr unsigned LZSS_SYMBOLS = 256 + LZSS_LONGEST_MATCH - LZSS_SHORTEST_MATCH + 1;

// The adaptive code of the symbols: a tree whose leaves are kept ordered by
// frequency, every node's count raised after each symbol it codes, and all
// counts halved (and the tree rebuilt) when the root's reaches 8000h.
class AdaptiveHuffmanTree {
 public:
  AdaptiveHuffmanTree();
  static constexpr unsigned NODES = LZSS_SYMBOLS * 2 - 1;
  static constexpr unsigned ROOT = NODES - 1;
  // What a position holds: the position of its first child (the second
  // is the next one), or NODES + symbol for a leaf.
  unsigned child(unsigned position) const { return child_[position]; }
  // The bits from the root to `symbol`'s leaf, first bit first.
  std::vector<uint8_t> code_of(unsigned symbol) const;
  // Counts `symbol` once more, reordering the tree.
  void count(unsigned symbol);

 private:
  static constexpr uint16_t MAX_COUNT = 0x8000;
  void rebuild();
  // Per position: count, the position of its first child (leaves:
  // NODES + symbol), its parent; parent_[NODES + symbol]: the leaf's position.
  uint16_t count_[NODES + 1];
  uint16_t child_[NODES];
  uint16_t parent_[NODES + LZSS_SYMBOLS];
};

// The prefix code of a match distance's upper six bits: its length in bits
// (3 to 8) and its bits, left-aligned in a byte.
struct DistanceCode {
  uint8_t bits;
  uint8_t length;
};
DistanceCode distance_code(unsigned upper_six_bits);

// Expands a whole stream, which ends where its bytes end. Refuses, without
// writing further, an output that would pass `max_output` bytes: each input
// bit gives at most a few dozen bytes, so time and memory stay within the
// bound and the input's size.
Result<std::vector<uint8_t>> expand_lzss_huffman(std::span<const uint8_t> input, size_t max_output);

}  // namespace sfx

/*
 * Writes symbols through an adaptive Huffman tree and positions through a fixed prefix code. After
 * each symbol is written the tree is updated, so it stays equal to the tree a decoder updates
 * after reading the same symbol. A position is written as a prefix code for its upper six bits,
 * followed by its low six bits as they are.
 */
#include "host/encode/lz_symbol_coder.h"

namespace sfx {
namespace {

struct PositionCodes {
  uint8_t prefix[64];       // the code of each upper six bits...
  uint8_t prefix_bits[64];  // ...and its length
  PositionCodes() {
    PositionTables tables;
    expand_position_tables(tables);
    // For each upper-bits value, `prefix` is the top extra + 2 bits of the smallest byte v that
    // maps to it, and `prefix_bits` is their count.
    for (int v = 255; v >= 0; --v) {  // downwards, so the first v of each code wins
      const uint8_t upper = tables.upper_bits(static_cast<uint8_t>(v));
      const uint8_t extra = tables.extra_bits(static_cast<uint8_t>(v));
      prefix_bits[upper] = static_cast<uint8_t>(extra + 2);
      prefix[upper] = static_cast<uint8_t>(v >> (6 - extra));
    }
  }
};

const PositionCodes& position_codes() {
  static const PositionCodes codes;
  return codes;
}

}  // namespace

// The prefix for the upper six bits plus the six raw low bits.
int position_bits(uint16_t position) { return position_codes().prefix_bits[position >> 6] + 6; }

LzSymbolCoder::LzSymbolCoder() { tree_init(tree_); }

void LzSymbolCoder::put_symbol(uint16_t symbol) {
  uint32_t code = 0;
  int length = 0;
  // Collects one bit per node from the leaf upward. The leaf's bit lands in bit 0 and the bit
  // nearest the root lands in the top bit of `code`.
  for (uint16_t k = leaf_of(tree_, symbol); k != ROOT_NODE; k = tree_.node_parent[k]) {
    code |= static_cast<uint32_t>(k & 1) << length;
    ++length;
  }
  out_.put(code, length);
  // The update comes after the write, which is the same order a decoder follows: read, then
  // update.
  tree_update(tree_, symbol);
}

void LzSymbolCoder::put_position(uint16_t position) {
  const PositionCodes& codes = position_codes();
  const uint16_t upper = position >> 6;
  out_.put(codes.prefix[upper], codes.prefix_bits[upper]);
  out_.put(position & 0x3F, 6);
}

}  // namespace sfx

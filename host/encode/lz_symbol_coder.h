// Writes literals, match lengths and match positions exactly as the track
// decoder reads them: the adaptive code through the shared tree, positions
// through the shared prefix tables.
#pragma once
#include <cstddef>
#include <cstdint>

#include "decode/huffman_tree.h"
#include "decode/lz_format.h"
#include "host/encode/bit_writer.h"

namespace sfx {

class LzSymbolCoder {
 public:
  LzSymbolCoder();
  void put_literal(uint8_t byte) { put_symbol(byte); }
  // `distance` is how far back the match starts: 1 (the byte just written)
  // to WINDOW_SIZE.
  void put_match(uint16_t length, uint16_t distance) {
    put_symbol(match_symbol(length));
    put_position(static_cast<uint16_t>(distance - 1));
  }
  std::vector<uint8_t> finish() { return out_.take(); }
  size_t bit_count() const { return out_.bit_count(); }
  const HuffmanTree& tree() const { return tree_; }

 private:
  void put_symbol(uint16_t symbol);
  void put_position(uint16_t position);

  HuffmanTree tree_;
  BitWriter out_;
};

// Bits the fixed position code spends on a match position (0..4095).
int position_bits(uint16_t position);

}  // namespace sfx

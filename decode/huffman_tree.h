// The adaptive Huffman code of literals and match lengths. Nodes are kept in
// order of weight; after every symbol the weights along its path grow by one
// and nodes are exchanged to keep that order. Coder and decoder run the same
// updates, so they always agree on the code.
#pragma once
#include <stdint.h>

#include "decode/lz_format.h"

namespace sfx {

struct HuffmanTree {
  uint16_t node_freq[NODE_COUNT + 1];  // last entry: 0xFFFF sentinel
  uint16_t node_child[NODE_COUNT];     // first child (even), or NODE_COUNT + symbol for a leaf
  uint16_t node_parent[NODE_COUNT + SYMBOL_COUNT];  // parent by node; then leaf by symbol
};

void tree_init(HuffmanTree& tree);
void tree_update(HuffmanTree& tree, uint16_t symbol);
void tree_rebuild(HuffmanTree& tree);

inline uint16_t leaf_of(const HuffmanTree& tree, uint16_t symbol) { return tree.node_parent[NODE_COUNT + symbol]; }

}  // namespace sfx

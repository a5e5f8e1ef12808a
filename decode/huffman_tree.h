// The adaptive Huffman code of literals and match lengths. Nodes are kept in
// order of weight; after every symbol the weights along its path grow by one
// and nodes are exchanged to keep that order. Coder and decoder run the same
// updates, so they always agree on the code.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "decode/lz_format.h"

namespace sfx {

// Weights past the last node read 0xFFFF, so that a search for a larger
// weight stops there even when it strides ahead.
inline constexpr uint16_t FREQ_SENTINELS = 16;

struct HuffmanTree {
  uint16_t node_freq[NODE_COUNT + FREQ_SENTINELS];
  uint16_t node_child[NODE_COUNT];     // first child (even), or NODE_COUNT + symbol for a leaf
  uint16_t node_parent[NODE_COUNT + SYMBOL_COUNT];  // parent by node; then leaf by symbol
};

void tree_init(HuffmanTree& tree);
void tree_rebuild(HuffmanTree& tree);

// Adds one to the weight of `symbol` and of every node above it, exchanging
// nodes to keep the weights in order. Inline: it runs for every symbol.
inline void tree_update(HuffmanTree& t, uint16_t symbol) {
  if (t.node_freq[ROOT_NODE] == FREQ_LIMIT) tree_rebuild(t);
  uint16_t* const freq = t.node_freq;
  uint16_t* const child = t.node_child;
  uint16_t* const parent = t.node_parent;
  size_t n = parent[symbol + NODE_COUNT];
  do {
    uint16_t* const f = freq + n;
    const uint16_t w = static_cast<uint16_t>(*f + 1);
    *f = w;
    if (w > f[1]) {
      // l: the highest node still at n's old weight. Weights are in order,
      // so the scan may stride over long runs of equal weights.
      const uint16_t* g = f + 1;
      while (g[16] < w) g += 16;
      while (g[4] < w) g += 4;
      while (g[1] < w) ++g;
      const uint16_t l = static_cast<uint16_t>(g - freq);
      *f = *g;
      freq[l] = w;
      const uint16_t i = child[n];
      parent[i] = l;
      if (i < NODE_COUNT) parent[i + 1] = l;
      const uint16_t k = child[l];
      child[l] = i;
      parent[k] = static_cast<uint16_t>(n);
      if (k < NODE_COUNT) parent[k + 1] = static_cast<uint16_t>(n);
      child[n] = k;
      n = l;
    }
    n = parent[n];
  } while (n != 0);
}

inline uint16_t leaf_of(const HuffmanTree& tree, uint16_t symbol) { return tree.node_parent[NODE_COUNT + symbol]; }

}  // namespace sfx

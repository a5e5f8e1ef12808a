// The adaptive Huffman code of literals and match lengths. Nodes are kept in
// order of weight; after every symbol the weights along its path grow by one
// and nodes are exchanged to keep that order. Coder and decoder run the same
// updates, so they always agree on the code.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "decode/lz_format.h"

namespace sfx {

// Past the last node, node_freq holds a copy of the root's weight, then
// 0xFFFF, which no node weighs. The copy makes the root look like a node that
// has to change places, so that the walk up the tree meets the root in that
// rare test instead of testing every node for it; the others stop a search
// for the end of a run of equal weights even when it strides ahead.
inline constexpr uint16_t ROOT_COPY = NODE_COUNT;
inline constexpr uint16_t FREQ_SENTINELS = 17;

// What a leaf holds in place of a first child: its symbol, as an entry of
// node_parent past the nodes that holds where the leaf is. Leaves take two
// entries there, as a node's two children do, so that an exchange may set
// both entries of whatever it moves without asking which kind it is. The
// entries start at a multiple of 512, so that half an entry has the symbol
// in its low byte.
inline constexpr size_t LEAF_BASE = 1024;
inline constexpr size_t leaf_entry(size_t symbol) { return LEAF_BASE + 2 * symbol; }
inline constexpr size_t symbol_of_leaf(size_t entry) { return (entry - LEAF_BASE) >> 1; }

struct HuffmanTree {
  uint16_t node_freq[NODE_COUNT + FREQ_SENTINELS];
  uint16_t node_child[NODE_COUNT];  // first child (even), or leaf_entry(symbol) for a leaf
  // By node: its parent (0 for the root); at leaf_entry(symbol): the leaf of
  // that symbol, and a spare entry.
  uint16_t node_parent[LEAF_BASE + 2 * SYMBOL_COUNT];
};

// The root never changes places, and its two children are the heaviest nodes
// below it: its first child is always the node just below them both.
inline constexpr uint16_t ROOT_FIRST_CHILD = ROOT_NODE - 2;

void tree_init(HuffmanTree& tree);
void tree_rebuild(HuffmanTree& tree);

// Adds one to the weight of the leaf that holds `entry` (leaf_entry of its
// symbol) and of every node above it, exchanging nodes to keep the weights in
// order. Inline: it runs for every symbol. A caller that knows the root
// cannot have reached FREQ_LIMIT yet leaves out the test for a rebuild.
template <bool root_may_be_full = true>
inline void tree_update_leaf(HuffmanTree& t, size_t entry) {
  if (root_may_be_full && t.node_freq[ROOT_NODE] == FREQ_LIMIT) tree_rebuild(t);
  size_t n = t.node_parent[entry];
  for (;;) {
    const unsigned v = t.node_freq[n];
    if (v == t.node_freq[n + 1]) {
      if (n == ROOT_NODE) {
        t.node_freq[ROOT_NODE] = t.node_freq[ROOT_COPY] = static_cast<uint16_t>(v + 1);
        return;
      }
      // Weight v + 1 would pass the next node: n changes places with l, the
      // last node of weight v. Weights are in order, so the search for l may
      // stride over long runs of equal weights.
      const uint16_t* g = &t.node_freq[n + 1];
      while (g[16] == v) g += 16;
      while (g[4] == v) g += 4;
      while (g[1] == v) ++g;
      const size_t l = static_cast<size_t>(g - t.node_freq);
      t.node_freq[l] = static_cast<uint16_t>(v + 1);
      const uint16_t i = t.node_child[n];
      const uint16_t k = t.node_child[l];
      t.node_child[n] = k;
      t.node_child[l] = i;
      t.node_parent[i] = t.node_parent[i + 1] = static_cast<uint16_t>(l);
      t.node_parent[k] = t.node_parent[k + 1] = static_cast<uint16_t>(n);
      n = t.node_parent[l];
    } else {
      ++t.node_freq[n];
      n = t.node_parent[n];
    }
  }
}

inline void tree_update(HuffmanTree& t, uint16_t symbol) { tree_update_leaf(t, leaf_entry(symbol)); }

// tree_update_leaf, not copied in: for code that runs too rarely to pay for
// its size.
void tree_update_leaf_call(HuffmanTree& t, size_t entry);

inline uint16_t leaf_of(const HuffmanTree& tree, uint16_t symbol) { return tree.node_parent[leaf_entry(symbol)]; }

}  // namespace sfx

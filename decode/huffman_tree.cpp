/*
 * Sets up and rebuilds the adaptive Huffman tree whose per-symbol update is inline in the header.
 * tree_init pairs weight-1 leaves into a tree with weights in order. tree_rebuild runs from
 * tree_update_leaf once the root reaches FREQ_LIMIT: it halves the leaf weights and pairs them
 * again. Both end by copying the root's weight into ROOT_COPY, which tree_update_leaf relies on.
 */
#include "decode/huffman_tree.h"

namespace sfx {

void tree_init(HuffmanTree& t) {
  for (uint16_t s = 0; s < SYMBOL_COUNT; ++s) {
    t.node_freq[s] = 1;
    t.node_child[s] = static_cast<uint16_t>(leaf_entry(s));
    t.node_parent[leaf_entry(s)] = s;
  }
  // Node j takes nodes i and i + 1 as children, leaves first and then inner nodes, so weights
  // never decrease along the array.
  for (uint16_t j = SYMBOL_COUNT, i = 0; j < NODE_COUNT; ++j, i = static_cast<uint16_t>(i + 2)) {
    t.node_freq[j] = static_cast<uint16_t>(t.node_freq[i] + t.node_freq[i + 1]);
    t.node_child[j] = i;
    t.node_parent[i] = t.node_parent[i + 1] = j;
  }
  t.node_freq[ROOT_COPY] = t.node_freq[ROOT_NODE];
  for (uint16_t i = ROOT_COPY + 1; i < NODE_COUNT + FREQ_SENTINELS; ++i) t.node_freq[i] = 0xFFFF;
  t.node_parent[ROOT_NODE] = 0;
}

void tree_update_leaf_call(HuffmanTree& t, size_t entry) { tree_update_leaf(t, entry); }

void tree_rebuild(HuffmanTree& t) {
  // Leaves to the front, in their order, with weights halved (rounded up).
  uint16_t j = 0;
  for (uint16_t i = 0; i < NODE_COUNT; ++i) {
    if (t.node_child[i] >= NODE_COUNT) {
      // (w + 1) / 2 keeps every weight at least 1: 1 stays 1, and 5 becomes 3.
      t.node_freq[j] = static_cast<uint16_t>((t.node_freq[i] + 1) / 2);
      t.node_child[j] = t.node_child[i];
      ++j;
    }
  }
  // Pair them up again; each new node goes after all nodes of equal weight.
  for (uint16_t i = 0, k; j < NODE_COUNT; i = static_cast<uint16_t>(i + 2), ++j) {
    const uint16_t f = static_cast<uint16_t>(t.node_freq[i] + t.node_freq[i + 1]);
    // Walks back to the last node no heavier than f; the new node goes after it.
    for (k = static_cast<uint16_t>(j - 1); f < t.node_freq[k]; --k) {
    }
    ++k;
    for (uint16_t m = j; m > k; --m) {
      t.node_freq[m] = t.node_freq[m - 1];
      t.node_child[m] = t.node_child[m - 1];
    }
    t.node_freq[k] = f;
    t.node_child[k] = i;
  }
  for (uint16_t i = 0; i < NODE_COUNT; ++i) {
    const uint16_t k = t.node_child[i];
    t.node_parent[k] = t.node_parent[k + 1] = i;
  }
  t.node_freq[ROOT_COPY] = t.node_freq[ROOT_NODE];
}

}  // namespace sfx

#include "decode/huffman_tree.h"

namespace sfx {

void tree_init(HuffmanTree& t) {
  for (uint16_t s = 0; s < SYMBOL_COUNT; ++s) {
    t.node_freq[s] = 1;
    t.node_child[s] = static_cast<uint16_t>(s + NODE_COUNT);
    t.node_parent[s + NODE_COUNT] = s;
  }
  for (uint16_t j = SYMBOL_COUNT, i = 0; j < NODE_COUNT; ++j, i = static_cast<uint16_t>(i + 2)) {
    t.node_freq[j] = static_cast<uint16_t>(t.node_freq[i] + t.node_freq[i + 1]);
    t.node_child[j] = i;
    t.node_parent[i] = t.node_parent[i + 1] = j;
  }
  t.node_freq[NODE_COUNT] = 0xFFFF;
  t.node_parent[ROOT_NODE] = 0;
}

void tree_rebuild(HuffmanTree& t) {
  // Leaves to the front, in their order, with weights halved (rounded up).
  uint16_t j = 0;
  for (uint16_t i = 0; i < NODE_COUNT; ++i) {
    if (t.node_child[i] >= NODE_COUNT) {
      t.node_freq[j] = static_cast<uint16_t>((t.node_freq[i] + 1) / 2);
      t.node_child[j] = t.node_child[i];
      ++j;
    }
  }
  // Pair them up again; each new node goes after all nodes of equal weight.
  for (uint16_t i = 0, k; j < NODE_COUNT; i = static_cast<uint16_t>(i + 2), ++j) {
    const uint16_t f = static_cast<uint16_t>(t.node_freq[i] + t.node_freq[i + 1]);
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
    t.node_parent[k] = i;
    if (k < NODE_COUNT) t.node_parent[k + 1] = i;
  }
}

void tree_update(HuffmanTree& t, uint16_t symbol) {
  if (t.node_freq[ROOT_NODE] == FREQ_LIMIT) tree_rebuild(t);
  uint16_t* const freq = t.node_freq;
  uint16_t* const child = t.node_child;
  uint16_t* const parent = t.node_parent;
  uint16_t n = parent[symbol + NODE_COUNT];
  do {
    const uint16_t w = ++freq[n];
    if (w > freq[n + 1]) {
      // l: the highest node still at n's old weight; the sentinel stops the scan.
      uint16_t l = static_cast<uint16_t>(n + 1);
      while (freq[l + 1] < w) ++l;
      freq[n] = freq[l];
      freq[l] = w;
      const uint16_t i = child[n];
      parent[i] = l;
      if (i < NODE_COUNT) parent[i + 1] = l;
      const uint16_t k = child[l];
      child[l] = i;
      parent[k] = n;
      if (k < NODE_COUNT) parent[k + 1] = n;
      child[n] = k;
      n = l;
    }
    n = parent[n];
  } while (n != 0);
}

}  // namespace sfx

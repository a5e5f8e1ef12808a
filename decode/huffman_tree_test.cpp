#include "decode/huffman_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace sfx {
namespace {

// The code tree as the format defines it, written plainly: one weight, first
// child and parent per node, a leaf per symbol, and the update that walks from
// a symbol's leaf to the root, exchanging each node that outgrows its
// neighbour with the last node of its old weight. Packed files exist, so the
// shared tree must match this one after every symbol, however it keeps its
// books.
struct ReferenceTree {
  uint16_t freq[NODE_COUNT + 1];
  uint16_t child[NODE_COUNT];
  uint16_t parent[NODE_COUNT + SYMBOL_COUNT];

  ReferenceTree() {
    for (uint16_t s = 0; s < SYMBOL_COUNT; ++s) {
      freq[s] = 1;
      child[s] = static_cast<uint16_t>(s + NODE_COUNT);
      parent[s + NODE_COUNT] = s;
    }
    for (uint16_t j = SYMBOL_COUNT, i = 0; j < NODE_COUNT; ++j, i = static_cast<uint16_t>(i + 2)) {
      freq[j] = static_cast<uint16_t>(freq[i] + freq[i + 1]);
      child[j] = i;
      parent[i] = parent[i + 1] = j;
    }
    freq[NODE_COUNT] = 0xFFFF;
    parent[ROOT_NODE] = 0;
  }

  void rebuild() {
    uint16_t j = 0;
    for (uint16_t i = 0; i < NODE_COUNT; ++i) {
      if (child[i] >= NODE_COUNT) {
        freq[j] = static_cast<uint16_t>((freq[i] + 1) / 2);
        child[j] = child[i];
        ++j;
      }
    }
    for (uint16_t i = 0; j < NODE_COUNT; i = static_cast<uint16_t>(i + 2), ++j) {
      const uint16_t f = static_cast<uint16_t>(freq[i] + freq[i + 1]);
      uint16_t k = static_cast<uint16_t>(j - 1);
      while (f < freq[k]) --k;
      ++k;
      for (uint16_t m = j; m > k; --m) {
        freq[m] = freq[m - 1];
        child[m] = child[m - 1];
      }
      freq[k] = f;
      child[k] = i;
    }
    for (uint16_t i = 0; i < NODE_COUNT; ++i) {
      const uint16_t k = child[i];
      parent[k] = i;
      if (k < NODE_COUNT) parent[k + 1] = i;
    }
  }

  void update(uint16_t symbol) {
    if (freq[ROOT_NODE] == FREQ_LIMIT) rebuild();
    uint16_t n = parent[symbol + NODE_COUNT];
    do {
      const uint16_t w = ++freq[n];
      if (w > freq[n + 1]) {
        uint16_t m = static_cast<uint16_t>(n + 2);
        while (freq[m] < w) ++m;
        const uint16_t l = static_cast<uint16_t>(m - 1);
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
};

// A node's first child, or NODE_COUNT + symbol for a leaf, as the format
// numbers them.
uint16_t format_child(const HuffmanTree& tree, uint16_t n) {
  const uint16_t c = tree.node_child[n];
  return c < NODE_COUNT ? c : static_cast<uint16_t>(NODE_COUNT + symbol_of_leaf(c));
}

// Every weight, every first child, every parent and every symbol's leaf.
::testing::AssertionResult same_tree(const HuffmanTree& tree, const ReferenceTree& reference) {
  for (uint16_t n = 0; n < NODE_COUNT; ++n) {
    if (tree.node_freq[n] != reference.freq[n]) return ::testing::AssertionFailure() << "weight of node " << n;
    if (format_child(tree, n) != reference.child[n]) return ::testing::AssertionFailure() << "child of node " << n;
    if (n != ROOT_NODE && tree.node_parent[n] != reference.parent[n]) {
      return ::testing::AssertionFailure() << "parent of node " << n;
    }
  }
  for (uint16_t s = 0; s < SYMBOL_COUNT; ++s) {
    if (leaf_of(tree, s) != reference.parent[NODE_COUNT + s]) return ::testing::AssertionFailure() << "leaf of symbol " << s;
  }
  return ::testing::AssertionSuccess();
}

struct SymbolSource {
  const char* name;
  uint16_t alphabet;  // symbols drawn from 0..alphabet-1
  double skew;        // geometric: each next symbol this much less likely; 0: uniform
  int count;          // symbols in all; more than 32,454 rebuilds the tree
};

void PrintTo(const SymbolSource& source, std::ostream* os) { *os << source.name; }

class HuffmanTreeUpdate : public ::testing::TestWithParam<SymbolSource> {};

TEST_P(HuffmanTreeUpdate, MatchesTheFormatAfterEverySymbol) {
  const SymbolSource& source = GetParam();
  std::mt19937 rng(static_cast<uint32_t>(source.count + source.alphabet));
  std::vector<double> weights(source.alphabet, 1.0);
  for (uint16_t s = 1; s < source.alphabet && source.skew > 0; ++s) weights[s] = weights[s - 1] * (1 - source.skew);
  std::discrete_distribution<uint16_t> pick(weights.begin(), weights.end());

  auto tree = std::make_unique<HuffmanTree>();
  auto reference = std::make_unique<ReferenceTree>();
  tree_init(*tree);
  ASSERT_TRUE(same_tree(*tree, *reference));
  int rebuilds = 0;
  for (int i = 0; i < source.count; ++i) {
    const uint16_t symbol = pick(rng);
    rebuilds += reference->freq[ROOT_NODE] == FREQ_LIMIT;
    tree_update(*tree, symbol);
    reference->update(symbol);
    ASSERT_TRUE(same_tree(*tree, *reference)) << "after symbol " << i << " (" << symbol << ")";
    ASSERT_EQ(reference->child[ROOT_NODE], ROOT_FIRST_CHILD) << "the walk down starts there";
  }
  EXPECT_EQ(rebuilds > 0, source.count > 32454) << "the long sources cover rebuilding, the others do not";
}

const SymbolSource SOURCES[] = {
    {"all_symbols_uniform", SYMBOL_COUNT, 0, 20000},
    {"few_symbols", 5, 0, 3000},
    {"text_like", 120, 0.05, 20000},
    {"very_skewed", SYMBOL_COUNT, 0.4, 20000},
    {"through_two_rebuilds", SYMBOL_COUNT, 0.02, 70000},
};

INSTANTIATE_TEST_SUITE_P(Sources, HuffmanTreeUpdate, ::testing::ValuesIn(SOURCES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sfx

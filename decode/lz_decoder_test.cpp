/*
 * Checks decode_track on blocks written by LzSymbolCoder: overlapping and cut-off matches, matches
 * reaching into the carried window bytes, blocks that run short, the implied zero byte behind an
 * odd-length block, and a track long enough to rebuild the tree. Each Copy holds one DecoderState,
 * so its successive decodes share carried bytes.
 */
#include "decode/lz_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "host/encode/lz_symbol_coder.h"

namespace sfx {
namespace {

// One copy's decoder; blocks decode in order with the window carried over.
struct Copy {
  Copy() : state(std::make_unique<DecoderState>()) { reset_decoder(*state); }
  Fault decode(const std::vector<uint8_t>& block, std::vector<uint8_t>& track) {
    return decode_track(*state, block.data(), static_cast<uint16_t>(block.size()), track.data(),
                        static_cast<uint16_t>(track.size()));
  }
  std::unique_ptr<DecoderState> state;
};

std::vector<uint8_t> literals_block(const std::vector<uint8_t>& bytes) {
  LzSymbolCoder coder;
  for (uint8_t b : bytes) coder.put_literal(b);
  return coder.finish();
}

// Distance 1 is below 8, so the byte-by-byte loop runs and each copied byte is read just after it
// is written: one 0x41 becomes six.
TEST(LzDecoder, LiteralThenOverlappingMatchRepeatsIt) {
  LzSymbolCoder coder;
  coder.put_literal(0x41);
  coder.put_match(5, 1);  // position 0: the byte just written
  Copy copy;
  std::vector<uint8_t> track(6);
  ASSERT_EQ(copy.decode(coder.finish(), track), Fault::none);
  EXPECT_EQ(track, std::vector<uint8_t>(6, 0x41));
}

TEST(LzDecoder, FarthestMatchReadsTheCarriedWindowBytes) {
  auto block_starting_far_back = [] {
    LzSymbolCoder coder;
    coder.put_match(60, 4096);  // position 4,095: the oldest window byte
    for (int i = 0; i < 4608 - 60; ++i) coder.put_literal(static_cast<uint8_t>(i * 7));
    return coder.finish();
  };
  Copy copy;
  std::vector<uint8_t> first(4608), second(4608);
  ASSERT_EQ(copy.decode(block_starting_far_back(), first), Fault::none);
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 60), std::vector<uint8_t>(60, 0))
      << "the first track after a reset finds zeros there";
  ASSERT_EQ(copy.decode(block_starting_far_back(), second), Fault::none);
  // carried_track_index(4608, j) is j + 4096 for each j below 60, since (4607 - j) & ~4095 is
  // 4096, so the carried bytes are first[4096] to first[4155].
  EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.begin() + 60),
            std::vector<uint8_t>(first.begin() + 4096, first.begin() + 4156))
      << "a later track finds what the previous one left at positions 4,036 to 4,095";

  Copy fresh;
  std::vector<uint8_t> again(4608);
  ASSERT_EQ(fresh.decode(block_starting_far_back(), again), Fault::none);
  EXPECT_EQ(again, first) << "a new copy decodes the same block the same way";
}

TEST(LzDecoder, LastMatchIsCutAtTheTrackEnd) {
  LzSymbolCoder coder;
  for (uint8_t b : {1, 2, 3, 4, 5, 6, 7, 8}) coder.put_literal(b);
  // Two bytes remain after eight literals, so the 60-byte match is cut to 2 and copies 7, 8; the
  // following literal is never read.
  coder.put_match(60, 2);
  coder.put_literal(0xEE);  // beyond the track: ignored
  Copy copy;
  std::vector<uint8_t> track(10);
  ASSERT_EQ(copy.decode(coder.finish(), track), Fault::none);
  EXPECT_EQ(track, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 7, 8}));
}

TEST(LzDecoder, BlocksThatRunOutFail) {
  std::vector<uint8_t> track(4608);
  std::mt19937 rng(5);
  for (auto& b : track) b = static_cast<uint8_t>(rng());
  auto block = literals_block(track);
  std::vector<uint8_t> out(4608);
  Copy copy;
  EXPECT_EQ(copy.decode({}, out), Fault::track_undecodable) << "empty block";
  // Dropping three bytes leaves the literals short, so the bit reader consumes zero bits past the
  // padded end and overran() reports it.
  EXPECT_EQ(copy.decode(std::vector<uint8_t>(block.begin(), block.end() - 3), out), Fault::track_undecodable) << "truncated block";
  // Literals never read the window, so the carried bytes left by the failed decodes cannot change
  // this result.
  EXPECT_EQ(copy.decode(block, out), Fault::none);
  EXPECT_EQ(out, track);
}

// An odd-length block reads as if a zero byte followed it: a block whose
// last byte is 0 decodes the same without that byte.
TEST(LzDecoder, OddBlockGetsAZeroByteBehindIt) {
  std::mt19937 rng(9);
  int checked = 0;
  for (int attempt = 0; attempt < 5000 && checked < 3; ++attempt) {
    std::vector<uint8_t> track(20);
    for (auto& b : track) b = static_cast<uint8_t>(rng() % 3);
    auto block = literals_block(track);
    // Only an even-length block ending in 0 qualifies: dropping that byte makes the length odd,
    // and the decoder must supply the same zero in its place.
    if (block.size() % 2 != 0 || block.back() != 0) continue;
    block.pop_back();
    std::vector<uint8_t> out(20);
    Copy copy;
    ASSERT_EQ(copy.decode(block, out), Fault::none);
    EXPECT_EQ(out, track);
    ++checked;
  }
  EXPECT_EQ(checked, 3) << "no suitable sample block found";
}

TEST(HuffmanTree, RebuildsBeforeTheSymbolThatFindsTheRootFull) {
  auto tree = std::make_unique<HuffmanTree>();
  tree_init(*tree);
  EXPECT_EQ(tree->node_freq[ROOT_NODE], SYMBOL_COUNT);
  std::mt19937 rng(1);
  // The root starts at 314 and gains one per update, so 314 + 32454 reaches FREQ_LIMIT (32768)
  // without a rebuild yet; the next update rebuilds first.
  for (int i = 0; i < 32454; ++i) tree_update(*tree, static_cast<uint16_t>(rng() % SYMBOL_COUNT));
  EXPECT_EQ(tree->node_freq[ROOT_NODE], FREQ_LIMIT);
  tree_update(*tree, 0);
  EXPECT_LT(tree->node_freq[ROOT_NODE], FREQ_LIMIT);
}

TEST(HuffmanTree, RebuildHalvesLeafWeightsRoundingUp) {
  auto tree = std::make_unique<HuffmanTree>();
  tree_init(*tree);
  for (uint16_t symbol : {7, 8, 8, 9, 9, 9}) tree_update(*tree, symbol);  // weights 2, 3, 4
  tree_rebuild(*tree);
  auto weight = [&](uint16_t s) { return tree->node_freq[leaf_of(*tree, s)]; };
  // Each leaf weight becomes (w + 1) / 2: 1 stays 1, 2 gives 1, 3 and 4 give 2.
  EXPECT_EQ(weight(0), 1);
  EXPECT_EQ(weight(7), 1);
  EXPECT_EQ(weight(8), 2);
  EXPECT_EQ(weight(9), 2);
  // Below the root, weights stay sorted, and each inner node weighs its two children, which point
  // back to it.
  for (uint16_t n = 0; n < ROOT_NODE; ++n) {
    EXPECT_LE(tree->node_freq[n], tree->node_freq[n + 1]) << "weights stay in order at " << n;
    const uint16_t c = tree->node_child[n];
    if (c < NODE_COUNT) {
      EXPECT_EQ(tree->node_freq[n], tree->node_freq[c] + tree->node_freq[c + 1]);
      EXPECT_EQ(tree->node_parent[c], n);
    }
  }
}

TEST(LzDecoder, TrackLongEnoughToRebuildTheTree) {
  // 40,000 literals exceed FREQ_LIMIT - SYMBOL_COUNT (32,454), so decode_track takes the path that
  // tests for a full root and the tree rebuilds mid-track.
  std::vector<uint8_t> track(40000);
  std::mt19937 rng(11);
  for (auto& b : track) b = static_cast<uint8_t>(rng() % 200);
  Copy copy;
  std::vector<uint8_t> out(track.size());
  ASSERT_EQ(copy.decode(literals_block(track), out), Fault::none);
  EXPECT_EQ(out, track);
}

}  // namespace
}  // namespace sfx

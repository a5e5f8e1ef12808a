// Known answers for LZ blocks, written bit by bit from the rules in
// doc/format.md ("LZ blocks"), not taken from this project's coder: the codes
// of the first tree, one exchange in the tree, the position code, the zero
// area, the carried window bytes and the zero byte behind an odd-length block.
// The decoder must turn the bits into the track, and the symbol coder must
// turn the track's symbols into the same bits.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "decode/huffman_tree.h"
#include "decode/lz_decoder.h"
#include "decode/lz_format.h"
#include "host/encode/lz_symbol_coder.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

// "1010 0001" -> A1h: bits most significant first, blanks ignored, the last
// byte filled up with zero bits.
Bytes bytes_of_bits(const std::string& bits) {
  Bytes out;
  int count = 0;
  for (char c : bits) {
    if (c == ' ') continue;
    if (count % 8 == 0) out.push_back(0);
    if (c == '1') out.back() = static_cast<uint8_t>(out.back() | (0x80 >> (count % 8)));
    ++count;
  }
  return out;
}

// The first LZ-coded track of a copy (doc/format.md, "Example").
const std::string FIRST_TRACK_BITS =
    "111001101"   // literal 41h: first tree, 9-bit code 396 + 65
    "111001110"   // literal 42h: 396 + 66
    "10001101"    // length 4 (symbol 257): 8-bit code 257 - 116
    "000 000001"  // position 1: prefix 000 for upper bits 0, then 000001 -> 41 42 41 42
    "10001110"    // length 5 (258): 258 - 116
    "000 000111"  // position 7: eight back, two before the track -> 00 00 41 42 41
    "10001100"    // length 3 (256): 256 - 116
    "0010 100100" // position 100: upper bits 1 -> prefix 0010, lower 100100 -> 00 00 00, from the zero area
    "11000101"    // literal 41h again: its first update swapped its leaf with node 313,
                  // the last one of weight 1, whose first-tree code is 313 - 116
    "11000100"    // literal 42h again: likewise node 312
    "00000000";   // literal 74h: 116 - 116; its last six bits lie in the implied zero byte

const Bytes FIRST_TRACK_BLOCK = {0xE6, 0xF3, 0xA3, 0x40, 0x31, 0xC0, 0x78, 0xC2, 0x93, 0x17, 0x10};
const Bytes FIRST_TRACK = {0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x00, 0x00, 0x41,
                           0x42, 0x41, 0x00, 0x00, 0x00, 0x41, 0x42, 0x74};

// The next LZ-coded track of the same copy: one match of length 3 (256, first
// tree again: 10001100) at position 4,095 (upper bits 63 -> prefix 11111111,
// lower 111111): the oldest window bytes, which the track before left at
// window positions 4,036 to 4,038.
const std::string SECOND_TRACK_BITS = "10001100 11111111 111111";
const Bytes SECOND_TRACK_BLOCK = {0x8C, 0xFF, 0xFC};
const Bytes SECOND_TRACK = {0x41, 0x42, 0x41};

struct Copy {
  Copy() : decoder(std::make_unique<DecoderState>()) { reset_decoder(*decoder); }
  Bytes decode(const Bytes& block, size_t track_bytes) {
    Bytes track(track_bytes);
    EXPECT_EQ(decode_track(*decoder, block.data(), static_cast<uint16_t>(block.size()), track.data(),
                           static_cast<uint16_t>(track.size())),
              Fault::none);
    return track;
  }
  std::unique_ptr<DecoderState> decoder;
};

TEST(LzKnownAnswer, BitsAreTheBlockBytesMostSignificantFirst) {
  Bytes first = bytes_of_bits(FIRST_TRACK_BITS);
  ASSERT_EQ(first.size(), 12u);  // 94 bits
  EXPECT_EQ(first.back(), 0);
  first.pop_back();
  EXPECT_EQ(first, FIRST_TRACK_BLOCK);
  EXPECT_EQ(bytes_of_bits(SECOND_TRACK_BITS), SECOND_TRACK_BLOCK);
}

// The first block's last six bits come from the zero byte that its odd
// length implies; a decoder without that rule runs out of bits.
TEST(LzKnownAnswer, DecodesTheHandWrittenBlocks) {
  Copy copy;
  EXPECT_EQ(copy.decode(FIRST_TRACK_BLOCK, FIRST_TRACK.size()), FIRST_TRACK);
  EXPECT_EQ(copy.decode(SECOND_TRACK_BLOCK, SECOND_TRACK.size()), SECOND_TRACK);

  Copy fresh;
  EXPECT_EQ(fresh.decode(SECOND_TRACK_BLOCK, SECOND_TRACK.size()), Bytes(3, 0))
      << "the first track of a copy finds zeros in the carried window bytes";
}

TEST(LzKnownAnswer, SymbolCoderWritesTheSameBits) {
  LzSymbolCoder first;
  first.put_literal(0x41);
  first.put_literal(0x42);
  first.put_match(4, 2);  // distance = position + 1
  first.put_match(5, 8);
  first.put_match(3, 101);
  first.put_literal(0x41);
  first.put_literal(0x42);
  first.put_literal(0x74);
  EXPECT_EQ(first.finish(), bytes_of_bits(FIRST_TRACK_BITS));

  LzSymbolCoder second;
  second.put_match(3, 4096);
  EXPECT_EQ(second.finish(), bytes_of_bits(SECOND_TRACK_BITS));
}

// The code of a symbol: the path from the root to its leaf, bit 0 for the
// child at an even index.
std::string code_of(const HuffmanTree& tree, uint16_t symbol) {
  std::string code;
  for (uint16_t n = leaf_of(tree, symbol); n != ROOT_NODE; n = tree.node_parent[n])
    code.insert(code.begin(), (n & 1) ? '1' : '0');
  return code;
}

std::string binary(unsigned value, int bits) {
  std::string text;
  for (int b = bits - 1; b >= 0; --b) text += ((value >> b) & 1) ? '1' : '0';
  return text;
}

TEST(LzKnownAnswer, FirstTreeGivesEightAndNineBitCodes) {
  auto tree = std::make_unique<HuffmanTree>();
  tree_init(*tree);
  for (uint16_t s = 0; s < SYMBOL_COUNT; ++s) {
    const std::string expected = s >= 116 ? binary(s - 116u, 8) : binary(396u + s, 9);
    ASSERT_EQ(code_of(*tree, s), expected) << "symbol " << s;
  }
}

// doc/format.md, "Match positions": the first eight bits v of a position code
// tell how many bits follow and what the upper six bits are.
struct PositionRange {
  uint16_t first_v, last_v;
  uint8_t further_bits;
  uint8_t first_upper;
  uint8_t v_per_upper;  // how many values of v share one upper value
};

void PrintTo(const PositionRange& r, std::ostream* os) { *os << "v " << r.first_v << " to " << r.last_v; }

class PositionTable : public ::testing::TestWithParam<PositionRange> {};

TEST_P(PositionTable, MatchesTheRangeRule) {
  const PositionRange& r = GetParam();
  PositionTables tables;
  expand_position_tables(tables);
  for (uint16_t v = r.first_v; v <= r.last_v; ++v) {
    EXPECT_EQ(tables.extra_bits(static_cast<uint8_t>(v)), r.further_bits) << "v " << v;
    EXPECT_EQ(tables.upper_bits(static_cast<uint8_t>(v)), r.first_upper + (v - r.first_v) / r.v_per_upper)
        << "v " << v;
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, PositionTable,
                         ::testing::Values(PositionRange{0, 31, 1, 0, 32}, PositionRange{32, 79, 2, 1, 16},
                                           PositionRange{80, 143, 3, 4, 8}, PositionRange{144, 191, 4, 12, 4},
                                           PositionRange{192, 239, 5, 24, 2}, PositionRange{240, 255, 6, 48, 1}),
                         [](const auto& info) {
                           return "v_" + std::to_string(info.param.first_v) + "_to_" +
                                  std::to_string(info.param.last_v);
                         });

}  // namespace
}  // namespace sfx

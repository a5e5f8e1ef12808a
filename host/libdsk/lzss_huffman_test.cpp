#include "host/libdsk/lzss_huffman.h"

#include <gtest/gtest.h>

#include <random>

#include "host/libdsk/track_test_files.h"

namespace sfx {
namespace {

std::vector<uint8_t> text_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Streams from the test writer expand to their bytes (then to whatever the
// padding after the last symbol decodes to). Long runs of one byte make the
// tree halve its counts many times over; noise uses every literal.
TEST(LzssHuffman, ExpandsWhatWasCompressed) {
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(20000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> mixed;
  for (int i = 0; i < 3000; ++i) {
    const std::string word = i % 7 ? "track " : "sector ";
    mixed.insert(mixed.end(), word.begin(), word.end());
    mixed.push_back(static_cast<uint8_t>(rng() % 4));
  }
  const std::vector<std::vector<uint8_t>> inputs = {
      {}, text_of("a"), text_of("    spaces match the preset window"), std::vector<uint8_t>(3'000'000, 0), noise, mixed};
  for (const auto& input : inputs) {
    const auto stream = testing::compress_lzss_huffman(input);
    auto expanded = expand_lzss_huffman(stream, input.size() + 1000);
    ASSERT_TRUE(expanded.ok()) << expanded.error();
    ASSERT_GE(expanded->size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), expanded->begin())) << "input of " << input.size() << " bytes";
  }
}

// A small stream that would expand far beyond the bound stops at it.
TEST(LzssHuffman, RefusesToExpandPastTheBound) {
  const auto stream = testing::compress_lzss_huffman(std::vector<uint8_t>(2'000'000, 0));
  ASSERT_LT(stream.size(), 60'000u);
  auto expanded = expand_lzss_huffman(stream, 100'000);
  ASSERT_FALSE(expanded.ok());
  EXPECT_EQ(expanded.error(), "it expands to more than 100000 bytes");
}

}  // namespace
}  // namespace sfx

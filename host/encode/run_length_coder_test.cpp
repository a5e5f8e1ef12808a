/*
 * Checks that encode_run_length_block picks the block sizes expected for each case, and that
 * decode_run_length_block restores each track from its block.
 */
#include "host/encode/run_length_coder.h"

#include <gtest/gtest.h>

#include "decode/run_length_block.h"

namespace sfx {
namespace {

std::vector<uint8_t> run_decoded(const std::vector<uint8_t>& block, size_t size) {
  // Starting from 0xAA makes any byte the decoder leaves unwritten show up as a mismatch.
  std::vector<uint8_t> track(size, 0xAA);
  EXPECT_EQ(decode_run_length_block(block.data(), static_cast<uint16_t>(block.size()), track.data(), static_cast<uint16_t>(size)), Fault::none);
  return track;
}

TEST(RunLengthCoder, ChoosesTheShortestItems) {
  struct Case {
    const char* name;
    std::vector<uint8_t> track;
    size_t block_bytes;
  };
  // The 5-byte run costs 11 bytes either way, as one literal item (2 + 9) or as literal, fill and
  // literal (4 + 3 + 4). The encoder replaces a literal only when a fill is strictly shorter, so
  // the tie stays literal. The 7-byte run saves 2 bytes by becoming a fill (11 against 13).
  const std::vector<Case> cases = {
      {"uniform track is one fill", std::vector<uint8_t>(4608, 0), 3},
      {"no runs is one literal item", {1, 2, 3, 4, 5, 6}, 8},
      {"short run stays literal", {1, 2, 7, 7, 7, 7, 7, 3, 4}, 11},
      {"long run in the middle is a fill", {1, 2, 7, 7, 7, 7, 7, 7, 7, 3, 4}, 4 + 3 + 4},
      {"run at the start", {7, 7, 7, 7, 1}, 3 + 3},
  };
  for (const auto& c : cases) {
    const auto block = encode_run_length_block(c.track);
    EXPECT_EQ(block.size(), c.block_bytes) << c.name;
    EXPECT_EQ(run_decoded(block, c.track.size()), c.track) << c.name;
  }
}

}  // namespace
}  // namespace sfx

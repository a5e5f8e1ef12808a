/*
 * Checks the arena on both sides: the host's block list and the chain a guest finds by following
 * the headers in memory, which must agree.
 */
#include "host/pc/memory_arena.h"

#include <gtest/gtest.h>

#include <vector>

namespace sfx {
namespace {

class ArenaTest : public ::testing::Test {
 protected:
  // The chain as the guest finds it by walking the headers.
  std::vector<ArenaBlock> walk(uint16_t first_header) const {
    std::vector<ArenaBlock> chain;
    for (uint16_t header = first_header;;) {
      const uint32_t at = linear_address(header, 0);
      // The owner is read from offset 1 and the size from offset 3, matching the header layout
      // mirror writes.
      chain.push_back({static_cast<uint16_t>(header + 1), memory_.word(at + 3), memory_.word(at + 1)});
      if (memory_.byte(at) == 'Z') return chain;
      EXPECT_EQ(memory_.byte(at), 'M');
      // The next header follows the block: header + 1 + size.
      header = static_cast<uint16_t>(header + 1 + chain.back().paragraphs);
    }
  }

  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(PC_MEMORY_BYTES);
  GuestMemory memory_{bytes_};
  // One free block of 0FFFh paragraphs at 1001h to start each test.
  MemoryArena arena_{memory_, 0x1000, 0x2000};
};

TEST_F(ArenaTest, AllocationTakesTheFirstFitAndLeavesTheRestFree) {
  EXPECT_EQ(arena_.largest_free(), 0x0FFF);
  EXPECT_EQ(arena_.allocate(0x100, 0x1234), 0x1001);
  // 1001h + 100h paragraphs + 1 header paragraph = 1102h.
  EXPECT_EQ(arena_.allocate(0x200, 0x1234), 0x1102);
  EXPECT_EQ(arena_.allocate(0x1000, 0x1234), std::nullopt);
  // The free rest is 0FFFh - (100h + 1) - (200h + 1) = 0CFDh at 1303h.
  const std::vector<ArenaBlock> expected = {{0x1001, 0x100, 0x1234}, {0x1102, 0x200, 0x1234}, {0x1303, 0x0CFD, 0}};
  EXPECT_EQ(arena_.blocks(), expected);
  EXPECT_EQ(walk(0x1000), expected);
}

TEST_F(ArenaTest, ResizeShrinksGrowsAndRefuses) {
  const uint16_t a = *arena_.allocate(0x100, 7);
  const uint16_t b = *arena_.allocate(0x100, 7);
  ASSERT_FALSE(arena_.resize(a, 0x40));  // frees a block behind it
  EXPECT_EQ(arena_.blocks()[1].owner, 0);
  // 100h - 40h - 1 = 0BFh paragraphs, one paragraph going to the new header.
  EXPECT_EQ(arena_.blocks()[1].paragraphs, 0x100 - 0x40 - 1);
  ASSERT_FALSE(arena_.resize(a, 0x100));  // takes it back
  EXPECT_EQ(arena_.blocks().size(), 3u);

  const auto too_big = arena_.resize(a, 0x101);  // b is in the way
  ASSERT_TRUE(too_big);
  EXPECT_EQ(too_big->error, DOS_NOT_ENOUGH_MEMORY);
  // b follows a directly, so a's room is only its own 100h.
  EXPECT_EQ(too_big->largest, 0x100);
  const auto last = arena_.resize(b, 0xFFFF);  // grows into the free rest at most
  ASSERT_TRUE(last);
  // b's 100h plus header plus the 0DFDh free rest give 0EFEh, exactly 2000h - 1102h.
  EXPECT_EQ(last->largest, 0x2000 - b);  // up to the end of the arena
  ASSERT_FALSE(arena_.resize(b, last->largest));
  EXPECT_EQ(arena_.largest_free(), 0);
  EXPECT_EQ(walk(0x1000).back().end(), 0x2000u);

  // 1500h lies inside b's block, and no block starts there.
  const auto nowhere = arena_.resize(0x1500, 1);
  ASSERT_TRUE(nowhere);
  EXPECT_EQ(nowhere->error, DOS_INVALID_BLOCK);
}

TEST_F(ArenaTest, ShrinkingMergesWithTheFreeBlockBehind) {
  const uint16_t a = *arena_.allocate(0x100, 7);
  ASSERT_FALSE(arena_.resize(a, 0x10));
  EXPECT_EQ(arena_.blocks().size(), 2u);
  // The shrunk rest merges with the free block behind it: 0FFFh - 10h - 1.
  EXPECT_EQ(arena_.largest_free(), 0x0FFF - 0x10 - 1);
}

}  // namespace
}  // namespace sfx

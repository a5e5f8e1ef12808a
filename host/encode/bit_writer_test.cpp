/*
 * Checks BitWriter against a plain list of bits built alongside it, over 2000 random fields of 0
 * to 32 bits.
 */
#include "host/encode/bit_writer.h"

#include <gtest/gtest.h>

#include <random>

namespace sfx {
namespace {

TEST(BitWriter, PacksFieldsOfAnyWidthMostSignificantBitFirst) {
  std::mt19937 rng(3);
  BitWriter writer;
  std::vector<int> bits;  // the expected bit string
  for (int i = 0; i < 2000; ++i) {
    const int count = static_cast<int>(rng() % 33);  // 0 to 32
    const uint32_t value = rng();
    writer.put(value, count);
    for (int k = count - 1; k >= 0; --k) bits.push_back((value >> k) & 1);
    ASSERT_EQ(writer.bit_count(), bits.size());
  }
  const std::vector<uint8_t> bytes = writer.take();
  ASSERT_EQ(bytes.size(), (bits.size() + 7) / 8);
  for (size_t i = 0; i < bytes.size() * 8; ++i)
    ASSERT_EQ((bytes[i / 8] >> (7 - i % 8)) & 1, i < bits.size() ? bits[i] : 0) << "bit " << i;
}

}  // namespace
}  // namespace sfx

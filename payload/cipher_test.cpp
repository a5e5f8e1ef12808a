/*
 * Property tests of the cipher over pseudo-random data from fixed seeds. They cover round trips
 * for every flag byte under several keys, chunked descrambling against one pass, how far a changed
 * stored byte spreads, and the password values rebuilt from their rules.
 */
#include "payload/cipher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace sfx {
namespace {

// A fixed seed makes each failure repeat; each byte is the low 8 bits of one draw.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

TEST(Cipher, OneByteWithNoFlagsStaysAndBecomesTheFlagByte) {
  uint8_t byte = 0x9C;
  // Flag byte 00h applies no step, so 9Ch stays and becomes the low byte of the state while key
  // 5Ah stays high.
  EXPECT_EQ(descramble(0x5A00, &byte, 1), 0x5A9C);
  EXPECT_EQ(byte, 0x9C);
}

TEST(Cipher, ZeroStateLeavesDataAlone) {
  auto data = random_bytes(100, 1);
  const auto before = data;
  EXPECT_EQ(descramble(0, data.data(), 100), 0);
  EXPECT_EQ(data, before);
}

// Four keys times 256 flag bytes give 1024 round trips, each on its own random data.
TEST(Cipher, ScramblingIsUndoneForEveryFlagByteAndKey) {
  for (unsigned key : {0x00u, 0x01u, 0x7Fu, 0xFFu}) {
    for (unsigned flags = 0; flags < 256; ++flags) {
      const CipherState start = static_cast<CipherState>(key << 8 | flags);
      auto data = random_bytes(64, flags);
      const auto plain = data;
      const CipherState after_scramble = scramble_continue(start, data.data(), 64);
      // The continue form is used so that state 0000h also goes through the steps instead of the
      // zero test.
      EXPECT_EQ(descramble_continue(start, data.data(), 64), after_scramble);
      ASSERT_EQ(data, plain) << "key " << key << " flags " << flags;
    }
  }
}

TEST(Cipher, ChunkedDescramblingEqualsOnePass) {
  auto whole = random_bytes(1000, 7);
  auto chunked = whole;
  const CipherState end = descramble(0x3C81, whole.data(), 1000);
  CipherState s = 0x3C81;
  // The pieces are 300, 300, 300 and 100 bytes, each started from the state the last one returned.
  for (size_t at = 0; at < 1000; at += 300) {
    s = descramble(s, chunked.data() + at, static_cast<uint16_t>(std::min<size_t>(300, 1000 - at)));
  }
  EXPECT_EQ(s, end);
  EXPECT_EQ(chunked, whole);
}

// A stored byte feeds only its own descrambling and serves as the flag byte of the next one, so a
// change at 20 can reach only 20 and 21.
TEST(Cipher, AChangedStoredByteSpoilsAtMostItselfAndTheNext) {
  const auto stored = random_bytes(50, 3);
  auto good = stored, bad = stored;
  bad[20] ^= 0x55;
  descramble(0xA7E3, good.data(), 50);
  descramble(0xA7E3, bad.data(), 50);
  for (size_t i = 0; i < 50; ++i) {
    if (i != 20 && i != 21) {
      EXPECT_EQ(good[i], bad[i]) << i;
    }
  }
}

TEST(Cipher, PasswordValues) {
  Crc16Table table{};
  auto values = [&](const std::string& s) {
    return password_values(table, reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint16_t>(s.size()));
  };
  const PasswordValues v = values("AB");
  EXPECT_EQ(v.crc, crc16(table, reinterpret_cast<const uint8_t*>("AB"), 2));
  EXPECT_EQ(v.check, (('A' << 1) ^ 'B'));
  // From the last character back: g = (~g << 1) ^ c.
  const uint16_t g1 = static_cast<uint16_t>((static_cast<uint16_t>(~0u) << 1) ^ 'B');
  EXPECT_EQ(v.key, static_cast<uint16_t>((static_cast<uint16_t>(~g1) << 1) ^ 'A'));
  // The test expects a CRC of 0 for no characters.
  EXPECT_EQ(values("").crc, 0);
}

}  // namespace
}  // namespace sfx

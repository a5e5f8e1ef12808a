// Known answers for the cipher and the password values, worked out by hand
// from the rules in doc/format.md ("Cipher", "Password values", "Data stream
// and chunks"), not taken from this project's scrambler. Each vector is
// checked in both directions, so that a rule got wrong the same way in the
// scrambler and the descrambler still fails here.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host/pack/stream_scrambler.h"
#include "payload/cipher.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

struct CipherVector {
  const char* name;
  CipherState start;
  Bytes stored;
  Bytes plain;
  CipherState end;  // the key byte and the last stored byte
};

void PrintTo(const CipherVector& v, std::ostream* os) { *os << v.name; }

const CipherVector CIPHER_VECTORS[] = {
    // Each stored byte is the flag byte of the next one, so every step runs
    // alone once: K = 35h, F = 01h at the start.
    {"one_step_per_byte",
     0x3501,
     {0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x01},
     {
         0x37,  // F 01h: 02h XOR 35h
         0x02,  // F 02h: 04h rotated right by 1
         0x02,  // F 04h: 08h rotated right by 2
         0xDB,  // F 08h: 10h - 35h
         0xB6,  // F 10h: 20h - 6Ah
         0x04,  // F 20h: halves of 40h swapped
         0x7F,  // F 40h: NOT 80h
         0xFF,  // F 80h: -01h
     },
     0x3501},
    // The worked example of doc/format.md: several steps per byte, in order.
    {"steps_combined",
     0x3581,
     {0x12, 0xFF, 0x7E, 0x00, 0xC3},
     {
         0xDB,  // F 81h: -12h = EEh, XOR 35h
         0xCA,  // F 12h: FFh - 6Ah = 95h, rotated right by 1
         0x32,  // F FFh: 82h, 7Dh, D7h, 6Dh, 38h, 0Eh, 07h, 32h
         0x0C,  // F 7Eh: FFh, FFh, 95h, 60h, 18h, 0Ch
         0xC3,  // F 00h: no step
     },
     0x35C3},
    // With K = 0 the flag steps still work, and a state that reaches 0 inside
    // a run does not stop it: the byte after the stored 00h is left alone,
    // then 05h becomes the flag byte of the last one.
    {"zero_key_passing_through_state_zero",
     0x0080,
     {0x01, 0x00, 0x05, 0x10},
     {
         0xFF,  // F 80h: -01h
         0x00,  // F 01h: 00h XOR 0
         0x05,  // F 00h: no step (the state was 0000h)
         0x04,  // F 05h: 10h rotated right by 2, XOR 0
     },
     0x0010},
};

class CipherKnownAnswer : public ::testing::TestWithParam<CipherVector> {};

TEST_P(CipherKnownAnswer, DescramblesTheStoredBytes) {
  const CipherVector& v = GetParam();
  Bytes data = v.stored;
  EXPECT_EQ(descramble(v.start, data.data(), static_cast<uint16_t>(data.size())), v.end);
  EXPECT_EQ(data, v.plain);
}

TEST_P(CipherKnownAnswer, ScramblesThePlainBytes) {
  const CipherVector& v = GetParam();
  Bytes data = v.plain;
  EXPECT_EQ(scramble_continue(v.start, data.data(), static_cast<uint16_t>(data.size())), v.end);
  EXPECT_EQ(data, v.stored);
}

INSTANTIATE_TEST_SUITE_P(Vectors, CipherKnownAnswer, ::testing::ValuesIn(CIPHER_VECTORS),
                         [](const auto& info) { return std::string(info.param.name); });

// The same four bytes as above in chunks of two: the first chunk ends with the
// state 0000h, so the second starts at 0 and is stored as it is.
TEST(CipherKnownAnswer, ChunkStartingAtStateZeroIsStoredAsItIs) {
  const Bytes stored = {0x01, 0x00, 0x05, 0x10};
  const Bytes plain = {0xFF, 0x00, 0x05, 0x10};

  Bytes data = stored;
  const CipherState after_first = descramble(0x0080, data.data(), 2);
  EXPECT_EQ(after_first, 0);
  EXPECT_EQ(descramble(after_first, data.data() + 2, 2), 0);
  EXPECT_EQ(data, plain);

  Bytes written = plain;
  scramble_data_stream(written, 0x0080, 2);
  EXPECT_EQ(written, stored);
}

struct PasswordVector {
  const char* name;
  std::string chars;  // as the readers take them: a..z already folded
  uint16_t crc;       // CRC-16/ARC of the characters
  uint16_t check;     // h = (h * 2) XOR c, first to last
  uint16_t key;       // g = ((NOT g) * 2) XOR c, last to first
};

void PrintTo(const PasswordVector& v, std::ostream* os) { *os << v.name; }

const PasswordVector PASSWORD_VECTORS[] = {
    // check 41h; key (FFFFh * 2) XOR 41h
    {"one_letter", "A", 0x30C0, 0x0041, 0xFFBF},
    // check (41h * 2) XOR 42h; key FFBCh after B, then (0043h * 2) XOR 41h
    {"two_letters", "AB", 0x61B0, 0x00C0, 0x00C7},
    // check 53h, E3h, 185h, 358h, 6F5h, DBEh;
    // key FFAAh, EFh, FE72h, 359h, F909h, DBFh
    {"six_letters", "SECRET", 0x9646, 0x0DBE, 0x0DBF},
    // codes above 127 count as they are: check E9h, 186h, 3E5h;
    // key FF17h, 184h, FC1Fh
    {"high_codes", "\xE9T\xE9", 0xBA2E, 0x03E5, 0xFC1F},
    // eighteen characters: the shifts run past 16 bits and are cut there
    {"eighteen_characters", "ABCDEFGHIJKLMNOPQR", 0xDC41, 0xB808, 0xD113},
};

class PasswordKnownAnswer : public ::testing::TestWithParam<PasswordVector> {};

TEST_P(PasswordKnownAnswer, GivesTheCrcCheckAndKeyValues) {
  const PasswordVector& v = GetParam();
  Crc16Table table{};
  const PasswordValues got =
      password_values(table, reinterpret_cast<const uint8_t*>(v.chars.data()), static_cast<uint16_t>(v.chars.size()));
  EXPECT_EQ(got.crc, v.crc);
  EXPECT_EQ(got.check, v.check);
  EXPECT_EQ(got.key, v.key);
}

INSTANTIATE_TEST_SUITE_P(Vectors, PasswordKnownAnswer, ::testing::ValuesIn(PASSWORD_VECTORS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sfx

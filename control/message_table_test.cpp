#include "control/message_table.h"

#include <gtest/gtest.h>

#include <string>

namespace sfx {
namespace {

std::string screen_text(const std::string& plain) {
  std::string out;
  for (char c : plain) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string encode_and_expand(const char* plain, uint8_t seed) {
  char stored[256] = {};
  const uint16_t n = compact_message(plain, stored);
  scramble_message(stored, n, seed);
  char out[256];
  expand_message(reinterpret_cast<const uint8_t*>(stored), seed, out);
  return out;
}

TEST(MessageTable, EveryMessageReadsAsWritten) {
  for (uint8_t id = 0; id < MESSAGE_COUNT; ++id) {
    char out[256];
    expand_message(message_table.bytes + message_table.offset[id], MESSAGE_SEED, out);
    EXPECT_EQ(std::string(out), screen_text(MESSAGE_TEXTS[id])) << "message " << int(id);
  }
}

TEST(MessageTable, HoldsNoPlainText) {
  const std::string stored(reinterpret_cast<const char*>(message_table.bytes), sizeof message_table.bytes);
  EXPECT_EQ(stored.find("diskette"), std::string::npos);
}

// Worked by hand: "A", a run of three '-', LF, NUL, each byte XORed with the
// stored byte before it, the first with the seed 0x10.
TEST(ExpandMessage, DecodesAHandScrambledMessage) {
  char plain[] = {'A', '`', '3', '-', '\n', 0};
  const uint8_t stored[] = {0x51, 0x31, 0x02, 0x2F, 0x25, 0x25};
  char out[16];
  expand_message(stored, 0x10, out);
  EXPECT_STREQ(out, "A---\r\n");
  scramble_message(plain, sizeof plain, 0x10);
  EXPECT_EQ(std::string(plain, sizeof plain), std::string(reinterpret_cast<const char*>(stored), sizeof stored));
}

TEST(ExpandMessage, RunOfNulEndsTheMessage) {
  char stored[] = {'x', '`', '2', 0};
  scramble_message(stored, sizeof stored, MESSAGE_SEED);
  char out[8];
  expand_message(reinterpret_cast<const uint8_t*>(stored), MESSAGE_SEED, out);
  EXPECT_STREQ(out, "x");
}

TEST(CompactMessage, StoresRunsAndLiteralGraveAccents) {
  struct Case {
    const char* plain;
    std::string compacted;  // without the closing NUL
  } cases[] = {
      {"abc", "abc"},
      {"---", "---"},                       // too short to gain from a run
      {"----", "`4-"},
      {"------------", "`9----"},           // a run holds at most nine
      {"-------------", "`9-`4-"},
      {"a`b", "a`1`b"},                     // a grave accent is a run of one
      {"``", "`1``1`"},
      {"\n\n\n\n\n", "\n\n\n\n\n"},         // line feeds keep their carriage returns
  };
  for (const Case& c : cases) {
    char out[64] = {};
    const uint16_t n = compact_message(c.plain, out);
    EXPECT_EQ(std::string(out, n - 1), c.compacted) << c.plain;
    EXPECT_EQ(out[n - 1], '\0');
    EXPECT_EQ(encode_and_expand(c.plain, 0xA5), screen_text(c.plain)) << c.plain;
  }
}

TEST(CompactMessage, EmptyMessageWritesNothing) { EXPECT_EQ(encode_and_expand("", 0x00), ""); }

}  // namespace
}  // namespace sfx

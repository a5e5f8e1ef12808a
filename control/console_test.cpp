/*
 * Drives read_line with keys replayed by FakeDos, comparing for each case the returned length, the
 * NUL-terminated buffer and the echo on the screen. It also checks that write_text makes no write
 * for an empty text and that show_message leaves its expansion in the line buffer.
 */
#include "control/console.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "control/program_state.h"
#include "testing/fake_dos.h"

namespace sfx {
namespace {

struct Console {
  FakeDos dos;
  std::unique_ptr<ProgramState> state = std::make_unique<ProgramState>();
  Console() { state->dos = &dos; }
};

const std::string ERASE = "\b \b";

struct LineCase {
  const char* name;
  std::string keys;
  uint8_t flags;
  int16_t result;
  std::string line;    // what the buffer holds, when result >= 0
  std::string screen;  // the echo
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReadLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadLineTest, EditsAndEchoesAsTyped) {
  const LineCase& c = GetParam();
  Console console;
  console.dos.type(c.keys);
  uint8_t buffer[19];
  // Filled with 0xEE beforehand, so a NUL that was not written shows up in the string comparison.
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  EXPECT_EQ(read_line(*console.state, buffer, sizeof buffer, c.flags), c.result);
  if (c.result >= 0) {
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), c.line);
  }
  EXPECT_EQ(console.dos.screen, c.screen);
  EXPECT_EQ(console.dos.flushes, 1);  // type-ahead is discarded before the line only
}

const uint8_t BOTH = LINE_UPPERCASE | LINE_MASKED;

// Each case uses a 19-byte buffer, so 18 characters fit and any more ring the bell. The
// extended-key cases give an explicit length because the keys contain NUL bytes. In
// HighCodesKeptAsTyped only a..z are folded, so 81h, E9h and 7Fh pass through unchanged. A refused
// character shows only the bell, never its echo.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLineTest,
    ::testing::Values(
        LineCase{"MaskedAndFolded", "abc\r", BOTH, 3, "ABC", "***"},
        LineCase{"PlainEcho", "aB1\r", 0, 3, "aB1", "aB1"},
        LineCase{"EnterOnEmptyLine", "\r", BOTH, 0, "", ""},
        LineCase{"EighteenFitTheNineteenthRings", std::string(19, 'x') + "\r", BOTH, 18, std::string(18, 'X'),
                 std::string(18, '*') + "\a"},
        LineCase{"BackspaceFreesAPlaceAgain", std::string(19, 'x') + "\by\r", BOTH, 18, std::string(17, 'X') + "Y",
                 std::string(18, '*') + "\a" + ERASE + "*"},
        LineCase{"EscErasesTheLineThenCancels", "ab\x1b\x1b", BOTH, -1, "", "**" + ERASE + ERASE},
        LineCase{"EscErasesAndInputGoesOn", "ab\x1b" "c\r", BOTH, 1, "C", "**" + ERASE + ERASE + "*"},
        LineCase{"BackspaceOnEmptyLineIsSilent", "\b\ba\r", BOTH, 1, "A", "*"},
        LineCase{"ExtendedKeysAndControlCodesDoNothing", std::string("\0;\0H\t\x03" "a\r", 8), BOTH, 1, "A", "*"},
        LineCase{"ExtendedSecondCodeIsNotTaken", std::string("\0\x1b" "a\r", 4), 0, 1, "a", "a"},
        LineCase{"HighCodesKeptAsTyped", "\x81\xE9z\x7F\r", LINE_UPPERCASE, 4, "\x81\xE9Z\x7F", "\x81\xE9Z\x7F"},
        LineCase{"RefusedCharacterShowsOnlyTheBell", std::string(18, '1') + "2\r", LINE_MASKED, 18,
                 std::string(18, '1'), std::string(18, '*') + "\a"}),
    [](const auto& info) { return std::string(info.param.name); });

// A write of no bytes to a redirected output would cut the file there.
TEST(WriteText, WritesNothingForAnEmptyText) {
  Console console;
  write_text(*console.state, "");
  // The empty text makes no write call; the two-character text then makes exactly one.
  EXPECT_EQ(console.dos.write_calls, 0);
  write_text(*console.state, "A:");
  EXPECT_EQ(console.dos.write_calls, 1);
  EXPECT_EQ(console.dos.screen, "A:");
}

TEST(ShowMessage, LeavesTheExpansionInTheLineBuffer) {
  Console console;
  show_message(*console.state, MSG_NEWLINE);
  EXPECT_EQ(console.dos.screen, "\r\n");
  EXPECT_STREQ(console.state->line_buffer, "\r\n");
}

}  // namespace
}  // namespace sfx

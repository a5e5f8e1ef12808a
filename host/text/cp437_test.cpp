/*
 * Checks the code page 437 conversions against fixed expectations: UTF-8 turned into DOS bytes,
 * refusals and the wording of their messages, every byte shown as its own visible character that
 * converts back, console output that keeps the screen controls, and Unicode text whose control and
 * bidirectional characters are shown rather than obeyed. Inputs are written as escapes so that the
 * exact bytes are plain.
 */
#include "host/text/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace sfx {
namespace {

// The description is not secret, so its refusals may quote the character; the password sets
// `secret` and must not.
const TextRole DESCRIPTION{"the description"};
const TextRole PASSWORD{"the password", true};

TEST(Cp437, Utf8TextBecomesDosBytes) {
  struct Case {
    const char* utf8;
    const char* cp437;
  };
  const Case cases[] = {
      {"plain ASCII ~", "plain ASCII ~"},
      {"Caf\u00E9 na\u00EFve", "Caf\x82 na\x8Bve"},
      {"\u250C\u2500\u2510 \u2588\u2591", "\xDA\xC4\xBF \xDB\xB0"},
      {"\u00DF\u03C0\u00B1\u00A0", "\xE1\xE3\xF1\xFF"},
      {"", ""},
  };
  // ASSERT ends the whole test at the first case that fails to convert, because dereferencing a
  // failed result would be meaningless.
  for (const Case& c : cases) {
    auto converted = utf8_to_cp437(c.utf8, DESCRIPTION);
    ASSERT_TRUE(converted.ok()) << c.utf8 << ": " << converted.error();
    EXPECT_EQ(*converted, c.cp437) << c.utf8;
  }
}

TEST(Cp437, RefusalsNameTheCharacterUnlessSecret) {
  struct Case {
    const char* utf8;
    const TextRole& role;
    const char* message;
  };
  // Messages are matched with `find`, so each case gives only part of the text. Offsets count
  // bytes from 0: in "Caf\xE9" the bad byte is at offset 3.
  const Case cases[] = {
      {"Caf\u00E9 \u2013 na\u00EFve", DESCRIPTION,
       "the description has \u201C\u2013\u201D (U+2013), which DOS code page 437 cannot show"},
      {"smile \U0001F600", DESCRIPTION, "the description has \u201C\U0001F600\u201D (U+1F600)"},
      {"Caf\xE9", DESCRIPTION, "the description is not UTF-8 text (byte E9h at offset 3)"},
      {"\xC0\xAF", DESCRIPTION, "not UTF-8 text (byte C0h at offset 0)"},       // overlong "/"
      {"ab\xED\xA0\x80", DESCRIPTION, "not UTF-8 text (byte EDh at offset 2)"},  // a surrogate
      {"ab\xE2\x82", DESCRIPTION, "not UTF-8 text (byte E2h at offset 2)"},      // cut short
      {"pa\u20ACss", PASSWORD, "the password has a character that DOS code page 437 cannot hold"},
  };
  for (const Case& c : cases) {
    auto converted = utf8_to_cp437(c.utf8, c.role);
    ASSERT_FALSE(converted.ok()) << c.utf8;
    EXPECT_NE(converted.error().find(c.message), std::string::npos) << converted.error();
  }
  // For a secret it is not enough that the expected wording is present; the refused character must
  // appear nowhere in the message.
  EXPECT_EQ(utf8_to_cp437("pa\u20ACss", PASSWORD).error().find("\u20AC"), std::string::npos);
}

TEST(Cp437, EveryByteShowsAsItsOwnVisibleCharacter) {
  std::set<std::string> seen;
  // All 256 bytes are checked for three things: no two look alike, the output holds no byte below
  // 20h and no 7Fh, and every byte from 20h up except 7Fh converts back to itself.
  for (unsigned b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    const std::string shown = cp437_to_visible_utf8(std::span(&byte, 1));
    EXPECT_TRUE(seen.insert(shown).second) << "byte " << b << " looks like another";
    for (char c : shown) EXPECT_FALSE(static_cast<uint8_t>(c) < 32 || c == 0x7F) << "byte " << b;
    if (b >= 32 && b != 0x7F) {
      auto back = utf8_to_cp437(shown, DESCRIPTION);
      ASSERT_TRUE(back.ok()) << b;
      EXPECT_EQ(*back, std::string(1, static_cast<char>(b)));
    }
  }
  // ESC is drawn as an arrow, so "[2J" prints as text instead of clearing the screen.
  EXPECT_EQ(cp437_to_visible_utf8(std::string_view("\x1B[2J\a\x82")), "\u2190[2J\u2022\u00E9");
}

TEST(Cp437, ConsoleOutputKeepsTheScreenControls) {
  // Carriage return, line feed, backspace, tab and bell pass through raw, but ESC is still drawn
  // as a glyph, so a colour sequence from the DOS program cannot act on the terminal.
  EXPECT_EQ(cp437_console_to_utf8("A\r\n\b \b\t\a\x1B[31m\x82\xC4\x01"), "A\r\n\b \b\t\a\u2190[31m\u00E9\u2500\u263A");
}

TEST(Cp437, UnicodeTextIsMadeSafeToShow) {
  EXPECT_EQ(visible_utf8("ok \u00E9\u4E2D"), "ok \u00E9\u4E2D");
  EXPECT_EQ(visible_utf8("a\x1B[2Jb\x7F"), "a\u2190[2Jb\u2302");
  // A C1 control becomes a single U+FFFD, and the "x" after it is kept.
  EXPECT_EQ(visible_utf8("c1\xC2\x9B" "x"), "c1\uFFFDx");
  // Each invalid byte gives its own U+FFFD, including a lead byte cut off by the end of the text.
  EXPECT_EQ(visible_utf8("bad\xFF\xC3"), "bad\uFFFD\uFFFD");
}

// A name must read on the terminal as it is stored: the characters that turn
// the direction of what follows are shown, not obeyed.
TEST(Cp437, BidirectionalControlsAreShownEscaped) {
  EXPECT_EQ(visible_utf8("\u202Egnp.exe"), "<U+202E>gnp.exe");
  // Each listed control must be recognised and escaped even between other characters.
  for (char32_t c : {0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069}) {
    EXPECT_TRUE(is_bidi_control(c)) << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(visible_utf8("a" + utf8_of(c) + "b"), "a" + escaped_code_point(c) + "b");
  }
  // Code points just outside the listed ranges, and an ordinary letter, must pass through
  // unchanged.
  for (char32_t c : {0x200D, 0x2029, 0x2065, 0x206A, 0x05D0}) {
    EXPECT_FALSE(is_bidi_control(c)) << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(visible_utf8(utf8_of(c)), utf8_of(c));
  }
}

}  // namespace
}  // namespace sfx

// DOS text across the DOS/Linux line: the DOS program reads and writes bytes
// of code page 437, while on Linux text is Unicode in UTF-8.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/util/result.h"

namespace sfx {

// What a piece of text is, for the messages that refuse it: "the description",
// "the password". A secret's characters are never named in a message.
struct TextRole {
  std::string name;
  bool secret = false;
  std::string not_utf8_hint = {};  // added to the message for text that is no UTF-8
};

// UTF-8 text as code page 437 bytes (through the C library's iconv). Fails,
// naming the first character that code page 437 cannot hold (for a secret
// without naming it), or the first byte that is not UTF-8.
Result<std::string> utf8_to_cp437(std::string_view utf8, const TextRole& role);

// Code page 437 bytes as UTF-8 to show on a terminal or store in JSON: every
// byte as the character DOS draws for it, the control codes 00h to 1Fh and
// 7Fh as their DOS glyphs (1Bh as "←", 07h as "•"), so no control character
// ever reaches the terminal raw. Each byte gives its own character.
std::string cp437_to_visible_utf8(std::span<const uint8_t> cp437);
std::string cp437_to_visible_utf8(std::string_view cp437);

// The same for the console output of the DOS program: carriage return, line
// feed, backspace, tab and bell act on the terminal as they act on the DOS
// screen; every other byte is shown as its glyph.
std::string cp437_console_to_utf8(std::string_view cp437);

// Unicode text from elsewhere (long file names) made safe to show: control
// characters become their DOS glyphs (C0 and DEL) or U+FFFD (C1), the
// bidirectional controls are shown escaped ("<U+202E>"); invalid UTF-8
// becomes U+FFFD.
std::string visible_utf8(std::string_view utf8);

// The characters that change the direction of the text after them on a
// terminal (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069): a
// name of U+202E and "gnp.exe" shows as if it were "exe.png".
bool is_bidi_control(char32_t c);

// The bidirectional control that starts at byte `at` of `utf8`, with its
// length in bytes; nothing when none does.
std::optional<char32_t> bidi_control_at(std::string_view utf8, size_t at, size_t* length);

// How such a character is shown: "<U+202E>".
std::string escaped_code_point(char32_t code_point);

// UTF-8 of one code point (U+FFFD for a surrogate or one beyond U+10FFFF).
std::string utf8_of(char32_t code_point);

}  // namespace sfx

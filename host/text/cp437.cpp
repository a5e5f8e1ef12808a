/*
 * Converts between DOS code page 437 and UTF-8 and makes text harmless to show. Code page 437
 * bytes are drawn through a 256-entry table built once, with iconv for the upper half and fixed
 * glyphs for control codes and DEL. UTF-8 bound for DOS is first checked by a strict decoder, then
 * converted by iconv, and the decoder names the first character that fails. The console form keeps
 * the few controls a screen acts on; the visible form draws or marks every control.
 */
#include "host/text/cp437.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

namespace sfx {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// What the DOS screen draws for the control codes 00h to 1Fh. 00h draws a
// blank on DOS; it is shown as the symbol for NUL, so that no byte is lost.
constexpr char32_t CONTROL_GLYPHS[32] = {
    0x2400, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char32_t DEL_GLYPH = 0x2302;  // "⌂"

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open returns (iconv_t)-1 on failure; the destructor closes only a real descriptor.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// One strictly decoded UTF-8 character at `at`, or nothing for a byte that
// does not start one (overlong forms and surrogates included).
std::optional<char32_t> decode_utf8(std::string_view text, size_t at, size_t* length) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  // Expects at < text.size(); *length is written only when a character is returned.
  const uint8_t lead = byte(at);
  if (lead < 0x80) {
    *length = 1;
    return lead;
  }
  size_t n;
  char32_t c;
  char32_t least;
  if ((lead & 0xE0) == 0xC0) {
    n = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence running past the end of the text counts as no character.
  if (at + n > text.size()) return std::nullopt;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  // least rejects overlong forms: C0 80 decodes to 0, below 0x80, so it is refused rather than
  // read as NUL.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  *length = n;
  return c;
}

std::string code_point_text(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// The UTF-8 of every code page 437 byte as DOS draws it, built once.
const std::array<std::string, 256>& glyph_table() {
  // A function-local static, built once on first use, even when several threads call at the same
  // time.
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    Iconv cd("UTF-8", "CP437");
    for (unsigned b = 0; b < 256; ++b) {
      if (b < 32) {
        t[b] = utf8_of(CONTROL_GLYPHS[b]);
        continue;
      }
      if (b == 0x7F) {
        t[b] = utf8_of(DEL_GLYPH);
        continue;
      }
      if (b < 0x80) {
        t[b] = std::string(1, static_cast<char>(b));
        continue;
      }
      char in = static_cast<char>(b);
      char out[8];
      char* in_at = &in;
      char* out_at = out;
      size_t in_left = 1;
      size_t out_left = sizeof out;
      const bool converted =
          cd.ok() && iconv(cd.get(), &in_at, &in_left, &out_at, &out_left) != static_cast<size_t>(-1);
      // Without a CP437 converter, or for a byte it refuses, the upper half shows the replacement
      // character.
      t[b] = converted ? std::string(out, out_at) : utf8_of(REPLACEMENT);
    }
    return t;
  }();
  return table;
}

}  // namespace

std::string utf8_of(char32_t c) {
  // Values beyond U+10FFFF and surrogates, which UTF-8 cannot encode, become the replacement
  // character. Example: 0xE9 is below 0x800 and gives the two bytes C3 A9.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = REPLACEMENT;
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

Result<std::string> utf8_to_cp437(std::string_view utf8, const TextRole& role) {
  // iconv stops at the first character it cannot convert; the strict
  // decoder then tells whether that is a character or no UTF-8 at all.
  const auto refusal = [&](size_t at) -> Error {
    size_t length = 0;
    const std::optional<char32_t> c = decode_utf8(utf8, at, &length);
    if (!c) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "%02Xh", static_cast<unsigned>(static_cast<uint8_t>(utf8[at])));
      return Error{role.name + " is not UTF-8 text (byte " + byte + " at offset " + std::to_string(at) + ")" +
                   role.not_utf8_hint};
    }
    if (role.secret) return Error{role.name + " has a character that DOS code page 437 cannot hold"};
    return Error{role.name + " has \u201C" + std::string(utf8.substr(at, length)) + "\u201D (" + code_point_text(*c) +
                 "), which DOS code page 437 cannot show"};
  };
  for (size_t at = 0, length = 0; at < utf8.size(); at += length)
    if (!decode_utf8(utf8, at, &length)) return refusal(at);

  Iconv cd("CP437", "UTF-8");
  if (!cd.ok()) return Error{"the C library has no converter to DOS code page 437 (iconv: CP437)"};
  // iconv takes non-const char pointers, so the input is copied.
  std::vector<char> in(utf8.begin(), utf8.end());
  std::string out(utf8.size(), '\0');
  char* in_at = in.data();
  char* out_at = out.data();
  size_t in_left = in.size();
  size_t out_left = out.size();  // never more bytes than UTF-8 has
  if (iconv(cd.get(), &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1))
    return refusal(static_cast<size_t>(in_at - in.data()));
  out.resize(static_cast<size_t>(out_at - out.data()));
  return out;
}

std::string cp437_to_visible_utf8(std::span<const uint8_t> cp437) {
  const auto& table = glyph_table();
  std::string s;
  s.reserve(cp437.size());
  for (uint8_t b : cp437) s += table[b];
  return s;
}

std::string cp437_to_visible_utf8(std::string_view cp437) {
  return cp437_to_visible_utf8(std::span(reinterpret_cast<const uint8_t*>(cp437.data()), cp437.size()));
}

std::string cp437_console_to_utf8(std::string_view cp437) {
  const auto& table = glyph_table();
  std::string s;
  s.reserve(cp437.size());
  for (char ch : cp437) {
    const uint8_t b = static_cast<uint8_t>(ch);
    // These five bytes stay raw so the terminal moves the cursor, tabs or beeps as the DOS screen
    // would; every other control is drawn as its glyph.
    const bool acts_on_screen = b == '\r' || b == '\n' || b == '\b' || b == '\t' || b == '\a';
    s += acts_on_screen ? std::string(1, ch) : table[b];
  }
  return s;
}

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::optional<char32_t> bidi_control_at(std::string_view utf8, size_t at, size_t* length) {
  size_t n = 0;
  const std::optional<char32_t> c = decode_utf8(utf8, at, &n);
  if (!c || !is_bidi_control(*c)) return std::nullopt;
  *length = n;
  return c;
}

std::string escaped_code_point(char32_t c) { return "<" + code_point_text(c) + ">"; }

std::string visible_utf8(std::string_view utf8) {
  std::string s;
  s.reserve(utf8.size());
  for (size_t at = 0, length = 1; at < utf8.size(); at += length) {
    const std::optional<char32_t> c = decode_utf8(utf8, at, &length);
    // A byte that starts no valid character becomes one replacement character and the scan moves
    // on by one byte, so the text after it still decodes.
    if (!c) {
      length = 1;
      s += utf8_of(REPLACEMENT);
    } else if (*c < 32) {
      s += utf8_of(CONTROL_GLYPHS[*c]);
    } else if (*c == 0x7F) {
      s += utf8_of(DEL_GLYPH);
    } else if (*c >= 0x80 && *c < 0xA0) {
      s += utf8_of(REPLACEMENT);
    } else if (is_bidi_control(*c)) {
      // Bidirectional controls are written as text such as "<U+202E>", so they cannot reorder how
      // the rest of the line appears.
      s += escaped_code_point(*c);
    } else {
      s.append(utf8.substr(at, length));
    }
  }
  return s;
}

}  // namespace sfx

/*
 * Renders bytes for a terminal: C0 controls and DEL become caret pairs, bidirectional controls
 * found by bidi_control_at become escaped code points, and every other byte passes unchanged;
 * print_line adds the newline.
 */
#include "host/cli/terminal_text.h"

#include "host/text/cp437.h"

namespace sfx {

std::string terminal_text(std::string_view raw) {
  std::string shown;
  shown.reserve(raw.size());
  for (size_t at = 0; at < raw.size(); ++at) {
    const char c = raw[at];
    const auto code = static_cast<unsigned char>(c);
    size_t length = 0;
    if (const auto bidi = code >= 0x80 ? bidi_control_at(raw, at, &length) : std::nullopt) {
      shown += escaped_code_point(*bidi);
      at += length - 1;
    } else if (code < 32 || code == 127) {
      shown += '^';
      // Flipping bit 6 gives the caret letter: ESC 0x1B shows as ^[ (0x5B), and DEL 0x7F as ^?
      // (0x3F).
      shown += static_cast<char>(code ^ 0x40);
    } else {
      shown += c;
    }
  }
  return shown;
}

void print_line(std::FILE* stream, std::string_view line) {
  const std::string shown = terminal_text(line);
  std::fwrite(shown.data(), 1, shown.size(), stream);
  std::fputc('\n', stream);
}

}  // namespace sfx

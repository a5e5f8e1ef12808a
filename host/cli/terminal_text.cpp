#include "host/cli/terminal_text.h"

namespace sfx {

std::string terminal_text(std::string_view raw) {
  std::string shown;
  shown.reserve(raw.size());
  for (const char c : raw) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) {
      shown += '^';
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

// The one way text reaches the terminal from `info`, `test` and every error
// line: bytes from files and from users (file names, description lines) may
// hold control characters, which must never reach the terminal raw.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace sfx {

// `raw` with every control character (codes 0 to 31 and 127) in caret
// notation: ESC shows as ^[, BEL as ^G, DEL as ^?; and every bidirectional
// control character escaped, as <U+202E>.
std::string terminal_text(std::string_view raw);

// Writes `line` through terminal_text and ends it.
void print_line(std::FILE* stream, std::string_view line);

}  // namespace sfx

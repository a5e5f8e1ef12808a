/*
 * Passes the DOS program's console bytes to a terminal as UTF-8, converting each chunk as it is
 * written.
 */
#include "host/text/console_stream.h"

#include <string>

#include "host/text/cp437.h"

namespace sfx {

Cp437ConsoleBuffer::int_type Cp437ConsoleBuffer::overflow(int_type c) {
  // An end-of-file value only asks for a flush; not_eof reports it as done.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize Cp437ConsoleBuffer::xsputn(const char* bytes, std::streamsize count) {
  const std::string shown = cp437_console_to_utf8(std::string_view(bytes, static_cast<size_t>(count)));
  const auto size = static_cast<std::streamsize>(shown.size());
  return terminal_->sputn(shown.data(), size) == size ? count : 0;
}

}  // namespace sfx

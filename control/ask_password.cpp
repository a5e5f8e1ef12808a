/*
 * Prompts for a masked, upper-cased password line and repeats after each rejection until
 * accept_password passes it or Esc cancels; a zero cipher state asks nothing.
 */
#include "control/ask_password.h"

#include "control/console.h"
#include "control/program_state.h"
#include "payload/password.h"

namespace sfx {

Fault ask_password(ProgramState& s) {
  if (s.reader.cipher == 0) return Fault::none;
  uint8_t password[PASSWORD_LINE_BYTES];
  for (;;) {
    show_message(s, MSG_PASSWORD_PROMPT);
    const int16_t count = read_line(s, password, PASSWORD_LINE_BYTES, LINE_UPPERCASE | LINE_MASKED);
    // -1 from read_line means Esc on an empty line.
    if (count < 0) return Fault::cancelled;
    if (accept_password(s.header, s.crc_table, password, static_cast<uint16_t>(count), s.reader.cipher) == Fault::none) {
      show_message(s, MSG_NEWLINE);
      return Fault::none;
    }
    show_message(s, MSG_BAD_PASSWORD);
  }
}

}  // namespace sfx

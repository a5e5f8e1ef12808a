#include "control/ask_password.h"

#include "control/console.h"
#include "control/program_state.h"
#include "payload/cipher.h"

namespace sfx {

int16_t ask_password(ProgramState& s) {
  if (s.cipher == 0) return 0;
  uint8_t password[PASSWORD_LINE_BYTES];
  for (;;) {
    show_message(s, MSG_PASSWORD_PROMPT);
    const int16_t count = read_line(s, password, PASSWORD_LINE_BYTES, LINE_UPPERCASE | LINE_MASKED);
    if (count < 0) return count;
    const PasswordValues values = password_values(s.crc_table, password, static_cast<uint16_t>(count));
    if (values.crc == s.header.key_word && values.check == s.header.password_check) {
      s.cipher = static_cast<CipherState>(s.cipher ^ values.key);
      show_message(s, MSG_NEWLINE);
      return 0;
    }
    show_message(s, MSG_BAD_PASSWORD);
  }
}

}  // namespace sfx

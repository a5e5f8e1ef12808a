/*
 * Writes messages and text to standard output and reads keys through the DOS interface held in
 * ProgramState. show_message expands a message from the table into line_buffer before writing it,
 * so that buffer holds the last message shown.
 */
#include "control/console.h"

#include "common/bytes.h"
#include "control/message_table.h"
#include "control/program_state.h"
#include "platform/dos.h"

namespace sfx {
namespace {

constexpr uint16_t STANDARD_OUTPUT = 1;

}  // namespace

void write_text(ProgramState& s, const char* text) {
  uint16_t count = 0;
  while (text[count] != '\0') ++count;
  // A zero-byte write is skipped, since one to a redirected output would cut the file there.
  if (count != 0) s.dos->write(STANDARD_OUTPUT, text, count);
}

void show_message(ProgramState& s, MessageId id) {
  expand_message(message_table.bytes + message_table.offset[id], MESSAGE_SEED, s.line_buffer);
  write_text(s, s.line_buffer);
}

uint8_t read_fresh_key(ProgramState& s) { return s.dos->read_key(true); }

void erase_char(ProgramState& s) {
  s.dos->display_char('\b');
  s.dos->display_char(' ');
  s.dos->display_char('\b');
}

int16_t read_line(ProgramState& s, uint8_t* buffer, uint16_t max, uint8_t flags) {
  Dos& dos = *s.dos;
  uint16_t count = 0;
  bool flush = true;  // only type-ahead from before the line is discarded
  for (;;) {
    uint8_t key = dos.read_key(flush);
    flush = false;
    if (key == KEY_EXTENDED) {
      // The second code of an extended key is read and dropped, so even an Esc in that place is
      // not taken as a key.
      dos.read_key(false);  // function and cursor keys do nothing
    } else if (key == KEY_ENTER) {
      buffer[count] = 0;
      return static_cast<int16_t>(count);
    } else if (key == KEY_ESC) {
      // Esc on a non-empty line only erases it; a second Esc on the now empty line cancels.
      if (count == 0) return -1;
      while (count != 0) {
        erase_char(s);
        --count;
      }
    } else if (key == KEY_BACKSPACE) {
      if (count != 0) {
        erase_char(s);
        --count;
      }
    } else if (key >= ' ') {
      if (flags & LINE_UPPERCASE) key = upper_case_letter(key);
      // count + 1 < max leaves room for the NUL: with max 19, 18 characters fit and the 19th rings
      // the bell.
      if (count + 1 < max) {
        buffer[count++] = key;
        dos.display_char((flags & LINE_MASKED) ? '*' : static_cast<char>(key));
      } else {
        dos.display_char(BELL);
      }
    }
  }
}

}  // namespace sfx

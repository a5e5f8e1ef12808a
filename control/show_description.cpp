#include "control/show_description.h"

#include "control/console.h"
#include "control/program_state.h"
#include "payload/description.h"
#include "payload/payload_file.h"

namespace sfx {

void show_description(ProgramState& s) {
  show_message(s, MSG_DATE_CAPTION);
  format_image_date(s.header.image_time, s.header.image_date, s.line_buffer);
  write_text(s, s.line_buffer);
  show_message(s, MSG_SEPARATOR);

  const uint16_t length = s.header.comment_length;
  if (length > MAX_DESCRIPTION_BYTES) {
    s.reader.source->seek(SOURCE_FROM_CURRENT, length);
  } else if (length != 0 && read_exact(*s.reader.source, s.description, length) == 0) {
    if (crc16(s.crc_table, s.description, length) != s.header.comment_crc) return;
    descramble(s.reader.cipher, s.description, length);  // the description's own state ends here
    s.description[length] = 0;
    DescriptionLines lines = description_lines(s.description, length);
    const uint8_t* line;
    uint16_t line_length;
    while (next_description_line(lines, &line, &line_length)) {
      show_message(s, MSG_COMMENT_INDENT);
      write_text(s, reinterpret_cast<const char*>(line));
      show_message(s, MSG_NEWLINE);
    }
  }
  show_message(s, MSG_NEWLINE);
}

}  // namespace sfx

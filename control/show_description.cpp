/*
 * Shows the image's date caption and separator, then each description line, indented and followed
 * by a newline, and then one closing newline.
 */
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

  const Fault read = read_description(*s.reader.source, s.crc_table, s.header, s.description);
  // A damaged description is not shown at all, not even the line that ends it.
  if (read == Fault::description_crc) return;
  // A description that is cut short or too long shows no lines, but it still gets the closing
  // newline.
  if (read == Fault::none) {
    DescriptionLines lines = description_lines(s.description, s.header.comment_length);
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

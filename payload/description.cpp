/*
 * Turns the header's date and time words into display text and reads the description that follows
 * the header. The description's CRC is checked over the stored bytes before they are descrambled
 * from key_word. The descrambled text is then split into NUL-separated lines through a
 * DescriptionLines cursor.
 */
#include "payload/description.h"

#include "common/dos_date_time.h"
#include "payload/cipher.h"

namespace sfx {
namespace {

// Indexed by the unpacked month; entry 0 is three spaces so the text keeps its width.
const char MONTH_NAMES[16][4] = {"   ", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
                                 "Aug", "Sep", "Oct", "Nov", "Dec", "???", "???", "???"};

char* put_text(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

// Digits come out least significant first into room for five, the most a 16-bit value has; zeros
// pad to min_digits, then the digits are written in reverse, e.g. 7 with min 2 gives "07".
char* put_number(char* out, uint16_t value, int min_digits) {
  char digits[5];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count < min_digits) digits[count++] = '0';
  while (count) *out++ = digits[--count];
  return out;
}

}  // namespace

// `text` needs DATE_TEXT_BYTES of room.
void format_image_date(uint16_t time_word, uint16_t date_word, char* text) {
  const DosDateTime t = unpack_dos_date_time(time_word, date_word);
  char* out = put_text(text, MONTH_NAMES[t.month]);
  *out++ = ' ';
  out = put_number(out, t.day, 1);
  out = put_text(out, ", ");
  out = put_number(out, t.year, 4);
  out = put_text(out, "  ");
  out = put_number(out, t.hours, 2);
  *out++ = ':';
  out = put_number(out, t.minutes, 2);
  *out++ = ':';
  out = put_number(out, t.seconds, 2);
  *out = '\0';
}

bool next_description_line(DescriptionLines& lines, const uint8_t** line, uint16_t* length) {
  if (lines.remaining == 0) return false;
  const uint8_t* p = lines.next;
  uint16_t n = 0;
  while (n < lines.remaining && p[n] != 0) ++n;
  *line = p;
  *length = n;
  // A line that runs to the end without a NUL leaves the cursor at the end with nothing remaining,
  // so a trailing NUL yields no empty last line.
  if (n < lines.remaining) {  // step past the NUL too
    lines.next = p + n + 1;
    lines.remaining = static_cast<uint16_t>(lines.remaining - n - 1);
  } else {
    lines.next = p + n;
    lines.remaining = 0;
  }
  return true;
}

Fault read_description(ByteSource& source, Crc16Table& crc_table, const ImageHeader& header, uint8_t* text) {
  const uint16_t length = header.comment_length;
  // The empty string is left in place for every early return.
  text[0] = 0;
  if (length == 0) return Fault::none;  // nothing stored, nothing checked
  if (length > MAX_DESCRIPTION_BYTES) {
    // Seeking past the long text keeps the source at the data stream.
    source.seek(SOURCE_FROM_CURRENT, length);
    return Fault::description_too_long;
  }
  if (Fault f = read_exact(source, text, length, Fault::description_cut); f != Fault::none) return f;
  if (crc16(crc_table, text, length) != header.comment_crc) return Fault::description_crc;
  // The returned state is dropped, and the data stream is descrambled from a state of its own.
  descramble(header.key_word, text, length);  // the description's own state ends here
  text[length] = 0;
  return Fault::none;
}

}  // namespace sfx

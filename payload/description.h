// The image description (lines separated by NUL bytes) and the image date text.
#pragma once
#include <stdint.h>

#include "common/crc16.h"
#include "common/fault.h"
#include "payload/byte_source.h"
#include "payload/image_header.h"

namespace sfx {

inline constexpr uint16_t DATE_TEXT_BYTES = 23;  // at most 22 characters and a NUL

// Writes e.g. "Mar 5, 1994  09:07:30" and a NUL into `text`. Fields are shown
// as stored, without calendar checks; month numbers 13 to 15 show as "???".
void format_image_date(uint16_t time_word, uint16_t date_word, char* text);

// Reads the header's comment_length bytes of description from `source` into
// `text` (room for MAX_DESCRIPTION_BYTES and a NUL), checks them against
// comment_crc and descrambles them with key_word, leaving a NUL after the last
// byte. A description longer than the program shows is passed over unread, so
// the source stands at the data stream whatever happens, unless the file ends
// first (Fault::description_cut).
Fault read_description(ByteSource& source, Crc16Table& crc_table, const ImageHeader& header, uint8_t* text);

// Walks the lines of a descrambled description. The byte after the last one
// must be a NUL, so that every line can be written as a NUL-terminated text.
struct DescriptionLines {
  const uint8_t* next;
  uint16_t remaining;
};

inline DescriptionLines description_lines(const uint8_t* text, uint16_t length) { return {text, length}; }

// Gives the next line (up to its NUL) and its length; false when none is left.
bool next_description_line(DescriptionLines& lines, const uint8_t** line, uint16_t* length);

}  // namespace sfx

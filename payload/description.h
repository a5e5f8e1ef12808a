// The image description (lines separated by NUL bytes) and the image date text.
#pragma once
#include <stdint.h>

namespace sfx {

inline constexpr uint16_t DATE_TEXT_BYTES = 23;  // at most 22 characters and a NUL

// Writes e.g. "Mar 5, 1994  09:07:30" and a NUL into `text`. Fields are shown
// as stored, without calendar checks; month numbers 13 to 15 show as "???".
void format_image_date(uint16_t time_word, uint16_t date_word, char* text);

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

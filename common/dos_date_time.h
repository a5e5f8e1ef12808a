// The packed DOS date and time words used in the image header.
#pragma once
#include <stdint.h>

namespace sfx {

struct DosDateTime {
  uint16_t year;    // 1980..2107
  uint8_t month;    // as stored: 0..15
  uint8_t day;      // 0..31
  uint8_t hours;    // 0..31
  uint8_t minutes;  // 0..63
  uint8_t seconds;  // even, 0..62
};

inline DosDateTime unpack_dos_date_time(uint16_t time_word, uint16_t date_word) {
  DosDateTime t;
  t.day = date_word & 0x1F;
  t.month = (date_word >> 5) & 0x0F;
  t.year = static_cast<uint16_t>(1980 + (date_word >> 9));
  t.seconds = static_cast<uint8_t>(2 * (time_word & 0x1F));
  t.minutes = (time_word >> 5) & 0x3F;
  t.hours = static_cast<uint8_t>(time_word >> 11);
  return t;
}

inline uint16_t pack_dos_date(uint16_t year, uint8_t month, uint8_t day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

inline uint16_t pack_dos_time(uint8_t hours, uint8_t minutes, uint8_t seconds) {
  return static_cast<uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

}  // namespace sfx

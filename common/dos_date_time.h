// The packed DOS date and time words used in the image header.
#pragma once
#include <stdint.h>

namespace sfx {

inline constexpr uint16_t FIRST_DOS_YEAR = 1980;
inline constexpr uint16_t LAST_DOS_YEAR = 2107;

// The two words as the image header and a directory entry hold them.
struct DosStamp {
  uint16_t time = 0;
  uint16_t date = 0;
};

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
  t.year = static_cast<uint16_t>(FIRST_DOS_YEAR + (date_word >> 9));
  t.seconds = static_cast<uint8_t>(2 * (time_word & 0x1F));
  t.minutes = (time_word >> 5) & 0x3F;
  t.hours = static_cast<uint8_t>(time_word >> 11);
  return t;
}

inline uint16_t pack_dos_date(uint16_t year, uint8_t month, uint8_t day) {
  return static_cast<uint16_t>(((year - FIRST_DOS_YEAR) << 9) | (month << 5) | day);
}

inline uint16_t pack_dos_time(uint8_t hours, uint8_t minutes, uint8_t seconds) {
  return static_cast<uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

inline bool is_leap_year(uint16_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A day that exists in the calendar: month 1 to 12, day 1 to its month's last.
inline bool is_calendar_date(uint16_t year, uint8_t month, uint8_t day) {
  static constexpr uint8_t DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  return day <= DAYS[month - 1] || (month == 2 && day == 29 && is_leap_year(year));
}

// A moment DOS can store that also exists: a calendar date from 1980 to 2107
// and a time from 00:00:00 to 23:59:59 (the words hold up to 31:63:62).
inline bool is_real_dos_date_time(const DosDateTime& t) {
  return t.year >= FIRST_DOS_YEAR && t.year <= LAST_DOS_YEAR && is_calendar_date(t.year, t.month, t.day) &&
         t.hours <= 23 && t.minutes <= 59 && t.seconds <= 59;
}

}  // namespace sfx

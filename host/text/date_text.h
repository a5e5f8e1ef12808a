// A DOS time and date as people and JSON read them: "1995-06-30 12:00:00",
// or with `between` 'T' as ISO 8601 writes it (local time with no zone, as
// DOS has none). The words are shown as they stand, even when they hold no
// real date.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/dos_date_time.h"

namespace sfx {

inline std::string dos_date_time_text(uint16_t time_word, uint16_t date_word, char between) {
  const DosDateTime t = unpack_dos_date_time(time_word, date_word);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u", t.year, t.month, t.day, between, t.hours,
                t.minutes, t.seconds);
  return text;
}

}  // namespace sfx

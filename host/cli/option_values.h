// Values given on the command line, checked strictly: what is accepted is
// exactly what is stored, and a value that is refused gets one line saying
// what the option takes.
#pragma once
#include <cstdint>
#include <string>

#include "common/dos_date_time.h"
#include "host/util/result.h"

namespace sfx {

// "YYYY-MM-DD HH:MM:SS" (a T in place of the blank, as ISO 8601 writes it, is
// taken too): a real calendar date from 1980 to 2107 and an even second, for
// DOS keeps the time in two-second steps.
Result<DosStamp> parse_date_option(const std::string& text);

// A file time (seconds since 1970) in local time, as DOS keeps it: the
// seconds rounded down to even.
Result<DosStamp> stamp_of_file_time(int64_t seconds_since_1970);

// "1995-06-30T12:00:00" (ISO 8601, local time with no zone, as DOS has none).
std::string iso_date_text(uint16_t time_word, uint16_t date_word);

// A whole decimal number from `min` to `max`; `option` and `takes` make the
// message ("--interleave takes 1 to 36 (1: sectors in order), not 0").
Result<int> parse_integer_option(const std::string& text, int min, int max, const std::string& option,
                                 const std::string& takes);

}  // namespace sfx

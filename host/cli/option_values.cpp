/*
 * Turns command-line text into DOS date and time stamps and bounded integers, and turns stamps
 * back into ISO 8601 text. parse_date_option checks the fixed shape first, then the digits of each
 * field, then the DOS year range, the calendar, the clock and the even second, and returns the
 * first failure as one message. stamp_of packs the accepted fields into a DosStamp.
 * stamp_of_file_time reaches the same packing from a file time through local time, and
 * parse_integer_option accepts only a plain decimal within the given bounds.
 */
#include "host/cli/option_values.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "common/dos_date_time.h"
#include "host/text/date_text.h"

namespace sfx {
namespace {

// The digits of text[at, at + count) as a number, or -1.
int digits_at(const std::string& text, size_t at, size_t count) {
  // The only calls ask for at most four digits, so value stays below 10000. Any sign, blank or
  // other non-digit gives -1, which the caller treats as a wrong shape.
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::string two_digits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

Result<DosStamp> stamp_of(int year, int month, int day, int hours, int minutes, int seconds) {
  // The casts narrow without checks, because both callers have already held each field to its DOS
  // range before calling. The time word comes first in the DosStamp, then the date word.
  return DosStamp{pack_dos_time(static_cast<uint8_t>(hours), static_cast<uint8_t>(minutes), static_cast<uint8_t>(seconds)),
                  pack_dos_date(static_cast<uint16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day))};
}

}  // namespace

Result<DosStamp> parse_date_option(const std::string& text) {
  // YYYY-MM-DD HH:MM:SS
  // 0123456789012345678
  const bool shaped = text.size() == 19 && text[4] == '-' && text[7] == '-' && (text[10] == ' ' || text[10] == 'T') &&
                      text[13] == ':' && text[16] == ':';
  // Each field is read only once the length and separators fit, so a short string is never indexed
  // past its end. A -1 in any field reports the whole shape as wrong.
  const int year = shaped ? digits_at(text, 0, 4) : -1;
  const int month = shaped ? digits_at(text, 5, 2) : -1;
  const int day = shaped ? digits_at(text, 8, 2) : -1;
  const int hours = shaped ? digits_at(text, 11, 2) : -1;
  const int minutes = shaped ? digits_at(text, 14, 2) : -1;
  const int seconds = shaped ? digits_at(text, 17, 2) : -1;
  if (year < 0 || month < 0 || day < 0 || hours < 0 || minutes < 0 || seconds < 0)
    return Error{"--date takes \"YYYY-MM-DD HH:MM:SS\", not \"" + text + "\""};
  // The year is checked before the calendar, so "1900-02-29" is refused for its year rather than
  // for its date.
  if (year < FIRST_DOS_YEAR || year > LAST_DOS_YEAR)
    return Error{"--date takes a year from 1980 to 2107 (the years DOS can store), not " + std::to_string(year)};
  if (!is_calendar_date(static_cast<uint16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)))
    return Error{"--date takes a real calendar date; there is no " + text.substr(0, 10)};
  if (hours > 23 || minutes > 59 || seconds > 59)
    return Error{"--date takes a time from 00:00:00 to 23:59:58, not " + text.substr(11)};
  // Example: for "2023-01-01 12:00:59" the message ends "12:00:58, not 12:00:59". The suggestion
  // joins "12:00:" (six characters from offset 11) with two_digits(58).
  if (seconds % 2 != 0)
    return Error{"--date takes an even second, for DOS keeps the time in two-second steps: " + text.substr(11, 6) +
                 two_digits(seconds - 1) + ", not " + text.substr(11)};
  return stamp_of(year, month, day, hours, minutes, seconds);
}

Result<DosStamp> stamp_of_file_time(int64_t seconds_since_1970) {
  const std::time_t time = static_cast<std::time_t>(seconds_since_1970);
  std::tm local{};
  // localtime_r returns null when the time cannot be expressed as a broken-down local time.
  if (!localtime_r(&time, &local)) return Error{"the image file's time cannot be read; give --date"};
  const int year = local.tm_year + 1900;
  if (year < FIRST_DOS_YEAR || year > LAST_DOS_YEAR)
    return Error{"the image file's time lies outside 1980 to 2107, which DOS cannot store; give --date"};
  // A leap second (60) is kept as 58, the last even second DOS can store.
  const int seconds = std::min(local.tm_sec, 59) / 2 * 2;
  return stamp_of(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, seconds);
}

std::string iso_date_text(uint16_t time_word, uint16_t date_word) {
  return dos_date_time_text(time_word, date_word, 'T');
}

Result<int> parse_integer_option(const std::string& text, int min, int max, const std::string& option,
                                 const std::string& takes) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars accepts no leading blank or plus sign and reports a value beyond int as an error.
  // Requiring stop to reach end refuses any trailing character: for "1x" it stops at x, and for
  // "0x10" it stops at x after reading 0. The empty check refuses "" explicitly.
  if (text.empty() || error != std::errc{} || stop != end || value < min || value > max)
    return Error{option + " takes " + takes + ", not \"" + text + "\""};
  return value;
}

}  // namespace sfx

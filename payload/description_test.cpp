/*
 * Checks the date text for ordinary, all-zero, all-ones and out-of-range month fields. Also checks
 * how descriptions split at NUL bytes, including that a NUL follows each line handed back.
 */
#include "payload/description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dos_date_time.h"

namespace sfx {
namespace {

TEST(ImageDate, FormatsFieldsAsStored) {
  struct Case {
    uint16_t time, date;
    const char* text;
  };
  // The all-ones words show hours 31, minutes 63 and seconds 62 as stored, and a zero month shows
  // as three spaces.
  const Case cases[] = {
      {pack_dos_time(9, 7, 30), pack_dos_date(1994, 3, 5), "Mar 5, 1994  09:07:30"},
      {pack_dos_time(23, 59, 58), pack_dos_date(2023, 12, 31), "Dec 31, 2023  23:59:58"},
      {0, 0, "    0, 1980  00:00:00"},
      {0, pack_dos_date(1990, 0, 12), "    12, 1990  00:00:00"},
      {0xFFFF, 0xFFFF, "??? 31, 2107  31:63:62"},
      {0, pack_dos_date(2000, 13, 1), "??? 1, 2000  00:00:00"},
  };
  for (const Case& c : cases) {
    char text[DATE_TEXT_BYTES];
    format_image_date(c.time, c.date, text);
    EXPECT_STREQ(text, c.text);
  }
}

std::vector<std::string> lines_of(const std::string& stored) {
  std::vector<uint8_t> text(stored.begin(), stored.end());
  // The NUL after the text stands for the one the reader requires, and the length passed leaves it
  // out.
  text.push_back(0);
  DescriptionLines lines = description_lines(text.data(), static_cast<uint16_t>(stored.size()));
  std::vector<std::string> out;
  const uint8_t* line;
  uint16_t length;
  while (next_description_line(lines, &line, &length)) {
    out.emplace_back(reinterpret_cast<const char*>(line), length);
    EXPECT_EQ(line[length], 0) << "each line must end in a NUL for writing";
  }
  return out;
}

TEST(DescriptionLines, SplitAtSingleNuls) {
  using V = std::vector<std::string>;
  EXPECT_EQ(lines_of(std::string("A\0B", 3)), (V{"A", "B"}));
  EXPECT_EQ(lines_of(std::string("A\0B\0", 4)), (V{"A", "B"}));
  // Two NULs in a row give an empty line between them, while a final NUL gives none.
  EXPECT_EQ(lines_of(std::string("A\0\0B", 4)), (V{"A", "", "B"}));
  EXPECT_EQ(lines_of(std::string("\0A", 2)), (V{"", "A"}));
  EXPECT_EQ(lines_of(""), V{});
  // A line with no NUL ends where the remaining count runs out.
  EXPECT_EQ(lines_of(std::string(1024, 'x')), V{std::string(1024, 'x')});
}

}  // namespace
}  // namespace sfx

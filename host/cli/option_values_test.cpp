/*
 * Table-driven tests of option_values, plus default_output_name and nearest_name from the other
 * CLI headers. Each date case is either refused or accepted and then read back through
 * iso_date_text. File times are converted with TZ forced to UTC, so the expected local time is
 * fixed. Integer parsing must refuse anything but a plain decimal within range.
 */
#include "host/cli/option_values.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "host/cli/file_arguments.h"
#include "host/cli/usage.h"

namespace sfx {
namespace {

TEST(OptionValues, DatesAreRealCalendarDatesWithEvenSeconds) {
  struct Case {
    const char* text;
    const char* stored;  // as ISO 8601; nullptr: refused
  } cases[] = {
      {"1995-06-30 12:00:00", "1995-06-30T12:00:00"},
      {"1995-06-30T12:00:00", "1995-06-30T12:00:00"},
      {"2000-02-29 23:59:58", "2000-02-29T23:59:58"},
      {"1980-01-01 00:00:00", "1980-01-01T00:00:00"},
      {"2107-12-31 23:59:58", "2107-12-31T23:59:58"},
      {"1900-02-29 00:00:00", nullptr},
      {"2023-02-29 00:00:00", nullptr},
      {"2023-04-31 00:00:00", nullptr},
      {"2023-13-01 00:00:00", nullptr},
      {"2023-00-10 00:00:00", nullptr},
      {"2023-01-01 12:00:59", nullptr},
      {"2023-01-01 12:60:00", nullptr},
      {"2108-01-01 00:00:00", nullptr},
      {"2023-1-01 00:00:00", nullptr},
      {" 2023-01-01 00:00:00", nullptr},
      {"2023-01-01 00:00:00 ", nullptr},
      {"+123-01-01 00:00:00", nullptr},
  };
  for (const Case& c : cases) {
    const auto stamp = parse_date_option(c.text);
    // Acceptance must match exactly whether the case lists a stored text.
    EXPECT_EQ(stamp.ok(), c.stored != nullptr) << c.text;
    // The stored text is compared only when both sides expect a stamp, so a wrong acceptance is
    // reported once, by the line above.
    if (stamp && c.stored) {
      EXPECT_EQ(iso_date_text(stamp->time, stamp->date), c.stored) << c.text;
    }
  }
}

TEST(OptionValues, FileTimesRoundDownToEvenSeconds) {
  const char* zone = std::getenv("TZ");
  const std::string saved = zone ? zone : "";
  // localtime_r follows TZ only after tzset, so tzset is called after every change of TZ.
  setenv("TZ", "UTC", 1);
  tzset();
  const auto odd = stamp_of_file_time(946684800 + 3599);  // 2000-01-01 00:59:59
  // Time 0 falls in 1970, before the first DOS year, so it must be refused.
  const auto early = stamp_of_file_time(0);
  // TZ is restored before the assertions, because a failing ASSERT_TRUE returns at once and would
  // otherwise leave UTC set for later tests.
  zone ? setenv("TZ", saved.c_str(), 1) : unsetenv("TZ");
  tzset();
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(iso_date_text(odd->time, odd->date), "2000-01-01T00:59:58");
  EXPECT_FALSE(early.ok()) << "1970 lies before DOS dates";
}

TEST(OptionValues, IntegersInTheirRangeOnly) {
  EXPECT_EQ(*parse_integer_option("-36", -36, 36, "--skew", "-36 to 36"), -36);
  // "+1" and " 1" fail because from_chars takes no plus sign or blank. "0x10" stops at x. The
  // twenty-digit number overflows int.
  for (const char* text : {"", "37", "-37", "1x", " 1", "+1", "0x10", "99999999999999999999"})
    EXPECT_FALSE(parse_integer_option(text, -36, 36, "--skew", "-36 to 36").ok()) << text;
  // The refusal message is built from the option name and the takes text exactly.
  EXPECT_EQ(parse_integer_option("0", 1, 36, "--interleave", "1 to 36").error(), "--interleave takes 1 to 36, not \"0\"");
}

TEST(OptionValues, DefaultNamesTakeTheCaseOfTheExtension) {
  struct Case {
    const char* input;
    const char* extension;
    const char* output;
  } cases[] = {
      {"DISK.IMG", ".EXE", "DISK.EXE"},     {"disk.img", ".EXE", "disk.exe"},
      {"Disk.img", ".EXE", "Disk.exe"},     {"disk.IMG", ".img", "disk.IMG"},
      {"DISK", ".img", "DISK.IMG"},         {"Disk.Img", ".EXE", "Disk.EXE"},
      {"2024.001", ".img", "2024.img"},     {"dir.D/DISK.EXE", ".imd", "dir.D/DISK.IMD"},
      {"-", ".EXE", "-"},
  };
  // The new extension follows the case of the input's extension. A name without an extension
  // follows the case of the name, and a dot inside a directory part is not an extension. "-"
  // passes through unchanged.
  for (const Case& c : cases) EXPECT_EQ(default_output_name(c.input, c.extension), c.output) << c.input;
}

TEST(OptionValues, NearMissesAndWhatWasMeant) {
  const std::vector<std::string> options = {"--description", "--description-file", "--date", "-o", "-f"};
  EXPECT_EQ(nearest_name("--descripton", options), "--description");
  EXPECT_EQ(nearest_name("--dat", options), "--date");
  EXPECT_EQ(nearest_name("--descriptoin-file", options), "--description-file");
  EXPECT_FALSE(nearest_name("-x", options)) << "short names are near everything";
  EXPECT_FALSE(nearest_name("--output", options));
  // The same matching also serves subcommand names, catching swapped letters.
  EXPECT_EQ(nearest_name("pakc", {"pack", "info", "test", "extract", "run"}), "pack");
  EXPECT_FALSE(nearest_name("tast", {"test", "tost"})) << "no guess between two equally near";
}

}  // namespace
}  // namespace sfx

// Descriptions and passwords crossing between Linux (UTF-8) and DOS (code
// page 437) through pack, info and run.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/command_runner.h"

namespace sfx {
namespace {

using namespace sfx::testing;

class DosText : public ::testing::Test {
 protected:
  void SetUp() override {
    // Over a 0xF6 fill, the first 20000 bytes cycle through a to z.
    std::vector<uint8_t> image(368640, 0xF6);
    for (size_t i = 0; i < 20000; ++i) image[i] = static_cast<uint8_t>('a' + i % 26);
    cli.write("disk.img", image);
  }

  // Packs disk.img into NAME with `options`; the outcome of `pack`.
  CommandOutcome pack(const std::string& name, const std::string& options) {
    // A fixed --date keeps the packed output independent of the current clock.
    return cli.run("pack disk.img -o " + name + " --date '2000-01-01 00:00:00' " + options);
  }

  CommandRunner cli{"dos_text"};
};

// é is stored as 82h, ï as 8Bh and the box corners as DAh C4h BFh, then shown again in UTF-8 by
// info, by info --json and on run's screen.
TEST_F(DosText, DescriptionsAreStoredInCodePage437AndShownAsUtf8) {
  ASSERT_EQ(pack("D.EXE", "--description 'Caf\u00E9 na\u00EFve \u250C\u2500\u2510'").status, 0);
  EXPECT_NE(cli.read("D.EXE").find("Caf\x82 na\x8Bve \xDA\xC4\xBF"), std::string::npos) << "stored as DOS shows it";
  const CommandOutcome info = cli.run("info D.EXE");
  EXPECT_NE(info.out.find("Description:   Caf\u00E9 na\u00EFve \u250C\u2500\u2510\n"), std::string::npos) << info.out;
  const auto j = nlohmann::json::parse(cli.run("info D.EXE --json").out);
  EXPECT_EQ(j["description"][0], "Caf\u00E9 na\u00EFve \u250C\u2500\u2510");

  // Esc at the prompt for a diskette: the screen up to there, in UTF-8.
  cli.write("esc.txt", std::string("\x1B"));
  // esc.txt is fed as standard input, and the screen text comes back indented four spaces with CR
  // LF line ends.
  const CommandOutcome run = cli.run("run D.EXE --output run-{n}.img", "esc.txt");
  EXPECT_NE(run.out.find("    Caf\u00E9 na\u00EFve \u250C\u2500\u2510\r\n"), std::string::npos) << run.out;
}

// Each bad input must fail with status 1 and exactly one stderr line, and the check on X.EXE after
// the loop proves that no failed pack left a file behind.
TEST_F(DosText, WhatCodePage437CannotHoldIsRefused) {
  cli.write("latin1.txt", std::string("Caf\xE9\n"));
  cli.write("euro.txt", std::string("\u20ACuro\n"));
  struct Case {
    const char* options;
    const char* message;
  };
  const Case cases[] = {
      {"--description 'Caf\u00E9 \u2013 na\u00EFve'",
       "the description has \u201C\u2013\u201D (U+2013), which DOS code page 437 cannot show"},
      {"--description-file latin1.txt",
       "the description file latin1.txt is not UTF-8 text (byte E9h at offset 3); give --encoding cp437 for DOS text"},
      {"--password-file euro.txt", "the password has a character that DOS code page 437 cannot hold"},
  };
  for (const Case& c : cases) {
    const CommandOutcome packed = pack("X.EXE", c.options);
    EXPECT_EQ(packed.status, 1) << c.options;
    EXPECT_EQ(line_count(packed.err), 1) << packed.err;
    EXPECT_NE(packed.err.find(c.message), std::string::npos) << c.options << ": " << packed.err;
    // This is checked for every case, but it matters for euro.txt, whose € must not be echoed in
    // the message.
    EXPECT_EQ(packed.err.find("\u20AC"), std::string::npos) << "a password's characters are not repeated";
  }
  EXPECT_FALSE(std::filesystem::exists(cli.at("X.EXE")));
}

TEST_F(DosText, DosTextFilesKeepTheirBytesAndNeverDriveTheTerminal) {
  // CP437 bytes mixed with BEL (07h), an ESC sequence, CR LF line ends and a closing 1Ah.
  cli.write("dos.txt", std::string("Men\x81 \xC9\xCD\xBB\r\nBell\x07 Esc\x1B[2J\r\n\x1A"));
  ASSERT_EQ(pack("C.EXE", "--description-file dos.txt --encoding CP437").status, 0);
  // The explicit length 22 keeps the embedded NUL, which the char* constructor would take as the
  // end. Here the CR LF becomes a NUL between the lines and the 1Ah is dropped.
  EXPECT_NE(cli.read("C.EXE").find(std::string("Men\x81 \xC9\xCD\xBB\0Bell\x07 Esc\x1B[2J", 22)), std::string::npos)
      << "stored as given, without the end-of-file mark";
  const CommandOutcome info = cli.run("info C.EXE");
  // Control bytes appear as their CP437 glyphs (07h as •, 1Bh as ←), and the second line is
  // aligned under the 15-column "Description:   " label.
  EXPECT_NE(info.out.find("Men\u00FC \u2554\u2550\u2557\n               Bell\u2022 Esc\u2190[2J\n"), std::string::npos)
      << info.out;
  const CommandOutcome json = cli.run("info C.EXE --json");
  EXPECT_EQ(json.status, 0) << json.err;
  for (const std::string& out : {info.out, json.out}) {
    EXPECT_EQ(out.find('\x1B'), std::string::npos);
    EXPECT_EQ(out.find('\x07'), std::string::npos);
  }
  EXPECT_EQ(nlohmann::json::parse(json.out)["description"][1], "Bell\u2022 Esc\u2190[2J");

  // The UTF-8 byte order mark EF BB BF comes before Ä and must not reach the stored description.
  cli.write("bom.txt", std::string("\xEF\xBB\xBF\u00C4rger\n"));
  ASSERT_EQ(pack("B.EXE", "--description-file bom.txt").status, 0);
  EXPECT_NE(cli.run("info B.EXE").out.find("Description:   \u00C4rger\n"), std::string::npos) << "no mark stored";
}

// Only ASCII a to z fold case, so ü and ß must match exactly, and Latin-1 bytes typed for the same
// letters are refused as not UTF-8.
TEST_F(DosText, PasswordsAreCheckedAsTheDosProgramChecksThem) {
  cli.write("pw.txt", std::string("gr\u00FC\u00DFe\n"));
  ASSERT_EQ(pack("P.EXE", "--password-file pw.txt").status, 0);
  struct Case {
    const char* typed;
    int status;
  };
  const Case cases[] = {
      {"gr\u00FC\u00DFe", 0},
      {"GR\u00FC\u00DFE", 0},   // a to z fold, as on DOS
      {"GR\u00DCSSE", 1},       // other letters do not
      {"gr\xFC\xDF" "e", 1},    // not UTF-8
  };
  for (const Case& c : cases) {
    cli.write("typed.txt", std::string(c.typed) + "\n");
    EXPECT_EQ(cli.run("test P.EXE --password-file typed.txt").status, c.status) << c.typed;
  }
  // On the DOS keyboard: the code page 437 codes of the same letters.
  cli.write("keys.txt", std::string("GR\x81\xE1" "E\r\x1B"));
  const CommandOutcome run = cli.run("run P.EXE --output run-{n}.img", "keys.txt");
  EXPECT_EQ(run.out.find("Wrong password"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Cancelled"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace sfx

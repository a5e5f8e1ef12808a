// `sfxdisk list` and `sfxdisk extract --files` as a user runs them, on
// diskettes made with mkfs.fat and mcopy.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

#include "testing/command_runner.h"
#include "testing/fat_test_images.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using namespace sfx::testing;

class ListCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fat_tools_installed()) GTEST_SKIP() << "mkfs.fat and mtools are needed to make the test images";
    std::mt19937 rng(3);
    std::string big(30000, '\0');
    for (char& c : big) c = static_cast<char>(rng());
    cli.write("big.bin", big);
    cli.write("readme.txt", std::string("Read me.\r\n"));
    cli.write("long.txt", std::string("A file with a long name.\n"));
    cli.write("pw.txt", std::string("Geheimnis\n"));
    image = make_fat_image(cli.dir(), "disk.img", 720, "-n FILES -i 00C0FFEE",
                           "mmd -i IMG ::/SUB && mcopy -i IMG readme.txt ::/README.TXT && "
                           "mcopy -i IMG big.bin ::/BIG.BIN && mcopy -i IMG long.txt '::/SUB/A long name.txt'");
    ASSERT_FALSE(image.empty());
    ASSERT_EQ(cli.run("pack disk.img -o DISK.EXE --date '1999-12-31 23:59:58'").status, 0);
  }

  CommandRunner cli{"list"};
  std::vector<uint8_t> image;
};

TEST_F(ListCommand, ListsPackedProtectedAndRawImagesAlike) {
  const CommandOutcome listed = cli.run("list DISK.EXE");
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  for (const char* part : {"Volume label FILES, serial number 00C0-FFEE, FAT12\n", "README.TXT\n", "BIG.BIN\n",
                           "<DIR>", "SUB/\n", "SUB/A long name.txt  (ALONGN~1.TXT)\n", "30,000", "3 files, 1 folder"})
    EXPECT_NE(listed.out.find(part), std::string::npos) << part << " in:\n" << listed.out;

  EXPECT_EQ(cli.run("list disk.img").out, listed.out) << "a raw image lists the same";

  ASSERT_EQ(cli.run("pack disk.img -o P.EXE --password-file pw.txt").status, 0);
  EXPECT_EQ(cli.run("list P.EXE --password-file pw.txt").out, listed.out);
  const CommandOutcome locked = cli.run("list P.EXE");
  EXPECT_EQ(locked.status, 1);
  EXPECT_NE(locked.err.find("password is needed"), std::string::npos) << locked.err;
  cli.write("wrong.txt", std::string("Falsch\n"));
  EXPECT_NE(cli.run("list P.EXE --password-file wrong.txt").err.find("wrong password"), std::string::npos);

  const CommandOutcome json = cli.run("list DISK.EXE --json");
  ASSERT_EQ(json.status, 0);
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["file_system"], "FAT12");
  EXPECT_EQ(j["volume_label"], "FILES");
  ASSERT_EQ(j["entries"].size(), 4u);
  for (const auto& e : j["entries"]) {
    if (e["path"] != "SUB/A long name.txt") continue;
    EXPECT_EQ(e["short_name"], "ALONGN~1.TXT");
    EXPECT_EQ(e["type"], "file");
    EXPECT_EQ(e["size"], 25);
  }
}

TEST_F(ListCommand, DiskettesWithoutFatAreReportedNotFailed) {
  cli.write("boot.img", std::vector<uint8_t>(737280, 0x90));
  ASSERT_EQ(cli.run("pack boot.img -o BOOT.EXE --date '1999-12-31 23:59:58'").status, 0);
  const CommandOutcome listed = cli.run("list BOOT.EXE");
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("BOOT.EXE: the diskette holds no FAT file system"), std::string::npos) << listed.out;
  const auto j = nlohmann::json::parse(cli.run("list BOOT.EXE --json").out);
  EXPECT_TRUE(j["file_system"].is_null());
  const CommandOutcome extracted = cli.run("extract BOOT.EXE --files out");
  EXPECT_EQ(extracted.status, 1);
  EXPECT_NE(extracted.err.find("no FAT file system"), std::string::npos);
  EXPECT_NE(extracted.err.find("-o writes its raw image"), std::string::npos) << extracted.err;
  EXPECT_EQ(cli.run("extract BOOT.EXE -o boot-back.img").status, 0);
}

TEST_F(ListCommand, DamageIsMarkedAndNamesAreShownSafely) {
  std::vector<uint8_t> damaged = image;
  const size_t root = root_offset(damaged);
  const uint32_t big = damaged[find_entry(damaged, root, 512, "BIG     BIN") + 26];
  set_fat_entry(damaged, big + 3, big);
  const size_t readme = find_entry(damaged, root, 512, "README  TXT");
  damaged[readme + 1] = 0x1B;  // "R\x1BADME.TXT": an escape sequence's start in an 8.3 name
  cli.write("damaged.img", damaged);

  const CommandOutcome listed = cli.run("list damaged.img");
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(line_count(listed.err), 1) << listed.err;
  EXPECT_NE(listed.err.find("damaged.img: 1 entry is damaged"), std::string::npos) << listed.err;
  EXPECT_NE(listed.out.find("BIG.BIN  [damaged: its cluster chain loops back to cluster " + std::to_string(big) + "]"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("R\u2190ADME.TXT"), std::string::npos) << "ESC shown as its DOS glyph";
  EXPECT_EQ(listed.out.find('\x1B'), std::string::npos);
  EXPECT_EQ(cli.run("list damaged.img --json").out.find('\x1B'), std::string::npos);

  const CommandOutcome extracted = cli.run("extract damaged.img --files out");
  EXPECT_EQ(extracted.status, 1);
  EXPECT_NE(extracted.err.find("BIG.BIN: not written: its cluster chain loops back"), std::string::npos);
  EXPECT_NE(extracted.err.find("R\u2190ADME.TXT: not written: its name holds a control character"),
            std::string::npos)
      << extracted.err;
  EXPECT_TRUE(fs::exists(cli.at("out/SUB/A long name.txt")));
}

TEST_F(ListCommand, ExtractFilesKeepsWhatExistsUnlessForced) {
  const CommandOutcome first = cli.run("extract DISK.EXE --files out");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("out: 3 files (30035 bytes) written, 1 folder made"), std::string::npos) << first.out;
  EXPECT_EQ(cli.read("out/SUB/A long name.txt"), cli.read("long.txt"));
  EXPECT_EQ(cli.read("out/BIG.BIN"), cli.read("big.bin"));

  cli.write("out/README.TXT", std::string("my own notes"));
  const CommandOutcome again = cli.run("extract DISK.EXE --files out");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("README.TXT: not written: exists already, kept (use --force to replace it)"),
            std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("sfxdisk extract: 3 entries were not written whole"), std::string::npos) << again.err;
  EXPECT_EQ(cli.read("out/README.TXT"), "my own notes");

  EXPECT_EQ(cli.run("extract DISK.EXE --files out --force").status, 0);
  EXPECT_EQ(cli.read("out/README.TXT"), "Read me.\r\n");

  EXPECT_EQ(cli.run("extract DISK.EXE --files both -o both.img").status, 0);
  EXPECT_EQ(cli.read("both.img"), cli.read("disk.img"));
  EXPECT_TRUE(fs::exists(cli.at("both/BIG.BIN")));

  const CommandOutcome neither = cli.run("extract DISK.EXE --force");
  EXPECT_EQ(neither.status, 0) << neither.err;  // the image, beside the .EXE under its name
  EXPECT_TRUE(fs::exists(cli.at("DISK.img")));
  const CommandOutcome raw = cli.run("extract disk.img -o copy.img");
  EXPECT_EQ(raw.status, 1);
  EXPECT_NE(raw.err.find("not a DOS program"), std::string::npos) << raw.err;
  EXPECT_EQ(cli.run("extract disk.img --files from-raw").status, 0);
}

}  // namespace
}  // namespace sfx

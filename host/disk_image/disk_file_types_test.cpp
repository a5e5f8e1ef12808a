/*
 * Tests how a disk file's kind is chosen for a command. disk_file_kind_of goes by leading bytes,
 * then by name; output_kind goes by output name and --format. Also covered are read_disk_file's
 * one-line refusals and the help texts that list what each command reads and writes. Each test
 * walks a table of cases and names the failing case in its message.
 */
#include "host/disk_image/disk_file_types.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sfx {
namespace {

// Turns each char of the text into one byte, so cases can give leading bytes and file contents as
// string literals.
std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Content first, whatever the name says; the name where the content shows
// nothing; a raw image where neither does.
TEST(DiskFileTypes, KindByContentThenName) {
  // start is the leading bytes of the file, name the path as given (with "-" among them), command
  // the one reading it, and kind the type expected.
  struct Case {
    std::string start;
    std::string name;
    DiskCommand command;
    DiskFileType kind;
  } cases[] = {
      {"HXCPICFE", "disk.img", DiskCommand::pack, DiskFileType::hfe},
      {"HXCPICFE", "-", DiskCommand::list, DiskFileType::hfe},
      {"IMD 1.18", "disk.hfe", DiskCommand::pack, DiskFileType::imagedisk},
      {"TD\0\x15", "disk.img", DiskCommand::pack, DiskFileType::teledisk},
      {"td\0\x15", "disk.img", DiskCommand::pack, DiskFileType::teledisk},
      {"CQ\x14", "disk.img", DiskCommand::list, DiskFileType::copyqm},
      {"MZ\x90", "disk.img", DiskCommand::list, DiskFileType::packed_program},
      {"MZ\x90", "disk.img", DiskCommand::info, DiskFileType::packed_program},
      // Two bytes a raw image may start with: pack reads no programs.
      {"MZ\x90", "disk.img", DiskCommand::pack, DiskFileType::raw},
      {"\xEB\x3C\x90", "DISK.HFE", DiskCommand::pack, DiskFileType::hfe},
      {"\xEB\x3C\x90", "disk.td0", DiskCommand::pack, DiskFileType::teledisk},
      {"\xEB\x3C\x90", "disk.CQM", DiskCommand::pack, DiskFileType::copyqm},
      {"\xEB\x3C\x90", "disk.bin", DiskCommand::pack, DiskFileType::raw},
      {"\xEB\x3C\x90", "-", DiskCommand::pack, DiskFileType::raw},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> start = bytes_of(c.start);
    // The message names the case and its bytes, since several cases share a name.
    EXPECT_EQ(disk_file_kind_of(start, c.name, c.command).type, c.kind) << c.name << " " << c.start;
  }
}

// output_kind takes --format when it is given, else the extension in any case: raw images for
// .img, .ima, no extension and "-". Other names, and --format values other than img, imd and hfe,
// are refused with a message.
TEST(DiskFileTypes, WhatAnOutputNameWrites) {
  struct Case {
    std::string name;
    std::string format;
    DiskCommand command;
    std::optional<DiskFileType> kind;
    std::string refusal;
  } cases[] = {
      {"copy.hfe", "", DiskCommand::extract, DiskFileType::hfe, ""},
      {"COPY.IMD", "", DiskCommand::run, DiskFileType::imagedisk, ""},
      {"copy.ima", "", DiskCommand::extract, DiskFileType::raw, ""},
      {"copy", "", DiskCommand::extract, DiskFileType::raw, ""},
      {"-", "", DiskCommand::extract, DiskFileType::raw, ""},
      {"copy.bin", "hfe", DiskCommand::extract, DiskFileType::hfe, ""},
      {"copy.imd", "img", DiskCommand::extract, DiskFileType::raw, ""},
      {"copy.bin", "", DiskCommand::extract, std::nullopt,
       "copy.bin: extract writes raw images (.img, .ima or a name without extension), ImageDisk files (.imd) or HFE "
       "files (.hfe); give --format to write one of them under this name"},
      {"copy.td0", "", DiskCommand::extract, std::nullopt, ", not TeleDisk images (.td0); give --format"},
      {"copy-{n}.bin", "", DiskCommand::run, std::nullopt, "(.hfe)"},
      {"copy.img", "vhd", DiskCommand::extract, std::nullopt, "--format takes img, imd or hfe, not \"vhd\""},
  };
  for (const Case& c : cases) {
    auto kind = output_kind(c.name, c.format, c.command);
    // Success must match exactly the cases that expect a kind; only then is the kind or the
    // message compared.
    ASSERT_EQ(kind.ok(), c.kind.has_value()) << c.name << " " << c.format;
    if (kind) {
      EXPECT_EQ((*kind)->type, *c.kind) << c.name;
    } else {
      // A refusal is checked by a part of its message, so one case pins the whole list of kinds
      // and the others only their tails.
      EXPECT_NE(kind.error().find(c.refusal), std::string::npos) << kind.error();
      // run has no --format to point to.
      if (c.command == DiskCommand::run) {
        EXPECT_EQ(kind.error().find("--format"), std::string::npos);
      }
    }
  }
}

// A file of a kind the command does not read: one line naming what it is.
TEST(DiskFileTypes, RefusesKindsTheCommandDoesNotRead) {
  // Files go under the test framework's temporary directory, which is removed at the end.
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "sfx_disk_file_types";
  std::filesystem::create_directories(dir);
  struct Case {
    std::string name;
    std::string bytes;
    DiskCommand command;
    std::string refusal;
  } cases[] = {
      {"DISK.TD0", "TD\0\x15 and more", DiskCommand::test,
       "DISK.TD0 is a TeleDisk image, which test cannot read; it reads packed programs (.EXE)"},
      {"disk.img", "CQ\x14 and more", DiskCommand::run,
       "disk.img is a CopyQM image, which run cannot read; it reads packed programs (.EXE)"},
      {"disk.img", "HXCPICFE and more", DiskCommand::info,
       "disk.img is an HFE file, which info cannot read; it reads packed programs (.EXE)"},
      {"disk.img", "raw bytes", DiskCommand::test, "disk.img: not a DOS program (no MZ signature)"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path path = dir / c.name;
    // Removes any file of this name first, so the write starts from no file.
    std::filesystem::remove(path);
    ASSERT_TRUE(write_output(path.string(), bytes_of(c.bytes), OutputRules{true, {}}).ok());
    // The content decides the kind, not the name: disk.img holding CopyQM or HFE bytes is still
    // refused as that kind.
    auto read = read_disk_file(path.string(), c.command);
    ASSERT_FALSE(read.ok()) << c.name;
    // The expected text begins with the bare name; substr drops it so the full path takes its
    // place, e.g. "DISK.TD0 is a TeleDisk…" becomes path + " is a TeleDisk…".
    EXPECT_EQ(read.error(), path.string() + c.refusal.substr(c.name.size())) << c.name;
  }
  std::filesystem::remove_all(dir);
}

// list reads every kind and info only packed programs; extract's --format names are joined by
// commas and a final "or".
TEST(DiskFileTypes, HelpNamesWhatEachCommandReadsAndWrites) {
  EXPECT_EQ(kinds_read_text(DiskCommand::list),
            "packed programs (.EXE), raw images, ImageDisk files (.imd), HFE files (.hfe), TeleDisk images (.td0) "
            "and CopyQM images (.cqm)");
  EXPECT_EQ(kinds_read_text(DiskCommand::info), "packed programs (.EXE)");
  EXPECT_EQ(format_names_text(DiskCommand::extract), "img, imd or hfe");
}

}  // namespace
}  // namespace sfx

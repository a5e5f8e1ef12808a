// Runs the sfxdisk command as a user would and checks exit status, output
// files and the one-line error messages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "host/util/files.h"
#include "payload/mz_image.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("sfx_cli_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::mt19937 rng(3);
    std::vector<uint8_t> image(737280, 0xF6);
    for (size_t i = 0; i < 300000; ++i) image[i] = static_cast<uint8_t>(i % 251 < 120 ? 'a' + i % 26 : rng());
    write("disk.img", image);
    write("pw.txt", std::string("Hunter2\n"));
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path at(const std::string& name) const { return dir / name; }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    ASSERT_TRUE(write_file_atomically(at(name), bytes, true).ok());
  }
  void write(const std::string& name, const std::string& text) const {
    write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  std::vector<uint8_t> read(const std::string& name) const {
    auto bytes = read_whole_file(at(name));
    return bytes.ok() ? *bytes : std::vector<uint8_t>{};
  }

  Outcome run(const std::string& args, const std::string& stdin_text = "") const {
    const std::string cmd = "cd '" + dir.string() + "' && printf '%s' '" + stdin_text + "' | " SFX_TOOL_PATH " " + args +
                            " >out.txt 2>err.txt";
    const int raw = std::system(cmd.c_str());
    auto text = [&](const char* name) {
      std::ifstream in(at(name));
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text("out.txt"), text("err.txt")};
  }

  fs::path dir;
};

int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

TEST_F(Cli, PackInfoTestExtractRoundTrip) {
  ASSERT_EQ(run("pack disk.img -o DISK.EXE --password-file pw.txt --description 'My disk' --date '1995-06-30 12:00:00' "
                "--interleave 2 --skew -1")
                .status,
            0);
  Outcome info = run("info DISK.EXE");
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("Jun 30, 1995  12:00:00"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("My disk"), std::string::npos);
  EXPECT_NE(info.out.find("720K  3.5\""), std::string::npos);
  Outcome json = run("info DISK.EXE --json");
  EXPECT_NE(json.out.find("\"protected\": true"), std::string::npos) << json.out;
  EXPECT_EQ(run("test DISK.EXE --password-file pw.txt").status, 0);
  EXPECT_EQ(run("test DISK.EXE --password-file -", "hunter2\n").status, 0) << "typed in lower case";
  EXPECT_EQ(run("extract DISK.EXE -o back.img --password-file pw.txt").status, 0);
  EXPECT_EQ(read("back.img"), read("disk.img"));
  EXPECT_EQ(run("info -v DISK.EXE --password-file pw.txt").status, 0);
}

// The path: a layout that a raw image loses, kept by an ImageDisk
// file from `extract` and brought back by `pack`.
TEST_F(Cli, ImageDiskFileKeepsTheLayout) {
  ASSERT_EQ(run("pack disk.img -o DISK.EXE --date '1995-06-30 12:00:00' --interleave 3 --skew -2 --sector-base 128")
                .status,
            0);
  Outcome extracted = run("extract DISK.EXE -o DISK.IMD");
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  const auto imd = read("DISK.IMD");
  EXPECT_EQ(std::string(imd.begin(), imd.begin() + 31), "IMD 1.17: 30/06/1995 12:00:00\r\n");
  EXPECT_EQ(run("extract DISK.EXE -o same.bin --format imd").status, 0);
  EXPECT_EQ(read("same.bin"), imd);
  EXPECT_EQ(run("extract DISK.EXE -o plain.IMD --format img").status, 0);
  EXPECT_EQ(read("plain.IMD"), read("disk.img"));

  Outcome packed = run("pack DISK.IMD -o AGAIN.EXE");
  EXPECT_EQ(packed.status, 0) << packed.err;
  Outcome info = run("info AGAIN.EXE");
  EXPECT_NE(info.out.find("interleave 3, skew -2, first sector 129"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Jun 30, 1995  12:00:00"), std::string::npos) << "the file's own date" << info.out;
  EXPECT_EQ(run("extract AGAIN.EXE -o again.img").status, 0);
  EXPECT_EQ(read("again.img"), read("disk.img"));

  Outcome layout_given = run("pack DISK.IMD -o X.EXE --skew 1");
  EXPECT_EQ(layout_given.status, 2);
  EXPECT_NE(layout_given.err.find("brings its own sector layout"), std::string::npos) << layout_given.err;
  EXPECT_EQ(run("extract DISK.EXE -o x.imd --format vhd").status, 2);
  EXPECT_FALSE(fs::exists(at("X.EXE")));

  write("big.img", std::vector<uint8_t>(2949120, 0));
  ASSERT_EQ(run("pack big.img -o BIG.EXE --date '1995-06-30 12:00:00'").status, 0);
  Outcome refused = run("extract BIG.EXE -o BIG.IMD");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(lines(refused.err), 1) << refused.err;
  EXPECT_NE(refused.err.find("cannot hold the 2.88M format"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(at("BIG.IMD")));

  auto damaged = imd;
  damaged.resize(imd.size() / 2);
  write("cut.imd", damaged);
  Outcome cut = run("pack cut.imd -o CUT.EXE");
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(lines(cut.err), 1) << cut.err;
  EXPECT_NE(cut.err.find("sfxdisk pack: cut.imd: "), std::string::npos) << cut.err;
}

TEST_F(Cli, BadUsageExitsTwo) {
  for (const char* args : {"", "pack", "pack disk.img", "frobnicate", "pack disk.img -o X.EXE --skew 99",
                           "info DISK.EXE --no-such-flag", "pack disk.img -o X.EXE --password --password-file pw.txt"}) {
    Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
  }
  Outcome help = run("pack --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--password-file"), std::string::npos);
}

TEST_F(Cli, BadInputGivesOneLineAndExitOne) {
  ASSERT_EQ(run("pack disk.img -o DISK.EXE --date '1995-06-30 12:00:00'").status, 0);
  const auto exe = read("DISK.EXE");
  auto damaged = [&](size_t offset, uint8_t change) {
    auto bytes = exe;
    bytes[offset] ^= change;
    return bytes;
  };
  Outcome info = run("info DISK.EXE --json");
  const size_t stub_end = static_cast<size_t>(std::stoul(info.out.substr(info.out.find("\"payload_offset\": ") + 18)));
  write("notmz.exe", std::string("just text, not a program\n"));
  write("stub.exe", std::vector<uint8_t>(exe.begin(), exe.begin() + static_cast<long>(stub_end)));
  write("badcrc.exe", damaged(stub_end + 5, 1));
  write("short.exe", std::vector<uint8_t>(exe.begin(), exe.begin() + static_cast<long>(stub_end + 20)));
  write("truncated.exe", std::vector<uint8_t>(exe.begin(), exe.end() - 1000));
  write("badtrack.exe", damaged(exe.size() - 5000, 0x40));
  write("odd.img", std::vector<uint8_t>(1000, 0));

  struct Case {
    const char* args;
    const char* message_part;
  };
  const Case cases[] = {
      {"info missing.exe", "cannot read missing.exe"},
      {"info notmz.exe", "not a DOS program"},
      {"info stub.exe", "nothing follows"},
      {"info badcrc.exe", "header fails its check"},
      {"info short.exe", "ends inside its header"},
      {"test truncated.exe", "damaged image"},
      {"test badtrack.exe", "cylinder"},
      {"extract badtrack.exe -o out.img", "cylinder"},
      {"pack odd.img -o odd.exe", "no standard diskette size"},
      {"pack disk.img -o DISK.EXE", "exists already"},
      {"pack disk.img -o nodir/x.exe", "cannot write"},
      {"pack disk.img -o x.exe --date 1979-01-01", "--date takes"},
      {"pack disk.img -o x.exe --date '1979-01-01 00:00:00'", "between 1980 and 2107"},
      {"pack disk.img -o x.exe --password-file missing.txt", "password file"},
      {"pack disk.img -o x.exe --stub notmz.exe", "not an MZ program"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(lines(r.err), 1) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.message_part), std::string::npos) << c.args << ": " << r.err;
  }
  EXPECT_FALSE(fs::exists(at("out.img"))) << "no half-written output";
  EXPECT_FALSE(fs::exists(at("x.exe")));
  EXPECT_EQ(read("DISK.EXE"), exe) << "an existing file is kept without --force";
  EXPECT_EQ(run("pack disk.img -o DISK.EXE --force --description changed").status, 0);
}

TEST_F(Cli, ProtectedImageNeedsTheRightPassword) {
  ASSERT_EQ(run("pack disk.img -o P.EXE --password-file pw.txt").status, 0);
  write("wrong.txt", std::string("hunter3\n"));
  struct Case {
    const char* args;
    const char* message_part;
  };
  const Case cases[] = {
      {"test P.EXE --password-file wrong.txt", "wrong password"},
      {"extract P.EXE -o out.img --password-file wrong.txt", "wrong password"},
      {"extract P.EXE -o out.img", "password is needed"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.err.find(c.message_part), std::string::npos) << c.args << ": " << r.err;
  }
  EXPECT_FALSE(fs::exists(at("out.img")));
  EXPECT_EQ(run("info P.EXE").status, 0) << "info needs no password";
}

// `info` names the program in front of the payload, and `run` executes that
// program: this project's writes the image, a damaged one is stopped.
TEST_F(Cli, InfoNamesTheProgramThatRunExecutes) {
  ASSERT_EQ(run("pack disk.img -o DISK.EXE").status, 0);
  Outcome info = run("info DISK.EXE");
  EXPECT_NE(info.out.find("Program:       this project's DOS program, version "), std::string::npos) << info.out;
  Outcome played = run("run DISK.EXE", "\nN");
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(read("DISK-1.img"), read("disk.img"));

  std::vector<uint8_t> zeroed = read("DISK.EXE");
  std::fill(zeroed.begin() + 32, zeroed.begin() + mz_image_end(zeroed.data()), 0);  // the whole load image
  write("ZEROED.EXE", zeroed);
  info = run("info ZEROED.EXE");
  EXPECT_NE(info.out.find("Program:       another program, "), std::string::npos) << info.out;
  played = run("run ZEROED.EXE", "\nN");
  EXPECT_EQ(played.status, 1);
  EXPECT_NE(played.err.find("sfxdisk run: the program stopped at "), std::string::npos) << played.err;
  EXPECT_FALSE(fs::exists(at("ZEROED-1.img")));
}

}  // namespace
}  // namespace sfx

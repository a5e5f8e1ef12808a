// Runs the sfxdisk command as a user would and checks exit status, output
// files and the one-line error messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>

#include <nlohmann/json.hpp>

#include "host/util/files.h"
#include "payload/mz_image.h"
#include <set>
#include <sstream>
#include <iterator>
#include <thread>

namespace sfx {
namespace {

namespace fs = std::filesystem;

// What one command run left behind: its status and the full text it wrote to standard output and
// to standard error.
struct Outcome {
  int status;  // exit status, or 128 + the signal that ended the process
  std::string out;
  std::string err;
};

// Counts newline characters, so the "one line on standard error" checks count 1 only when the
// message ends with a newline; a message without a final newline counts 0.
int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Reads the whole file as bytes; a file that cannot be opened gives an empty string rather than an
// error, so checks on it simply fail to find their text.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Text and noise, so that both track codings are used.
std::vector<uint8_t> sample_image(size_t bytes, uint32_t seed) {
  // Seeded, so the same size and seed always give the same bytes; tests rebuild an image this way
  // to compare it with what `extract` wrote back. The first two fifths repeat a 251-byte period:
  // 120 letters cycling a to z, then 131 random bytes. The remaining three fifths stay at one
  // value. For 737280 bytes, 294912 are patterned.
  std::mt19937 rng(seed);
  std::vector<uint8_t> image(bytes, 0xF6);
  for (size_t i = 0; i < bytes * 2 / 5; ++i) image[i] = static_cast<uint8_t>(i % 251 < 120 ? 'a' + i % 26 : rng());
  return image;
}

// Each test works in a folder of its own, named from the process id and the test name, so tests
// run in parallel do not share files. The command's standard streams live in a second folder so
// that `snapshot` never sees them.
class Cli : public ::testing::Test {
 protected:
  // Both folders are emptied first, so files left by an earlier run that crashed cannot change the
  // result. The 737280-byte image is a 720K diskette. The password file holds "Hunter2", which the
  // fault cases check never shows on standard error.
  void SetUp() override {
    const std::string name = std::string("sfx_cli_") + std::to_string(::getpid()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir = fs::temp_directory_path() / name;
    io = fs::temp_directory_path() / (name + "_io");
    for (const fs::path& d : {dir, io}) {
      fs::remove_all(d);
      fs::create_directories(d);
    }
    write("disk.img", sample_image(737280, 3));
    write("pw.txt", std::string("Hunter2\n"));
  }
  void TearDown() override {
    fs::remove_all(dir);
    fs::remove_all(io);
  }

  // Every path a test touches is taken relative to the working folder, which is also where `run`
  // starts the command.
  fs::path at(const std::string& name) const { return dir / name; }
  // An ofstream opened for output alone truncates, so writing a name again replaces its old
  // content entirely.
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(at(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
  }
  void write(const std::string& name, const std::string& text) const {
    write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // A missing file reads as an empty vector, which lets equality checks fail without throwing.
  std::vector<uint8_t> read(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // `setup` runs in the shell before the command (ulimit, say). The command
  // runs without a controlling terminal, as from a script, so that nothing
  // is ever asked on the terminal the tests run from.
  Outcome run(const std::string& args, const std::string& stdin_text = "", const std::string& setup = "") const {
    // The same three paths are reused on every call. The input file is rewritten each time, so an
    // empty `stdin_text` gives the command an empty standard input rather than the previous
    // call's.
    const std::string out = (io / "out").string(), err = (io / "err").string(), in = (io / "in").string();
    std::ofstream(in, std::ios::binary) << stdin_text;
    // Redirections in `args` come last and win.
    const std::string cmd = "cd '" + dir.string() + "' && (" + setup + " exec setsid -w " SFX_TOOL_PATH " <'" + in +
                            "' >'" + out + "' 2>'" + err + "' " + args + ")";
    // `std::system` returns the wait status of the shell. When the shell did not exit normally,
    // the status below becomes -1.
    const int raw = std::system(cmd.c_str());
    // Reads a stream's file back whole; a stream the command never wrote reads as empty.
    auto text = [](const std::string& path) {
      std::ifstream file(path, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    // The shell reports a command ended by a signal as 128 + the signal.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text(out), text(err)};
  }

  // What the folder holds: every name with its kind and, for regular files, its content.
  std::map<std::string, std::string> snapshot() const {
    // Comparing two snapshots shows any entry that was created, removed, turned into another kind,
    // re-pointed or rewritten. `symlink_status` is used so that links are described rather than
    // followed, and a dangling link neither throws nor reads as missing.
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const auto status = fs::symlink_status(entry.path());
      std::string what = std::to_string(static_cast<int>(status.type()));
      if (status.type() == fs::file_type::symlink) what += fs::read_symlink(entry.path()).string();
      if (status.type() == fs::file_type::regular) {
        what += std::to_string(fs::file_size(entry.path()));
        // Big sparse inputs are only ever read: their size tells enough.
        if (fs::file_size(entry.path()) < 10'000'000) {
          // `read` takes a name relative to the working folder, so only the file name of the entry
          // is passed.
          const auto bytes = read(entry.path().filename().string());
          what += std::string(bytes.begin(), bytes.end());
        }
      }
      all[entry.path().filename().string()] = what;
    }
    return all;
  }

  // The folder the command runs in, through `cd` in `run`.
  fs::path dir;
  fs::path io;  // the command's standard streams, outside the folder it works in
};

// One image goes through the whole cycle of commands, with a password and a non-default sector
// layout. Without the password, `info` reports the image as protected and leaves its tracks
// unchecked; with it, `info -v` decodes every track.
TEST_F(Cli, PackInfoTestExtractRoundTrip) {
  ASSERT_EQ(run("pack disk.img -o DISK.EXE --password-file pw.txt --description 'My disk' --date '1995-06-30 12:00:00' "
                "--interleave 2 --skew -1")
                .status,
            0);
  // Without a password `info` still reads the header: the date, the description and the drive
  // geometry.
  Outcome info = run("info DISK.EXE");
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(has(info.out, "Jun 30, 1995  12:00:00")) << info.out;
  EXPECT_TRUE(has(info.out, "My disk"));
  EXPECT_TRUE(has(info.out, "720K  3.5\", double density (DD)"));
  EXPECT_TRUE(has(info.out, "80 cylinders x 2 heads x 9 sectors"));
  EXPECT_TRUE(has(info.out, "not checked: the image is protected"));
  Outcome json = run("info DISK.EXE --json");
  EXPECT_TRUE(has(json.out, "\"protected\": true")) << json.out;
  EXPECT_TRUE(has(json.out, "\"date\": \"1995-06-30T12:00:00\""));
  // The size JSON reports must match the real file size exactly, not only its leading digits.
  EXPECT_TRUE(has(json.out, "\"file_bytes\": " + std::to_string(read("DISK.EXE").size())));
  EXPECT_TRUE(has(json.out, "\"ratio\": 0."));
  EXPECT_EQ(run("test DISK.EXE --password-file pw.txt").status, 0);
  // The password is read from standard input through "-", typed all in lower case, and the command
  // is still expected to succeed.
  EXPECT_EQ(run("test DISK.EXE --password-file -", "hunter2\n").status, 0) << "typed in lower case";
  EXPECT_EQ(run("extract DISK.EXE -o back.img --password-file pw.txt").status, 0);
  EXPECT_EQ(read("back.img"), read("disk.img"));
  // With the password, `-v` lists each track, including head 1 of cylinder 0.
  Outcome verbose = run("info -v DISK.EXE --password-file pw.txt");
  EXPECT_EQ(verbose.status, 0);
  EXPECT_TRUE(has(verbose.out, "stored tracks decode and pass their checks"));
  EXPECT_TRUE(has(verbose.out, "cylinder  0 head 1: "));
}

// The issue's path: a layout that a raw image loses, kept by an ImageDisk
// file from `extract` and brought back by `pack`.
TEST_F(Cli, ImageDiskFileKeepsTheLayout) {
  // Three --description options, one of them empty, make a description of three lines. The later
  // byte comparison of AGAIN.EXE with DISK.EXE shows that all three lines, the empty one included,
  // survive the trip through the ImageDisk file.
  ASSERT_EQ(run("pack disk.img -o DISK.EXE --date '1995-06-30 12:00:00' --interleave 3 --skew -2 --sector-base 128 "
                "--description 'My disk' --description '' --description 'Line three'")
                .status,
            0);
  // The .IMD extension alone chooses the ImageDisk kind of output.
  Outcome extracted = run("extract DISK.EXE -o DISK.IMD");
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  const auto imd = read("DISK.IMD");
  // The header is 31 bytes: the 10 characters of "IMD 1.17: ", the 19 of the date from --date
  // written day first, and CR LF.
  EXPECT_EQ(std::string(imd.begin(), imd.begin() + 31), "IMD 1.17: 30/06/1995 12:00:00\r\n");
  // --format imd wins over an extension of no known kind, and the file it writes is identical to
  // the one chosen by extension.
  EXPECT_EQ(run("extract DISK.EXE -o same.bin --format imd").status, 0);
  EXPECT_EQ(read("same.bin"), imd);
  // --format img wins even over an .IMD name, giving the raw image byte for byte.
  EXPECT_EQ(run("extract DISK.EXE -o plain.IMD --format img").status, 0);
  EXPECT_EQ(read("plain.IMD"), read("disk.img"));

  // Packing the ImageDisk file takes back the layout, the date and the description, without any
  // options being given.
  Outcome packed = run("pack DISK.IMD -o AGAIN.EXE");
  EXPECT_EQ(packed.status, 0) << packed.err;
  Outcome info = run("info AGAIN.EXE");
  // A sector base of 128 shows as first sector 129: the first id is the base plus one.
  EXPECT_NE(info.out.find("interleave 3, skew -2, first sector 129"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Jun 30, 1995  12:00:00"), std::string::npos) << "the file's own date" << info.out;
  EXPECT_TRUE(has(info.out, "Description:   My disk\n")) << info.out;
  // The repacked program equals the first one byte for byte.
  EXPECT_TRUE(read("AGAIN.EXE") == read("DISK.EXE")) << "the description and all else as first packed";
  // A --description given now replaces the description the ImageDisk file carries; it is not
  // appended to it.
  ASSERT_EQ(run("pack DISK.IMD -o OTHER.EXE --description 'Given now'").status, 0);
  info = run("info OTHER.EXE");
  EXPECT_TRUE(has(info.out, "Description:   Given now\n")) << info.out;
  EXPECT_FALSE(has(info.out, "My disk")) << "--description replaces the comment's";
  EXPECT_EQ(run("extract AGAIN.EXE -o again.img").status, 0);
  EXPECT_EQ(read("again.img"), read("disk.img"));

  // Layout options cannot be combined with an ImageDisk input, and the refusal is a usage error
  // (status 2). The same refusal for an HFE file under a .img name, in the next test, is status 1.
  Outcome layout_given = run("pack DISK.IMD -o X.EXE --skew 1");
  EXPECT_EQ(layout_given.status, 2);
  EXPECT_NE(layout_given.err.find("brings its own sector layout"), std::string::npos) << layout_given.err;
  // An unknown --format name is a usage error.
  EXPECT_EQ(run("extract DISK.EXE -o x.imd --format vhd").status, 2);
  // Neither refused command leaves an output file.
  EXPECT_FALSE(fs::exists(at("X.EXE")));

  // 2949120 bytes is the 2.88M size, which the ImageDisk kind cannot hold. `extract` refuses with
  // status 1, one line, and no output file.
  write("big.img", std::vector<uint8_t>(2949120, 0));
  ASSERT_EQ(run("pack big.img -o BIG.EXE --date '1995-06-30 12:00:00'").status, 0);
  Outcome refused = run("extract BIG.EXE -o BIG.IMD");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(lines(refused.err), 1) << refused.err;
  EXPECT_NE(refused.err.find("cannot hold the 2.88M format"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(at("BIG.IMD")));

  // Half of an ImageDisk file: `pack` must fail with one line that starts with the command and the
  // file's name.
  auto damaged = imd;
  damaged.resize(imd.size() / 2);
  write("cut.imd", damaged);
  Outcome cut = run("pack cut.imd -o CUT.EXE");
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(lines(cut.err), 1) << cut.err;
  EXPECT_NE(cut.err.find("sfxdisk pack: cut.imd: "), std::string::npos) << cut.err;
}

// An HFE file from `extract` brings the layout and description back to
// `pack`, under any name: its content tells what it is.
TEST_F(Cli, HfeFileKeepsTheLayoutUnderAnyName) {
  // The same --date on every pack lets the programs be compared byte for byte.
  const std::string date = " --date '1995-06-30 12:00:00'";
  ASSERT_EQ(run("pack disk.img -o DISK.EXE --interleave 3 --skew 1 --sector-base 65 --description 'My disk'" + date)
                .status,
            0);
  // The .HFE extension chooses the HFE kind of output, and standard output names that kind.
  Outcome extracted = run("extract DISK.EXE -o DISK.HFE");
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_TRUE(has(extracted.out, "HFE file of the diskette")) << extracted.out;
  const auto hfe = read("DISK.HFE");
  // The file starts with the 8-byte HFE signature.
  EXPECT_EQ(std::string(hfe.begin(), hfe.begin() + 8), "HXCPICFE");
  // The HFE file brings the layout and the description back, so only the date has to be given
  // again.
  ASSERT_EQ(run("pack DISK.HFE -o AGAIN.EXE" + date).status, 0);
  EXPECT_TRUE(read("AGAIN.EXE") == read("DISK.EXE")) << "layout, description and image as first packed";
  // The same bytes under a .img name: the kind is found from the content, not from the extension.
  write("disguised.img", hfe);
  ASSERT_EQ(run("pack disguised.img -o DISGUISED.EXE" + date).status, 0);
  EXPECT_TRUE(read("DISGUISED.EXE") == read("DISK.EXE")) << "the content, not the extension";
  // Under a .img name, giving a layout is refused with status 1, and the message names the file
  // and the option.
  Outcome layout_given = run("pack disguised.img -o X.EXE --skew 2");
  EXPECT_EQ(layout_given.status, 1);
  EXPECT_TRUE(has(layout_given.err, "disguised.img: --skew: an HFE file brings its own sector layout")) << layout_given.err;

  // An extension of no kind extract writes needs --format.
  Outcome unnamed = run("extract DISK.EXE -o copy.bin");
  // An unknown extension without --format is a usage error with one line, and no file is written.
  EXPECT_EQ(unnamed.status, 2);
  EXPECT_EQ(lines(unnamed.err), 1) << unnamed.err;
  EXPECT_TRUE(has(unnamed.err, "give --format")) << unnamed.err;
  EXPECT_FALSE(fs::exists(at("copy.bin")));
  // With --format the same name is accepted, and the output equals the HFE file written by
  // extension.
  ASSERT_EQ(run("extract DISK.EXE -o copy.bin --format hfe").status, 0);
  EXPECT_TRUE(read("copy.bin") == hfe);
  // The existing DISK.HFE is removed first because the default name is that same file, and an
  // existing output is refused without --force.
  fs::remove(at("DISK.HFE"));
  ASSERT_EQ(run("extract DISK.EXE --format hfe").status, 0);
  EXPECT_TRUE(read("DISK.HFE") == hfe) << "the default name takes the kind's extension";
}

// Each disk file a command cannot use gets one line naming its kind or its fault. Two corrupt HFE
// files are built from a good one, one cut in half and one with a single bit flipped. Writing to a
// .td0 name is the only usage error here, so it is the only case with status 2.
TEST_F(Cli, DiskFilesACommandCannotUseAreRefusedByName) {
  ASSERT_EQ(run("pack disk.img -o DISK.EXE").status, 0);
  ASSERT_EQ(run("extract DISK.EXE -o DISK.HFE").status, 0);
  const auto hfe = read("DISK.HFE");
  // The explicit length of 21 keeps the embedded NUL byte; constructing from a plain character
  // pointer would stop at it.
  write("old.td0", std::string("TD\0\x15 a TeleDisk image", 21));
  write("cut.hfe", std::vector<uint8_t>(hfe.begin(), hfe.begin() + static_cast<std::ptrdiff_t>(hfe.size() / 2)));
  // One flipped bit inside a sector's data, so that the file keeps its size and structure but that
  // sector fails its data check.
  auto crc = hfe;
  // A data cell of byte 300 of cylinder 0 head 0, in its first sector's data:
  // cell bytes 600 and 601 of the head, the third 256 of them in the file.
  crc[hfe[512] * 512 + 2 * 512 + 89] ^= 0x80;
  write("crc.hfe", crc);
  // Pairs each command with the text its one error line must contain.
  const struct {
    const char* command;
    const char* line;
  } cases[] = {
      {"test old.td0", "old.td0 is a TeleDisk image, which test cannot read"},
      {"pack old.td0 -o X.EXE", "old.td0: its TeleDisk header fails its check"},
      {"info DISK.HFE", "DISK.HFE is an HFE file, which info cannot read; it reads packed programs (.EXE)"},
      {"extract DISK.HFE -o x.img", "DISK.HFE is an HFE file, not a packed program"},
      {"pack cut.hfe -o X.EXE", "cut.hfe: cylinder 39: its track"},
      {"list crc.hfe", "crc.hfe: cylinder 0 head 0: sector 1 was read with a data error"},
      {"extract DISK.EXE -o x.td0", "x.td0: extract writes raw images"},
  };
  // The status is 2 only for the .td0 output, a usage error; every other case is a failure of the
  // input with status 1.
  for (const auto& c : cases) {
    const Outcome outcome = run(c.command);
    EXPECT_EQ(outcome.status, std::string(c.command).find("x.td0") != std::string::npos ? 2 : 1) << c.command;
    EXPECT_EQ(lines(outcome.err), 1) << c.command << ": " << outcome.err;
    EXPECT_TRUE(has(outcome.err, c.line)) << c.command << ": " << outcome.err;
  }
  // No refused command left an output behind.
  EXPECT_FALSE(fs::exists(at("X.EXE")));
  EXPECT_FALSE(fs::exists(at("x.img")));
}

// The picture of a diskette with an unusual layout: it renders, and each
// track's slots carry the sector numbers the program formats, in order.
TEST_F(Cli, InfoDrawsTheDiskette) {
  // Interleave 3 with sector base 65 gives sector ids 42h to 4Ah, which the map must draw on every
  // track.
  ASSERT_EQ(run("pack disk.img -o DISK.EXE --interleave 3 --sector-base 65 --date '1995-06-30 12:00:00'").status, 0);
  Outcome drawn = run("info DISK.EXE --map map.svg");
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  // The SVG has to render with rsvg-convert, so that tool must be installed, and the PNG must not
  // be empty. This shows the map is a valid picture, not only text that matches.
  ASSERT_EQ(std::system(("rsvg-convert -o '" + at("map.png").string() + "' '" + at("map.svg").string() + "'").c_str()),
            0);
  EXPECT_GT(fs::file_size(at("map.png")), 0u);

  // Interleave 3 over ids 42h to 4Ah: 1 4 7 2 5 8 3 6 9, on every track.
  const std::vector<int> layout{0x42, 0x45, 0x48, 0x43, 0x46, 0x49, 0x44, 0x47, 0x4A};
  const std::string svg = file_text(at("map.svg"));
  // Captures the cylinder, the head, the storage kind and the slots of each track group. The lazy
  // match ends at the first closing </g>, so each track's slots are taken from its own group only.
  const std::regex track(R"re(<g class="track" data-cylinder="(\d+)" data-head="(\d+)" data-storage="([a-z-]+)">(.*?)</g>)re");
  // Only text elements of class "id" count as sector numbers, whatever other attributes they
  // carry.
  const std::regex id(R"re(<text class="id"[^>]*>(\d+)</text>)re");
  std::set<std::pair<int, int>> seen;
  for (auto t = std::sregex_iterator(svg.begin(), svg.end(), track); t != std::sregex_iterator(); ++t) {
    const std::string slots = (*t)[4];
    std::vector<int> ids;
    for (auto s = std::sregex_iterator(slots.begin(), slots.end(), id); s != std::sregex_iterator(); ++s)
      ids.push_back(std::stoi((*s)[1]));
    // The slots must follow the interleave order exactly, not only hold the same ids.
    EXPECT_EQ(ids, layout) << "cylinder " << (*t)[1] << " head " << (*t)[2];
    // With no password needed, every track was read, so none is marked as unread.
    EXPECT_NE((*t)[3], "not-read");
    seen.insert({std::stoi((*t)[1]), std::stoi((*t)[2])});
  }
  // The set holds distinct cylinder and head pairs: 80 times 2 gives 160, so every track of the
  // diskette was drawn.
  EXPECT_EQ(seen.size(), 160u) << "80 cylinders, 2 heads";

  // Without the password the tracks are drawn, not read; an existing map
  // stays unless --force.
  ASSERT_EQ(run("pack disk.img -o LOCKED.EXE --password-file pw.txt").status, 0);
  // Without --force an existing map is kept: status 1, one line, and the SVG byte for byte as
  // before.
  Outcome kept = run("info LOCKED.EXE --map map.svg");
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(lines(kept.err), 1) << kept.err;
  EXPECT_EQ(file_text(at("map.svg")), svg);
  ASSERT_EQ(run("info LOCKED.EXE --map map.svg --force").status, 0);
  // With --force the map is rewritten, and the protected tracks are drawn with the "not-read"
  // storage.
  EXPECT_TRUE(has(file_text(at("map.svg")), "data-storage=\"not-read\""));
  // One map for two programs, or a map on standard output, is a usage error.
  EXPECT_EQ(run("info DISK.EXE LOCKED.EXE --map two.svg").status, 2);
  EXPECT_EQ(run("info DISK.EXE --map -").status, 2);
}

// The faults of a command line tried against everything it should refuse:
// each ends with its status and one line on standard error, and leaves the
// folder exactly as it was unless the row names what it creates.
TEST_F(Cli, EveryFaultGivesItsStatusAndOneLine) {
  // Builds inputs damaged in chosen places, special files and oversized files, then runs every
  // faulty command line against them. Each row must end with its status, exactly one line on
  // standard error, and a folder unchanged apart from the files the row names.
  ASSERT_EQ(run("pack disk.img -o DISK.EXE --date '1995-06-30 12:00:00' --description 'Line one'").status, 0);
  const auto exe = read("DISK.EXE");
  Outcome json = run("info DISK.EXE --json");
  // The payload offset is read from the JSON. 18 is the length of the key, its quotes, the colon
  // and the space, and `stoul` stops at the comma after the number.
  const size_t stub_end = static_cast<size_t>(std::stoul(json.out.substr(json.out.find("\"payload_offset\": ") + 18)));
  // Flips the chosen bits in a copy, so that the program read at the start stays intact for every
  // other damaged file.
  auto damaged = [&](size_t offset, uint8_t change) {
    auto bytes = exe;
    bytes[offset] ^= change;
    return bytes;
  };
  write("notmz.exe", std::string("just text, not a program\n"));
  // The program part alone, with nothing after it.
  write("stub.exe", std::vector<uint8_t>(exe.begin(), exe.begin() + static_cast<long>(stub_end)));
  // One bit flipped inside the payload header, which must then fail its check.
  write("badcrc.exe", damaged(stub_end + 5, 1));
  // Only 20 bytes of the payload, so the file ends inside its header.
  write("short.exe", std::vector<uint8_t>(exe.begin(), exe.begin() + static_cast<long>(stub_end + 20)));
  // The last 1000 bytes are dropped, so the file is cut off.
  write("truncated.exe", std::vector<uint8_t>(exe.begin(), exe.end() - 1000));
  write("baddesc.exe", damaged(stub_end + 33 + 2, 0x10));
  // A bit flipped 5000 bytes before the end, inside the stored tracks: the header still passes its
  // check, but a track fails.
  write("badtrack.exe", damaged(exe.size() - 5000, 0x40));
  write("odd.img", std::vector<uint8_t>(1000, 0));
  // Takes the name `run` chooses for the first diskette, so that run must refuse to replace it.
  write("DISK-1.img", std::string("an earlier diskette\n"));
  write("wrong.txt", std::string("hunter3\n"));
  // A password line of 300 bytes, above the 256-byte limit.
  write("long.txt", std::string(300, 'x') + "\n");
  write("sparse.img", std::string());
  // A sparse file of 2'000'000'000 bytes that takes almost no disk space; `snapshot` compares only
  // its size.
  ASSERT_EQ(truncate(at("sparse.img").c_str(), 2'000'000'000), 0);
  write("empty.img", std::string());
  write("big.imd", std::string("IMD 1.18: 01/01/2000 00:00:00\r\n\x1A"));
  // 3 << 20 is 3145728 bytes, above the 3014656 bytes the size limit message names for an
  // ImageDisk file.
  ASSERT_EQ(truncate(at("big.imd").c_str(), 3 << 20), 0);
  write("big.exe", std::string("MZ"));
  // 8 << 20 is 8388608 bytes, behind a valid signature, so that only its size can refuse it.
  ASSERT_EQ(truncate(at("big.exe").c_str(), 8 << 20), 0);
  fs::create_directory(at("dir"));
  // link.img points at the real image. link-1.img points at a name that does not exist, like
  // dangling.img.
  fs::create_symlink("disk.img", at("link.img"));
  fs::create_symlink("nowhere.img", at("dangling.img"));
  fs::create_symlink("back.img", at("link-1.img"));
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
  // Creating device nodes needs root, so the rows that write to them run only as root.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(mknod(at("node").c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
    ASSERT_EQ(mknod(at("drive").c_str(), S_IFBLK | 0644, makedev(7, 200)), 0);
  }

  // The defaults let most rows give only the arguments, the status and the message. `creates`
  // lists the files a row is allowed to leave, and `needs_root` marks the rows that use the device
  // nodes.
  struct Case {
    const char* args;
    int status;
    const char* message_part;  // of the one line on standard error
    const char* input = "";
    const char* setup = "";
    std::vector<std::string> creates = {};
    bool needs_root = false;
  };
  // Grouped by the behaviour checked. Rows for `run` give "\nN" as keys: Enter at the insert
  // prompt, then N when asked for another copy.
  const Case cases[] = {
      // Outputs: only a new name or a regular file, never an input, all or nothing.
      {"extract DISK.EXE -o node --force", 1, "node is a character device", "", "", {}, true},
      {"extract DISK.EXE -o drive --force", 1, "drive is a block device: real drives are not written by this command",
       "", "", {}, true},
      {"run DISK.EXE --output node", 1, "node is a character device", "\nN", "", {}, true},
      {"extract DISK.EXE -o link.img --force", 1, "link.img is a symbolic link"},
      {"extract DISK.EXE -o dangling.img", 1, "dangling.img is a symbolic link"},
      {"extract DISK.EXE -o fifo --force", 1, "fifo is a FIFO"},
      {"extract DISK.EXE -o dir --force", 1, "dir is a directory"},
      {"extract DISK.EXE -o nodir/x.img", 1, "cannot write nodir/x.img"},
      {"extract DISK.EXE -o full.img", 1, "cannot write full.img: File too large", "", "ulimit -f 64;"},
      {"pack disk.img -o disk.img --force", 1, "disk.img is an input of this command"},
      {"pack disk.img -o pw.txt --force --password-file pw.txt", 1, "pw.txt is an input of this command"},
      {"pack disk.img -o DISK.EXE", 1, "DISK.EXE exists already; use --force to replace it"},
      {"run DISK.EXE", 1, "DISK-1.img exists already; use --force to replace it", "\nN"},
      {"run DISK.EXE --output DISK.EXE --force", 1, "DISK.EXE is an input of this command", "\nN"},
      {"run DISK.EXE --output link-{n}.img", 1, "link-1.img is a symbolic link", "\nN"},
      {"run DISK.EXE --output full-{n}.img", 1, "diskette 1 cannot be saved: cannot write full-1.img: File too large",
       "\nN", "ulimit -f 64;"},
      // Crashes.
      {"run DISK.EXE --dos-version 2147483648.0", 2, "--dos-version takes a version X.YY"},
      // Inputs are read with a bound.
      {"pack /dev/zero -o x.EXE", 1, "/dev/zero is larger than a diskette image can be (2949120 bytes)"},
      {"pack sparse.img -o x.EXE", 1, "sparse.img is larger than a diskette image can be"},
      {"pack - -o x.EXE </dev/zero", 1, "standard input is larger than a diskette image can be"},
      {"pack disk.img -o x.EXE --stub /dev/zero", 1, "/dev/zero is larger than a DOS program can be"},
      {"pack disk.img -o x.EXE --description-file /dev/zero", 1, "/dev/zero is larger than a description file can be"},
      {"pack disk.img -o x.EXE --password-file /dev/zero", 1, "the first line of the password file /dev/zero is longer"},
      {"pack disk.img -o x.EXE --password-file long.txt", 1, "is longer than 256 bytes"},
      {"info /dev/zero", 1, "/dev/zero: not a DOS program (no MZ signature)"},
      {"test /dev/zero", 1, "/dev/zero: not a DOS program (no MZ signature)"},
      {"info big.exe", 1, "big.exe is larger than a packed diskette image can be"},
      {"list /dev/zero", 1, "/dev/zero is larger than a diskette image can be (2949120 bytes)"},
      {"extract /dev/zero --files out", 1, "/dev/zero is larger than a diskette image can be (2949120 bytes)"},
      {"list big.imd", 1, "big.imd is larger than an ImageDisk file of a diskette can be (3014656 bytes)"},
      {"list big.exe", 1, "big.exe is larger than a packed diskette image can be"},
      // An empty input is refused alike by every command.
      {"list empty.img", 1, "empty.img is empty"},
      {"list -", 1, "standard input is empty"},
      {"extract empty.img --files out", 1, "empty.img is empty"},
      {"info empty.img", 1, "empty.img is empty"},
      {"pack empty.img -o x.EXE", 1, "empty.img is empty"},
      // Statuses that tell the truth.
      {"test baddesc.exe", 1, "baddesc.exe: damaged image: the description fails its check"},
      {"info baddesc.exe", 1, "baddesc.exe: damaged image: the description fails its check"},
      {"info truncated.exe", 1, "truncated.exe: damaged image: the file is cut off at byte"},
      {"run badtrack.exe", 1, "diskette 1 is incomplete (the copy stopped at cylinder", "\nN", "",
       {"badtrack-1-incomplete.img"}},
      {"info missing.exe", 1, "cannot read missing.exe"},
      {"info notmz.exe", 1, "not a DOS program"},
      {"info stub.exe", 1, "nothing follows"},
      {"info badcrc.exe", 1, "header fails its check"},
      {"info short.exe", 1, "ends inside its header"},
      {"test truncated.exe", 1, "damaged image"},
      {"test badtrack.exe", 1, "cylinder"},
      {"extract badtrack.exe -o out.img", 1, "cylinder"},
      {"pack odd.img -o odd.exe", 1, "odd.img holds 1000 bytes, which is no standard diskette size"},
      // Strict values.
      {"pack disk.img -o x.EXE --date 2000-02-30", 2, "--date takes \"YYYY-MM-DD HH:MM:SS\", not \"2000-02-30\""},
      {"pack disk.img -o x.EXE --date '2000-02-30 00:00:00'", 2, "there is no 2000-02-30"},
      {"pack disk.img -o x.EXE --date '2100-02-29 00:00:00'", 2, "there is no 2100-02-29"},
      {"pack disk.img -o x.EXE --date '+2000-1-1 1:2:3'", 2, "--date takes \"YYYY-MM-DD HH:MM:SS\""},
      {"pack disk.img -o x.EXE --date -0", 2, "--date takes"},
      {"pack disk.img -o x.EXE --date '2000-01-01 12:00:01'", 2, "an even second"},
      {"pack disk.img -o x.EXE --date '2000-01-01 24:00:00'", 2, "--date takes a time"},
      {"pack disk.img -o x.EXE --date '1979-12-31 00:00:00'", 2, "a year from 1980 to 2107"},
      {"pack disk.img -o x.EXE --interleave 256", 2, "--interleave takes 0 to 255"},
      {"pack disk.img -o x.EXE --interleave 99999999999999999999", 2, "--interleave takes 0 to 255"},
      {"pack disk.img -o x.EXE --skew 1x", 2, "--skew takes -128 to 127"},
      {"pack disk.img -o x.EXE --interleave 11", 1,
       "the DOS program would refuse it: its interleave is above the track's 9 sectors + 1"},
      {"pack disk.img -o x.EXE --password-file dir", 1, "dir is a directory"},
      {"pack disk.img -o x.EXE --password-file missing.txt", 1, "cannot read missing.txt"},
      {"pack disk.img -o x.EXE --stub notmz.exe", 1, "not an MZ program"},
      {"run DISK.EXE --drive C:1.44M", 2, "--drive cannot change C:"},
      {"run DISK.EXE --drive A:1.3M", 2, "--drive takes LETTER:TYPE"},
      {"run DISK.EXE --drive G:1.44M", 2, "G: lies beyond the last drive"},
      {"run DISK.EXE --lastdrive 1", 2, "--lastdrive takes one letter from C to Z"},
      {"run dir", 1, "dir is a directory"},
      {"run DISK.EXE --output 'a{n}b{n}.img'", 0, "diskette 1 saved as a1b1.img", "\nN", "", {"a1b1.img"}},
      // Usage.
      {"pack disk.img --descripton x", 2, "sfxdisk pack: unknown option --descripton (did you mean --description?)"},
      {"pakc disk.img", 2, "sfxdisk: unknown command \"pakc\" (did you mean pack?)"},
      {"", 2, "a command is needed: pack, info, test, extract, list, run or scan"},
      {"pack", 2, "sfxdisk pack: IMAGE is required"},
      {"pack disk.img --date", 2, "--date needs a value"},
      {"info DISK.EXE --no-such-flag", 2, "unknown option --no-such-flag"},
      {"pack disk.img -o X.EXE --password --password-file pw.txt", 2, "--password excludes --password-file"},
      {"pack disk.img odd.img -o X.EXE", 2, "-o names one output, but 2 images are given"},
      {"test - --password-file -", 2, "standard input (-) can be read only once"},
      {"--version extra", 2, "sfxdisk: --version takes no arguments"},
      {"pack disk.img -o x.EXE --encoding cp437", 2, "--encoding tells the encoding of --description-file"},
      {"extract DISK.EXE --files out --format imd", 2, "--files without -o writes no image"},
      // Empty values name nothing; an empty description line is a line.
      {"extract DISK.EXE --files ''", 2, "sfxdisk extract: --files is given an empty value"},
      {"extract DISK.EXE -o ''", 2, "-o/--output is given an empty value"},
      {"extract DISK.EXE --output=", 2, "--output needs a value"},
      {"extract DISK.EXE --format ''", 2, "--format is given an empty value"},
      {"pack disk.img -o ''", 2, "-o/--output is given an empty value"},
      {"pack disk.img -o x.EXE --date ''", 2, "--date is given an empty value"},
      {"pack disk.img -o x.EXE --password-file ''", 2, "--password-file is given an empty value"},
      {"run DISK.EXE --output ''", 2, "--output is given an empty value"},
      {"info ''", 2, "sfxdisk info: an empty FILE names no file"},
      {"pack disk.img -o x.EXE --description '' --stub notmz.exe", 1, "not an MZ program"},
      // Words that look like options are options.
      {"pack -9 disk.img", 2, "sfxdisk pack: unknown option -9"},
      {"test -1 DISK.EXE", 2, "sfxdisk test: unknown option -1"},
      {"extract DISK.EXE -c", 2, "unknown option -c (did you mean -o -?)"},
      {"pack disk.img --stdout", 2, "unknown option --stdout (did you mean -o -?)"},
      {"info -- -9", 1, "cannot read -9"},
      // The input is read before its default output is looked at.
      {"extract disk.img", 1, "disk.img: not a DOS program"},
      // Passwords: never on the command line, asked only on a terminal.
      {"pack disk.img -o x.EXE --password Hunter2", 2,
       "passwords are never taken on the command line (they would show in the list of processes)"},
      {"pack disk.img -o x.EXE --password", 1, "there is no terminal to ask it on: give --password-file"},
  };
  // Each row runs against the same folder. Files a row creates are checked and then removed, so
  // the next row starts from the same state.
  for (const Case& c : cases) {
    if (c.needs_root && !root) continue;
    // The snapshot is taken fresh for every row, so a fault in one row is reported against that
    // row and not carried into the next.
    const auto before = snapshot();
    const Outcome r = run(c.args, c.input, c.setup);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
    EXPECT_EQ(lines(r.err), 1) << c.args << ": " << r.err;
    EXPECT_TRUE(has(r.err, c.message_part)) << c.args << ": " << r.err;
    // No message may repeat the password from pw.txt.
    EXPECT_FALSE(has(r.err, "Hunter2")) << c.args << ": a password is never repeated";
    auto after = snapshot();
    // A listed file must exist. It is then dropped from the snapshot and from the disk, so that
    // the comparison below covers everything else.
    for (const std::string& made : c.creates) {
      EXPECT_TRUE(after.count(made)) << c.args << " makes " << made;
      after.erase(made);
      fs::remove(at(made));
    }
    EXPECT_EQ(after, before) << c.args << " left the folder changed";
  }
  // The row that refused to replace DISK.EXE left the file as it was.
  EXPECT_EQ(read("DISK.EXE"), exe) << "an existing file is kept without --force";
  if (root) {
    // The refused writes to the device node left it a character device.
    EXPECT_TRUE(fs::is_character_file(at("node")));
  }
  // --force replaces an existing regular output, showing that the refusals above were not caused
  // by the file itself.
  EXPECT_EQ(run("pack disk.img -o DISK.EXE --force --description changed").status, 0);
}

// A wrong password and a missing one both end with status 1. `extract` writes no file, and `info`
// alone works without a password.
TEST_F(Cli, ProtectedImageNeedsTheRightPassword) {
  ASSERT_EQ(run("pack disk.img -o P.EXE --password-file pw.txt").status, 0);
  // The password differs from the one in pw.txt only in its last character.
  write("wrong.txt", std::string("hunter3\n"));
  struct Case {
    const char* args;
    const char* message_part;
  };
  const Case cases[] = {
      {"test P.EXE --password-file wrong.txt", "P.EXE: wrong password"},
      {"info P.EXE --password-file wrong.txt", "P.EXE: wrong password"},
      {"extract P.EXE -o out.img --password-file wrong.txt", "P.EXE: wrong password"},
      {"extract P.EXE -o out.img", "password is needed"},
  };
  // Every case must fail with status 1 and name the fault.
  for (const Case& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_TRUE(has(r.err, c.message_part)) << c.args << ": " << r.err;
  }
  // The refused `extract` commands left no partial output.
  EXPECT_FALSE(fs::exists(at("out.img")));
  EXPECT_EQ(run("info P.EXE").status, 0) << "info needs no password";
}

// `info` names the program in front of the payload, and `run` executes that
// program: this project's writes the image, a damaged one is stopped.
TEST_F(Cli, InfoNamesTheProgramThatRunExecutes) {
  // The Enter starts the copy at the insert prompt and N declines another copy. The diskette the
  // program writes must equal the image that was packed.
  ASSERT_EQ(run("pack disk.img -o DISK.EXE").status, 0);
  Outcome info = run("info DISK.EXE");
  EXPECT_NE(info.out.find("Program:       this project's DOS program, version "), std::string::npos) << info.out;
  Outcome played = run("run DISK.EXE", "\nN");
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(read("DISK-1.img"), read("disk.img"));

  std::vector<uint8_t> zeroed = read("DISK.EXE");
  // The bytes before offset 32 are kept and everything from there to the end of the load image is
  // zeroed, so `info` no longer recognises the program.
  std::fill(zeroed.begin() + 32, zeroed.begin() + mz_image_end(zeroed.data()), 0);  // the whole load image
  write("ZEROED.EXE", zeroed);
  info = run("info ZEROED.EXE");
  EXPECT_NE(info.out.find("Program:       another program, "), std::string::npos) << info.out;
  // The zeroed program faults in the emulator. `run` reports where it stopped, with status 1, and
  // saves no diskette.
  played = run("run ZEROED.EXE", "\nN");
  EXPECT_EQ(played.status, 1);
  EXPECT_NE(played.err.find("sfxdisk run: the program stopped at "), std::string::npos) << played.err;
  EXPECT_FALSE(fs::exists(at("ZEROED-1.img")));
}

// Help for the top level and for each command must show the usage line, and none of the labels the
// parser would add, nor the path of the tool.
TEST_F(Cli, HelpShowsValuesWithoutParserLabels) {
  for (const char* command : {"", "pack ", "info ", "test ", "extract ", "run "}) {
    const Outcome help = run(std::string(command) + "--help");
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_TRUE(has(help.out, "Usage: sfxdisk " + std::string(command))) << help.out;
    // "[0 - " is the start of a range label, and SFX_TOOL_PATH must not leak into the usage line.
    for (const char* label : {"TEXT", "INT", "REQUIRED", "Excludes", "[0 - ", SFX_TOOL_PATH})
      EXPECT_FALSE(has(help.out, label)) << command << "--help shows " << label << ":\n" << help.out;
  }
  // The help for `run` lists every drive type --drive accepts.
  const Outcome run_help = run("run --help");
  EXPECT_TRUE(has(run_help.out, "--drive LETTER:TYPE ..."));
  EXPECT_TRUE(has(run_help.out, "360K, 1.2M, 720K, 1.44M, 2.88M, 2.88M/7"));
  const Outcome version = run("--version");
  EXPECT_EQ(version.status, 0);
  // `rfind` from position 0 succeeds only at the start, so the version line must begin with
  // "sfxdisk ".
  EXPECT_EQ(version.out.rfind("sfxdisk ", 0), 0u) << version.out;
}

// The bash completion offers every option that a command's help shows.
TEST_F(Cli, CompletionKnowsEveryOption) {
  // The completion script is read from the source tree; if it is missing, the search below fails
  // with ASSERT for the first command.
  std::ifstream file(SFX_SOURCE_DIR "/scripts/sfxdisk-completion.bash");
  const std::string completion((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (const char* command : {"pack", "info", "test", "extract", "list", "run"}) {
    // Finds the case branch of the command, written as `pack) options="...`, in the completion
    // script.
    const size_t from = completion.find(std::string(command) + ") options=\"");
    ASSERT_NE(from, std::string::npos) << command;
    const size_t quote = completion.find('"', from) + 1;
    // Takes the text between the quotes and splits it on white space into the set of offered
    // words.
    std::istringstream words(completion.substr(quote, completion.find('"', quote) - quote));
    const std::set<std::string> offered{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    const std::string help = run(std::string(command) + " --help").out;
    // Each help line whose text starts with a dash after two spaces begins an option. At position
    // +3 the names start and run to the first space, comma-separated: "-o,--output FILE" gives
    // "-o" and "--output".
    for (size_t at = help.find("\n  -"); at != std::string::npos; at = help.find("\n  -", at + 1)) {
      std::istringstream names(help.substr(at + 3, help.find(' ', at + 3) - at - 3));
      for (std::string name; std::getline(names, name, ',');) EXPECT_TRUE(offered.count(name)) << command << " " << name;
    }
  }
}

// Several files per call, default names, standard streams, quiet and verbose.
TEST_F(Cli, HabitsOfCommandLineTools) {
  // A second image of 368640 bytes, the 360K size, from another seed.
  write("second.img", sample_image(368640, 5));
  // Without -o each image gets a default name that follows the lower-case .img extension: disk.exe
  // and second.exe. One line is reported per file.
  Outcome packed = run("pack disk.img second.img --date '2000-02-29 23:59:58'");
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(lines(packed.out), 2);
  ASSERT_TRUE(fs::exists(at("disk.exe")) && fs::exists(at("second.exe")));
  write("bad.EXE", std::string("not a program"));

  // A failing file does not stop the others: two report lines on standard output, one error line,
  // and status 1.
  Outcome tested = run("test disk.exe bad.EXE second.exe");
  EXPECT_EQ(tested.status, 1) << "one file failed";
  EXPECT_EQ(lines(tested.out), 2) << tested.out;
  EXPECT_EQ(lines(tested.err), 1) << tested.err;
  EXPECT_TRUE(has(tested.err, "bad.EXE: not a DOS program"));
  // With -q a successful test prints nothing at all.
  EXPECT_EQ(run("test -q disk.exe second.exe").out, "");
  const Outcome listed = run("test -v second.exe");
  EXPECT_TRUE(has(listed.out, "second.exe:  cylinder  0 head 0: ")) << listed.out;
  EXPECT_TRUE(has(listed.out, "second.exe: all ")) << "and the result at the end";

  // Every file has its place in the JSON, in order, the refused ones too.
  Outcome json = run("info --json disk.exe missing.EXE second.exe");
  EXPECT_EQ(json.status, 1);
  // With several files the output is one JSON array, in the order the files were given, holding an
  // entry for the refused file too.
  const auto all = nlohmann::json::parse(json.out);
  ASSERT_EQ(all.size(), 3u) << json.out;
  EXPECT_EQ(all[0]["file"], "disk.exe");
  EXPECT_EQ(all[0]["date"], "2000-02-29T23:59:58");
  // The error entry is the line from standard error without its 14-character "sfxdisk info: "
  // prefix and without the final newline, hence size minus 15.
  EXPECT_EQ(all[1], (nlohmann::json{{"file", "missing.EXE"},
                                    {"error", json.err.substr(14, json.err.size() - 15)}}))
      << "the line on standard error: " << json.err;
  EXPECT_EQ(all[2]["file"], "second.exe");
  // With a single file the output is the object itself, not an array of one.
  EXPECT_EQ(nlohmann::json::parse(run("info --json missing.EXE").out), all[1]) << "one file: the object alone";

  // The images are removed so that `extract` can write to its default names without hitting
  // existing files. The results are compared with images rebuilt from the same seeds.
  fs::remove(at("disk.img"));
  fs::remove(at("second.img"));
  Outcome extracted = run("extract disk.exe second.exe -q");
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(extracted.out, "");
  EXPECT_EQ(read("disk.img"), sample_image(737280, 3));
  EXPECT_EQ(read("second.img"), sample_image(368640, 5));

  // Standard streams: the image in, the program out, the report on stderr.
  Outcome piped = run("pack - --date '2000-01-01 00:00:00' > piped.EXE", std::string(737280, 'p'));
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(has(piped.err, "standard output: 720K image"));
  // An empty standard input cannot be extracted.
  Outcome back = run("extract - -o -", std::string());
  EXPECT_EQ(back.status, 1);
  // With -q, standard output carries only the image, so it can be compared directly.
  back = run("extract piped.EXE -o - -q");
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, std::string(737280, 'p'));
  // `script` gives the command a terminal: binary data is never written there.
  if (std::system("command -v script >/dev/null") == 0) {
    // Standard output here is the terminal `script` makes, so `extract -o -` must refuse with
    // status 1 rather than write binary data to it.
    const std::string tty_out = (io / "tty").string();
    const std::string cmd = "cd '" + dir.string() + "' && script -qec '" SFX_TOOL_PATH " extract piped.EXE -o -' /dev/null >'" +
                            tty_out + "' 2>&1";
    const int raw = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    EXPECT_TRUE(has(file_text(tty_out), "standard output is a terminal")) << file_text(tty_out);
  }
  const std::vector<uint8_t> piped_exe = read("piped.EXE");
  // A packed program can also be read by `info` from standard input.
  EXPECT_EQ(run("info - -v", std::string(piped_exe.begin(), piped_exe.end())).status, 0);
}

// Default names take the case of the input's extension, and never make a
// second file whose name differs from one there only in case.
TEST_F(Cli, DefaultNamesFollowTheCaseOfTheInput) {
  // Two inputs of the same kind, one with an upper-case extension and one with a lower-case one.
  fs::copy_file(at("disk.img"), at("UPPER.IMG"));
  fs::rename(at("disk.img"), at("lower.img"));
  struct Case {
    const char* args;
    const char* made;
  };
  // `pack` gives .EXE or .exe to match the input's extension.
  const Case packs[] = {{"pack UPPER.IMG", "UPPER.EXE"}, {"pack lower.img", "lower.exe"}};
  // `extract` takes the case from its .EXE or .exe input, for both the raw and the ImageDisk kind.
  // -f replaces the existing UPPER.IMG.
  const Case extracts[] = {{"extract UPPER.EXE", "UPPER.IMG"},
                           {"extract UPPER.EXE --format imd", "UPPER.IMD"},
                           {"extract lower.exe", "lower.img"},
                           {"extract lower.exe --format imd", "lower.imd"},
                           {"extract UPPER.EXE -f", "UPPER.IMG"}};
  for (const Case& c : packs) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_TRUE(fs::exists(at(c.made))) << c.args;
  }
  // The inputs are removed so that the default names `extract` chooses are free.
  fs::remove(at("UPPER.IMG"));
  fs::remove(at("lower.img"));
  for (const Case& c : extracts) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_TRUE(fs::exists(at(c.made))) << c.args;
  }

  // upper.imd is renamed from lower.imd, so that UPPER.IMD would differ from an existing file only
  // in case, and the default name must be refused.
  fs::remove(at("UPPER.IMD"));
  fs::rename(at("lower.imd"), at("upper.imd"));
  const Outcome clash = run("extract UPPER.EXE --format imd");
  EXPECT_EQ(clash.status, 1);
  // The whole of standard error is compared here: one exact line, ending with a newline.
  EXPECT_EQ(clash.err, "sfxdisk extract: UPPER.IMD would stand beside upper.imd, a name differing only in case; give "
                       "-o to name the output\n");
  EXPECT_FALSE(fs::exists(at("UPPER.IMD")));
  // A name given with -o is written even beside a name that differs only in case.
  EXPECT_EQ(run("extract UPPER.EXE --format imd -o UPPER.IMD").status, 0) << "a name given is the user's choice";
  // The same case rule holds for `pack`: lower.exe would clash with LOWER.EXE.
  fs::rename(at("lower.exe"), at("LOWER.EXE"));
  const Outcome pack_clash = run("pack lower.img");
  EXPECT_EQ(pack_clash.status, 1);
  EXPECT_TRUE(has(pack_clash.err, "lower.exe would stand beside LOWER.EXE")) << pack_clash.err;
  EXPECT_FALSE(fs::exists(at("lower.exe")));
}

// Without --password-file the password is asked on the terminal, whatever
// standard input is; with no terminal, one line says so.
TEST_F(Cli, PasswordsAreAskedOnTheTerminal) {
  // `script` provides the terminal; without it the test is skipped.
  if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script(1) to make a terminal";
  const std::string screen = (io / "screen").string();
  // Types each answer once its prompt shows, as a user would.
  auto on_terminal = [&](const std::string& args, const std::vector<std::pair<std::string, std::string>>& answers) {
    std::string typing = "(";
    for (const auto& [prompt, answer] : answers)
      typing += "for i in $(seq 2400); do grep -q '" + prompt + "' '" + screen +
                "' 2>/dev/null && break; sleep 0.05; done; printf '" + answer + "\\n'; ";
    const std::string cmd = "cd '" + dir.string() + "' && " + typing + ") | script -qec '" SFX_TOOL_PATH " " +
                            args + "' /dev/null >'" + screen + "'";
    const int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  // Inside the terminal, standard input is redirected from disk.img, so the image is read from
  // standard input while the password and its confirmation come from the terminal.
  EXPECT_EQ(on_terminal("pack - -o P.EXE --password <disk.img", {{"Password for the image: ", "Hunter2"},
                                                                  {"Type it again: ", "Hunter2"}}),
            0)
      << "standard input is read for the image, the password on the terminal: " << file_text(screen);
  // The screen must not show the password, because it was typed without echo.
  EXPECT_FALSE(has(file_text(screen), "Hunter2")) << "typed without echo: " << file_text(screen);
  EXPECT_EQ(run("test P.EXE --password-file pw.txt").status, 0);
  // `extract` reads the program from standard input, still asks for the password on the terminal,
  // and writes an image equal to the original.
  EXPECT_EQ(on_terminal("extract - -o back.img <P.EXE", {{"Password: ", "Hunter2"}}), 0) << file_text(screen);
  EXPECT_EQ(read("back.img"), read("disk.img"));
  // A wrong answer ends with status 1 and a message on the screen, even though standard input is
  // /dev/null.
  EXPECT_EQ(on_terminal("test P.EXE </dev/null", {{"Password for P.EXE: ", "hunter3"}}), 1) << file_text(screen);
  EXPECT_TRUE(has(file_text(screen), "P.EXE: wrong password")) << file_text(screen);

  // `run` gives the command no controlling terminal, so without --password-file each of these
  // commands must stop with one line that tells the user to give the file.
  for (const char* args : {"test P.EXE", "extract P.EXE -o out.img", "list P.EXE"}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_TRUE(has(r.err, "a password is needed, but there is no terminal to ask it on: give --password-file FILE"))
        << args << ": " << r.err;
  }
}

// A child sfxdisk whose standard input stays open for keys sent later; its
// standard error goes to `err_file`, its screen to `err_file`.out.
class Child {
 public:
  // The pipe's read end becomes the child's standard input, so keys can be typed while the child
  // runs. The child closes its copy of the write end so that `end_input` in the parent gives it
  // end of file. A failed chdir or execv exits with 127.
  Child(const fs::path& dir, const fs::path& err_file, const std::vector<std::string>& args) {
    int keys[2];
    EXPECT_EQ(pipe(keys), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(keys[0], STDIN_FILENO);
      const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int out = ::open((err_file.string() + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, STDERR_FILENO);
      dup2(out, STDOUT_FILENO);
      close(keys[1]);
      if (chdir(dir.c_str()) != 0) _exit(127);
      std::vector<char*> argv = {const_cast<char*>(SFX_TOOL_PATH)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(SFX_TOOL_PATH, argv.data());
      _exit(127);
    }
    // The parent keeps only the write end, which is held in `keys_`.
    close(keys[0]);
    keys_ = keys[1];
  }
  // Closes the key pipe, then kills and reaps a child that was never waited for, so no process
  // outlives the test even after a failed ASSERT.
  ~Child() {
    if (keys_ >= 0) close(keys_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      wait();
    }
  }
  // Expects a single write to pass every byte to the pipe.
  void type(const std::string& keys) { EXPECT_EQ(::write(keys_, keys.data(), keys.size()), ssize_t(keys.size())); }
  // Closing the write end gives the child end of file on standard input; -1 stops the destructor
  // from closing it again.
  void end_input() {
    close(keys_);
    keys_ = -1;
  }
  void signal(int number) { kill(pid_, number); }
  // Reaps the child without blocking and remembers that it did, so a later `wait` does not call
  // waitpid again.
  bool ended() {
    if (!waited_ && waitpid(pid_, &status_, WNOHANG) == pid_) waited_ = true;
    return waited_;
  }
  // The exit status, or 128 + the signal that ended the child.
  int wait() {
    // Blocks until the child ends, unless it was already reaped.
    if (!waited_) waitpid(pid_, &status_, 0);
    waited_ = true;
    return WIFSIGNALED(status_) ? 128 + WTERMSIG(status_) : WEXITSTATUS(status_);
  }

 private:
  pid_t pid_ = -1;
  int keys_ = -1;
  int status_ = 0;
  bool waited_ = false;
};

// Waits until `path` (the child's standard error or output) holds `part`;
// false when the child ends without it. The bound only stops a hang.
bool wait_for_text(Child& child, const fs::path& path, const std::string& part) {
  // The five-minute bound only stops a hang; a normal wait ends long before it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (std::chrono::steady_clock::now() < give_up) {
    // Whether the child has ended is checked before the file is read. If the child writes the text
    // and exits in between, the text is still found; the other order could return false even
    // though the text was written.
    const bool ended = child.ended();
    if (has(file_text(path), part)) return true;
    if (ended) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Works on a 2.88M image of 2949120 bytes, packed once in SetUp with a fixed date. The default
// files are removed so that only BIG.EXE and big.img remain, and `names` can tell whether anything
// else was left behind.
class Interrupt : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    fs::remove(at("disk.img"));
    fs::remove(at("pw.txt"));
    image = sample_image(2949120, 7);
    write("big.img", image);
    ASSERT_EQ(run("pack big.img -o BIG.EXE --date '2000-01-01 00:00:00'").status, 0);
    exe = read("BIG.EXE");
  }
  // Only the names of the entries, since these tests check what is left behind, not the content.
  std::set<std::string> names() const {
    std::set<std::string> all;
    for (const auto& entry : fs::directory_iterator(dir)) all.insert(entry.path().filename().string());
    return all;
  }
  std::vector<uint8_t> image, exe;
};

// SIGINT at several moments of the work: the output is there complete, or
// it is not there at all, and no temporary file is left.
TEST_F(Interrupt, SignalsLeaveNoFileBehind) {
  // For each command, signals are sent after a series of delays, from at once to near the end of
  // the work. Whatever the moment, the output must either be complete or absent, with nothing else
  // left.
  struct Case {
    std::vector<std::string> args;
    std::string keys;
    std::string output;
    std::vector<int> delays_ms;
  } cases[] = {
      {{"pack", "big.img", "-o", "OUT.EXE", "--date", "2000-01-01 00:00:00"}, "", "OUT.EXE", {0, 5, 50, 200, 500, 900}},
      {{"extract", "BIG.EXE", "-o", "out.img"}, "", "out.img", {0, 2, 10, 30, 60, 120}},
      {{"run", "BIG.EXE"}, "\nN", "BIG-1.img", {0, 10, 30, 60, 100, 200}},
  };
  for (const Case& c : cases) {
    // A pack output must equal the program packed in SetUp with the same date; the other outputs
    // must equal the image.
    const std::vector<uint8_t>& expected = c.output == "OUT.EXE" ? exe : image;
    for (size_t d = 0; d < c.delays_ms.size(); ++d) {
      const int delay = c.delays_ms[d];
      // Even-numbered delays send SIGINT and odd-numbered ones SIGTERM, so both signals are tried
      // on each command.
      const int signal = d % 2 == 0 ? SIGINT : SIGTERM;
      {
        Child child(dir, io / "err", c.args);
        child.type(c.keys);
        child.end_input();
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        child.signal(signal);
        const int status = child.wait();
        // Either the work finished before the signal arrived, or the child ended by that signal.
        EXPECT_TRUE(status == 0 || status == 128 + signal) << c.args[0] << " " << delay << " ms: " << status;
        std::set<std::string> left = names();
        // A present output must be whole. It is removed so that the next delay starts again from
        // the two inputs.
        if (left.count(c.output)) {
          EXPECT_TRUE(read(c.output) == expected) << c.args[0] << " " << delay << " ms: an output that is not whole";
          fs::remove(at(c.output));
          left.erase(c.output);
        }
        EXPECT_EQ(left, (std::set<std::string>{"BIG.EXE", "big.img"})) << c.args[0] << " " << delay << " ms";
      }
    }
  }
}

// Ctrl-C, as a signal or as the key a raw terminal passes on, ends a run at
// once with a line naming the complete diskettes.
TEST_F(Interrupt, RunEndsAtOnceAndNamesTheCompleteDiskettes) {
  // Each case waits for a point of the run, then interrupts it with a signal or with the Ctrl-C
  // byte typed as a key. The exit status, the error line and whether BIG-1.img exists and is whole
  // must match that point.
  struct Case {
    const char* name;
    std::string first_keys;
    const char* wait_for;  // on standard error, before the Ctrl-C; else the insert prompt on the screen
    bool as_key;
    const char* note;
    bool saved;
  } cases[] = {
      {"signal at the insert prompt", "", "", false, "interrupted; no diskette was completed", false},
      {"key at the insert prompt", "", "", true, "interrupted; no diskette was completed", false},
      {"signal at another copy?", "\n", "diskette 1 saved as BIG-1.img", false,
       "interrupted; the complete diskette: BIG-1.img", true},
      {"key at another copy?", "\n", "diskette 1 saved as BIG-1.img", true,
       "interrupted; the complete diskette: BIG-1.img", true},
  };
  for (const Case& c : cases) {
    Child child(dir, io / "err", {"run", "BIG.EXE"});
    child.type(c.first_keys);
    // When `wait_for` is empty, the case waits for the insert prompt on the screen instead, which
    // goes to the .out file beside the error file.
    if (*c.wait_for) {
      ASSERT_TRUE(wait_for_text(child, io / "err", c.wait_for)) << c.name << ": " << file_text(io / "err");
    } else {
      ASSERT_TRUE(wait_for_text(child, io / "err.out", "Esc to cancel")) << c.name << ": " << file_text(io / "err");
    }
    // The Ctrl-C byte goes through the key pipe as ordinary input; it is not a terminal raising a
    // signal.
    if (c.as_key)
      child.type("\x03");
    else
      child.signal(SIGINT);
    // Both ways must end the child as if killed by SIGINT.
    EXPECT_EQ(child.wait(), 128 + SIGINT) << c.name;
    EXPECT_TRUE(has(file_text(io / "err"), c.note)) << c.name << ": " << file_text(io / "err");
    EXPECT_EQ(fs::exists(at("BIG-1.img")), c.saved) << c.name;
    if (c.saved) {
      EXPECT_TRUE(read("BIG-1.img") == image);
    }
    // BIG-1.img is removed so that the next case begins with only the two inputs.
    fs::remove(at("BIG-1.img"));
    EXPECT_EQ(names(), (std::set<std::string>{"BIG.EXE", "big.img"})) << c.name;
  }
}

// On a terminal (made by `script`) Ctrl-C raises SIGINT, raw keys or not.
TEST_F(Interrupt, CtrlCOnATerminal) {
  if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script(1) to make a terminal";
  const std::string screen = (io / "screen").string();
  // Ctrl-C once the insert prompt or an error shows (the bound, 5 minutes,
  // only stops a hang).
  const std::string cmd = "cd '" + dir.string() + "' && (for i in $(seq 6000); do grep -q -e 'Esc to cancel' -e 'sfxdisk run:' '" + screen +
                          "' 2>/dev/null && break; sleep 0.05; done; printf '\\003') | script -qec '" SFX_TOOL_PATH
                          " run BIG.EXE' /dev/null >'" + screen + "'";
  const int raw = std::system(cmd.c_str());
  // Ended by SIGINT, with the line saying no diskette was completed, and no file left besides the
  // inputs.
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 128 + SIGINT);
  EXPECT_TRUE(has(file_text(screen), "sfxdisk run: interrupted; no diskette was completed")) << file_text(screen);
  EXPECT_EQ(names(), (std::set<std::string>{"BIG.EXE", "big.img"}));
}

}  // namespace
}  // namespace sfx

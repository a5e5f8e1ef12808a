// The program end to end on the emulated DOS machine: packed images written
// onto emulated diskettes and read back.
#include "host/run/run_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>

#include "common/crc16.h"
#include "common/bytes.h"
#include "host/disk_image/disk_image.h"
#include "host/imd/imd_file.h"
#include "host/inspect/payload_reader.h"
#include "host/pack/image_sizes.h"
#include "host/pack/default_stub.h"
#include "host/pack/payload_writer.h"
#include "testing/instrumented_dos.h"
#include "testing/test_program.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;

// Sectors of zeros, of one repeated byte, of text and of noise, so that both
// track codings are used; the last cylinders are all F6h, as formatting
// leaves them, so that the packer stores fewer cylinders than it formats.
std::vector<uint8_t> sample_image(const ImageSize& format) {
  // The size also seeds the generator, so each format gets the same noise on every call and two
  // packs of one format are byte for byte alike.
  std::vector<uint8_t> image(image_bytes_of(format));
  std::mt19937 noise(image_bytes_of(format));
  const size_t sectors = image.size() / 512;
  // One cylinder's bytes over both heads: for 360K, 9 × 512 × 2 = 9216.
  const size_t track_bytes = size_t{format.sectors_per_track} * 512 * format.heads;
  for (size_t s = 0; s < sectors; ++s) {
    uint8_t* sector = image.data() + s * 512;
    for (size_t i = 0; i < 512; ++i) {
      // Sectors cycle through five kinds by index: 0 is zeros, 1 is its own index truncated to a
      // byte, 2 is the 19-character text repeated, and 3 and 4 are noise.
      switch (s % 5) {
        case 0: sector[i] = 0; break;
        case 1: sector[i] = static_cast<uint8_t>(s); break;
        case 2: sector[i] = static_cast<uint8_t>("sfxdisk test image "[i % 19]); break;
        default: sector[i] = static_cast<uint8_t>(noise()); break;
      }
    }
  }
  // The last two cylinders, 2 × 9216 = 18432 bytes for 360K, become F6h whatever was generated
  // there.
  std::fill(image.end() - static_cast<std::ptrdiff_t>(2 * track_bytes), image.end(), 0xF6);
  return image;
}

// Every sector different, but each mostly one byte: quick to decode, for the
// tests where what matters is which sector lands where.
std::vector<uint8_t> numbered_sectors_image(const ImageSize& format) {
  std::vector<uint8_t> image(image_bytes_of(format));
  for (size_t s = 0; s < image.size() / 512; ++s) {
    uint8_t* sector = image.data() + s * 512;
    // The fill is the index times 7 truncated to a byte, and the first two bytes hold the index
    // little-endian; sector 40 is 18h throughout but starts 28h 00h.
    std::fill_n(sector, 512, static_cast<uint8_t>(s * 7));
    store_le16(sector, static_cast<uint16_t>(s));
  }
  return image;
}

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file; a file that cannot be opened gives an empty vector, which the byte
  // comparisons then fail on.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Which program plays the payload: the host build of the program code, or the
// 16-bit program in the file on the emulated PC.
enum class Program { host_build, file_code };

// Gives the parameterized tests the suffixes HostBuild and FileCode.
std::string program_name(const ::testing::TestParamInfo<Program>& info) {
  return info.param == Program::host_build ? "HostBuild" : "FileCode";
}

// A run's outcome with what the tests' wrapper of the machine saw.
struct PlayedRun : RunOutcome {
  // Every entry the instrumented machine logged, matched by the tests against lock, unlock and
  // ioctl lines.
  std::vector<std::string> log;
  // The tracks as formatted, each with its cylinder, head and sector ids in order.
  std::vector<FormattedTrack> formatted_tracks;
};

class RunFixture {
 protected:
  void make_folder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test runs of several build folders apart.
    std::string name = std::string("sfx_run_") + std::to_string(getpid()) + "_" + info->test_suite_name() + "_" +
                       info->name();
    // Parameterized suite and test names hold '/', as in Programs/RunTest, which would make nested
    // folders, so each is turned into '_'.
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::path(::testing::TempDir()) / name;
    // Leftovers of an earlier run of the same test are removed, so files such as copy-1.img start
    // absent.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  // Packs `image` into dir/DISK.EXE.
  fs::path pack(const std::vector<uint8_t>& image, const PackOptions& options = {},
                const std::vector<uint8_t>& stub = default_stub()) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    auto payload = build_payload(image, options);
    EXPECT_TRUE(payload.ok()) << payload.error();
    auto exe = attach_payload(stub, payload->bytes);
    EXPECT_TRUE(exe.ok()) << exe.error();
    // Every pack writes the same path, so a later pack in one test replaces the earlier program.
    const fs::path path = dir_ / "disk.exe";
    write_file(path, *exe);
    return path;
  }

  RunOptions options_for(const fs::path& exe) {
    RunOptions options;
    options.exe = exe;
    options.host_build = program_ == Program::host_build;
    // Diskettes land in the test's folder as copy-1.img, copy-2.img and so on.
    options.output_pattern = (dir_ / "copy-{n}.img").string();
    options.replace = true;  // the tests play one program several times
    return options;
  }

  PlayedRun run(const RunOptions& options, const std::string& keys) {
    std::ostringstream screen;
    auto prepared = PreparedRun::prepare(options, std::make_unique<ScriptedKeys>(keys), screen);
    EXPECT_TRUE(prepared.ok()) << prepared.error();
    // An empty outcome after a reported failure lets the caller's own checks fail on missing
    // diskettes.
    if (!prepared) return {};
    // The wrapper injects faults_ and records the log and formatted tracks; play runs the program
    // through it rather than through the bare machine.
    InstrumentedDos dos((*prepared)->machine(), faults_);
    auto outcome = (*prepared)->play(dos);
    EXPECT_TRUE(outcome.ok()) << outcome.error();
    // The screen is kept even when play fails, so later checks can still look at what was shown.
    screen_ = screen.str();
    if (!outcome) return {};
    PlayedRun played;
    // Copies just the RunOutcome part of the result into the derived PlayedRun.
    static_cast<RunOutcome&>(played) = *outcome;
    played.log = dos.log;
    played.formatted_tracks = dos.formatted_tracks;
    return played;
  }

  PlayedRun run(const fs::path& exe, const std::string& keys) { return run(options_for(exe), keys); }

  std::vector<uint8_t> diskette(const PlayedRun& outcome, size_t copy) {
    // The check reports a missing copy; the guard then returns empty bytes rather than indexing
    // past the end.
    EXPECT_GT(outcome.diskettes.size(), copy);
    return outcome.diskettes.size() > copy ? read_file(outcome.diskettes[copy].file) : std::vector<uint8_t>{};
  }

  bool screen_has(const std::string& text) const { return screen_.find(text) != std::string::npos; }
  // Turns each \n into \r\n, the line ending the program writes to the screen.
  static std::string message(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
      if (*p == '\n') out += '\r';
      out += *p;
    }
    return out;
  }

  // The default for fixtures that are not parameterized; RunTest sets it from the parameter and
  // BothProgramsTest switches it per run.
  Program program_ = Program::file_code;
  fs::path dir_;
  MachineFaults faults_;
  std::string screen_;
};

// Each test with both programs.
class RunTest : public RunFixture, public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    program_ = GetParam();
    make_folder();
  }
  // Each test's folder, with its program and diskettes, is removed afterwards.
  void TearDown() override { fs::remove_all(dir_); }
};

// Runs every TEST_P once for each program.
INSTANTIATE_TEST_SUITE_P(Programs, RunTest, ::testing::Values(Program::host_build, Program::file_code), program_name);

const ImageSize& format_named(const std::string& name) {
  for (const ImageSize& f : image_sizes)
    if (f.name == name) return f;
  // An unknown name is a mistake in the test itself, so it throws rather than falling back to some
  // format.
  throw std::runtime_error("no format " + name);
}

TEST_P(RunTest, EveryStandardSizeComesBackAsItsSourceImage) {
  for (const ImageSize& format : image_sizes) {
    const std::vector<uint8_t> image = sample_image(format);
    // Enter at the insert prompt, then N to decline another copy; the one diskette must equal the
    // whole image, F6h cylinders included.
    const PlayedRun outcome = run(pack(image), "\nN");
    EXPECT_EQ(outcome.exit_status, 0) << format.name << screen_;
    ASSERT_EQ(outcome.diskettes.size(), 1u) << format.name;
    EXPECT_TRUE(diskette(outcome, 0) == image) << format.name;
    EXPECT_TRUE(screen_has(message("\nThe diskette is complete.\n"))) << format.name;
  }
}

TEST_P(RunTest, ProtectedImageAfterAWrongAndALowercasePassword) {
  const std::vector<uint8_t> image = sample_image(format_named("720K"));
  PackOptions options;
  options.password = "Open Sesame";
  options.description_lines = {"Protected", "", "image"};
  // The first try misses a letter; the second differs from the password only in case and is
  // accepted, with one star per typed character: 10, then 11.
  const PlayedRun outcome = run(pack(image, options), "open sesam\nopen sesame\n\nn");
  EXPECT_EQ(outcome.exit_status, 0) << screen_;
  EXPECT_TRUE(diskette(outcome, 0) == image);
  // Each description line is shown indented by four spaces, an empty one as the spaces alone,
  // followed by a blank line.
  EXPECT_TRUE(screen_has("    Protected\r\n    \r\n    image\r\n\r\n"));
  EXPECT_TRUE(screen_has("Password: **********" + message("\nWrong password.\n") + "Password: ***********\r\n"));
}

TEST_P(RunTest, SecondCopyIsIdenticalAndNumbered) {
  const std::vector<uint8_t> image = numbered_sectors_image(format_named("1.2M"));
  PackOptions options;
  options.password = "TWICE";
  // Password, Enter to insert, y for another copy, Enter again, then N to stop.
  const PlayedRun outcome = run(pack(image, options), "twice\n\ny\nN");
  EXPECT_EQ(outcome.exit_status, 0);
  ASSERT_EQ(outcome.diskettes.size(), 2u);
  // The second copy's name comes from the {n} in the pattern.
  EXPECT_EQ(outcome.diskettes[1].file.filename(), "copy-2.img");
  EXPECT_TRUE(diskette(outcome, 0) == image);
  EXPECT_TRUE(diskette(outcome, 1) == image);
}

TEST_P(RunTest, ProgressOfEightyCylinders) {
  const PlayedRun outcome = run(pack(numbered_sectors_image(format_named("1.44M"))), "\nN");
  EXPECT_EQ(outcome.exit_status, 0);
  std::string expected;
  char line[16];
  for (int c = 1; c <= 80; ++c) {
    // c * 100 / 80 truncates, so cylinders 1 to 5 show 1, 2, 3, 5 and 6 percent, which the second
    // check pins down.
    std::snprintf(line, sizeof line, "\r%3d percent", c * 100 / 80);
    expected += line;
  }
  EXPECT_TRUE(screen_has(expected + message("\nThe diskette is complete.\n")));
  EXPECT_TRUE(screen_has("\r  1 percent\r  2 percent\r  3 percent\r  5 percent\r  6 percent"));
}

TEST_P(RunTest, TrackFailingTwiceIsWrittenOnTheThirdAttempt) {
  const std::vector<uint8_t> image = numbered_sectors_image(format_named("360K"));
  RunOptions options = options_for(pack(image));
  // Each failure names the request, a cylinder, a head and how many times it fails; formatting
  // cylinder 5 head 1 and writing cylinder 7 head 0 each fail twice, short of ending the copy.
  faults_.failures = {{InjectedFailure::Request::format, 5, 1, 2}, {InjectedFailure::Request::write, 7, 0, 2}};
  const PlayedRun outcome = run(options, "\nN");
  EXPECT_EQ(outcome.exit_status, 0) << screen_;
  EXPECT_TRUE(diskette(outcome, 0) == image);
  EXPECT_FALSE(screen_has("could not"));
}

TEST_P(RunTest, ThirdFailureEndsTheCopyButAnotherMayFollow) {
  const std::vector<uint8_t> image = numbered_sectors_image(format_named("360K"));
  for (auto request : {InjectedFailure::Request::format, InjectedFailure::Request::write}) {
    RunOptions options = options_for(pack(image));
    // Three failures at cylinder 3 head 1 are used up by the first copy, so the second copy, asked
    // for with y, succeeds.
    faults_.failures = {{request, 3, 1, 3}};
    const PlayedRun outcome = run(options, "\ny\nN");
    EXPECT_EQ(outcome.exit_status, 0) << screen_;  // the second copy succeeds
    // Cylinders 0 to 2 were done when the failure came: 3 × 100 / 40 = 7 percent.
    EXPECT_TRUE(screen_has("\r  7 percent" + message("\nThe diskette could not be formatted or written.\n")));
    ASSERT_EQ(outcome.diskettes.size(), 2u);
    EXPECT_FALSE(outcome.diskettes[0].complete);
    EXPECT_EQ(outcome.diskettes[0].stopped_at, "cylinder 3 head 1");
    // The incomplete copy keeps number 1 and gets -incomplete before the extension.
    EXPECT_EQ(outcome.diskettes[0].file.filename(), "copy-1-incomplete.img");
    EXPECT_TRUE(outcome.diskettes[1].complete);
    EXPECT_TRUE(diskette(outcome, 1) == image);

    faults_.failures.clear();
    const PlayedRun failed = run(options_for(options.exe), "\nN");
    EXPECT_EQ(failed.exit_status, 0);  // no failures injected this time
    // A count of -1 at cylinder 0 head 0, with N declining another copy, ends the run with exit
    // status 1.
    faults_.failures = {{request, 0, 0, -1}};
    EXPECT_EQ(run(options, "\nN").exit_status, 1);
  }
}

TEST_P(RunTest, DamagedTrackIsReported) {
  const std::vector<uint8_t> image = sample_image(format_named("360K"));
  fs::path exe = pack(image);
  std::vector<uint8_t> bytes = read_file(exe);
  const auto info = read_payload_info(bytes);
  ASSERT_TRUE(info.ok());
  // One flipped byte is enough for the program to report the image damaged, exit 1, and still ask
  // about another copy.
  bytes[info->data_offset + 6] ^= 0x55;  // inside the first track's block
  write_file(exe, bytes);
  const PlayedRun outcome = run(exe, "\nN");
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_TRUE(screen_has("----\r\n" + message("\nThe diskette image in this program is damaged.\n") +
                         "Make another copy (Y/N)? "));
}

TEST_P(RunTest, EscAtEachPrompt) {
  PackOptions protect;
  protect.password = "KEY";
  const fs::path exe = pack(sample_image(format_named("360K")), protect);
  using namespace std::string_literals;
  // The s suffix builds std::string literals, so the embedded \0 in the fourth case stays part of
  // the keys instead of ending a C string.
  struct Case {
    std::string keys;
    uint8_t status;
    size_t diskettes;
  } cases[] = {
      {"\x1b"s, 1, 0},                // password prompt
      {"ke\x1b\x1b"s, 1, 0},          // the first Esc clears the line
      {"key\n\x1b"s, 1, 0},           // insert prompt
      {"key\nx\0;\n\x1b"s, 0, 1},     // other keys ignored at the insert prompt; Esc declines another copy
      {"key\n\ny\x1b"s, 1, 1},        // another copy, then Esc at the prompt
  };
  // No case may end by running out of keys: every run stops at an Esc or the N.
  for (const Case& c : cases) {
    const PlayedRun outcome = run(exe, c.keys);
    EXPECT_EQ(outcome.exit_status, c.status) << c.keys;
    EXPECT_EQ(outcome.diskettes.size(), c.diskettes) << c.keys;
    EXPECT_FALSE(outcome.input_ran_out) << c.keys;
  }
}

// Ctrl-C comes from a raw terminal as the key code 3: the run ends there,
// with the diskettes finished before it saved and the one in hand not.
TEST_P(RunTest, CtrlCEndsTheRunAtOnce) {
  const fs::path exe = pack(sample_image(format_named("360K")));
  using namespace std::string_literals;
  // Ctrl-C at the insert prompt saves nothing. At the another-copy prompt it saves one, and after
  // y and a second copy it saves two. Straight after y, the second copy never starts, so one is
  // saved.
  for (const auto& [keys, saved] : {std::pair{"\x03"s, 0u}, {"\n\x03"s, 1u}, {"\ny\n\x03"s, 2u}, {"\ny\x03"s, 1u}}) {
    const PlayedRun outcome = run(exe, keys);
    EXPECT_TRUE(outcome.interrupted) << keys;
    EXPECT_EQ(outcome.diskettes.size(), saved) << keys;
    // The diskette being written when Ctrl-C came is never saved, so every saved one is complete.
    for (const SavedDiskette& d : outcome.diskettes) EXPECT_TRUE(d.complete) << keys;
  }
}

TEST_P(RunTest, DisketteNamesAndTheirPlace) {
  RunOptions options = options_for(dir_ / "disk.exe");
  options.output_pattern = "a{n}b{n}.img";
  // Every {n} is replaced, not just the first.
  EXPECT_EQ(diskette_file_name(options, 12), "a12b12.img");
  EXPECT_EQ(diskette_file_name(options, 1, false), "a1b1-incomplete.img");
  options.output_pattern = "out/copy.img";
  // Without {n}, copy 1 keeps the pattern as it is and copy 2 gets -2 before the extension.
  EXPECT_EQ(diskette_file_name(options, 1), "out/copy.img");
  EXPECT_EQ(diskette_file_name(options, 2), "out/copy-2.img");
  options.output_pattern = "";
  // An empty pattern falls back to the .EXE's stem, here disk, followed by -{n}.img.
  EXPECT_EQ(diskette_file_name(options, 3, false), "disk-3-incomplete.img");

  // The place is checked before the program starts: nothing is played.
  const fs::path exe = pack(sample_image(format_named("360K")));
  options = options_for(exe);
  options.replace = false;
  write_file(dir_ / "copy-1.img", {1, 2, 3});
  // With replace off and copy-1.img present, preparing fails before the machine exists, so
  // std::cout receives nothing.
  auto refused = run_packed_program(options, std::make_unique<ScriptedKeys>("\nN"), std::cout);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), (dir_ / "copy-1.img").string() + " exists already; use --force to replace it");
  options.replace = true;
  // With replace on, the same file is overwritten and the copy completes.
  EXPECT_TRUE(run(options, "\nN").diskettes.at(0).complete);
}

TEST_P(RunTest, ScriptThatRunsOutEndsTheRun) {
  // No keys at all: the first prompt finds the script empty, which ends the run with status 1.
  const PlayedRun outcome = run(pack(sample_image(format_named("360K"))), "");
  EXPECT_TRUE(outcome.input_ran_out);
  EXPECT_EQ(outcome.exit_status, 1);
}

TEST_P(RunTest, DosVersions) {
  const std::vector<uint8_t> image = numbered_sectors_image(format_named("720K"));
  const fs::path exe = pack(image);
  RunOptions options = options_for(exe);

  // Versions are major × 256 + minor. The program refuses this one yet exits 0, showing only the
  // requirement.
  options.dos_version = 0x0314;  // 3.20
  PlayedRun outcome = run(options, "\nN");
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(screen_, "\r\nRequires at least DOS 3.3\r\n");

  // 3.30: no access flag and no locks, but the format is installed before the
  // first track all the same.
  options.dos_version = 0x031E;
  outcome = run(options, "\nN");
  EXPECT_EQ(outcome.exit_status, 0) << screen_;
  EXPECT_TRUE(diskette(outcome, 0) == image);
  // The first log entry starting with ioctl A: 42h bounds the search: the 40h entry with the
  // layout must come before it. No entry at this version may mention 47h.
  const auto first_format = std::find_if(outcome.log.begin(), outcome.log.end(),
                                         [](const std::string& e) { return e.rfind("ioctl A: 42h", 0) == 0; });
  ASSERT_NE(first_format, outcome.log.end());
  EXPECT_NE(std::find(outcome.log.begin(), first_format, "ioctl A: 40h sf=5 layout 1 2 3 4 5 6 7 8 9"), first_format);
  for (const std::string& entry : outcome.log) EXPECT_EQ(entry.find("47h"), std::string::npos) << entry;

  // 7.10: formatting needs the volume lock, which the program takes.
  options.dos_version = 0x070A;
  outcome = run(options, "\nN");
  EXPECT_EQ(outcome.exit_status, 0) << screen_;
  EXPECT_TRUE(diskette(outcome, 0) == image);
  // Exactly one lock and two unlocks over the whole run.
  EXPECT_EQ(std::count(outcome.log.begin(), outcome.log.end(), "lock A: level 0 perm 4"), 1);
  EXPECT_EQ(std::count(outcome.log.begin(), outcome.log.end(), "unlock A:"), 2);
}

// The sector ids of every formatted track, on a drive of the image's type and
// on its alternates.
TEST_P(RunTest, SectorOrderFollowsInterleaveSkewAndBase) {
  // Interleave 3 on 9 sectors puts ids 1, 2, 3 at positions 0, 3, 6, giving 1 4 7 2 5 8 3 6 9.
  // With skew 2, both heads of cylinder 1 start at id 8 and cylinder 2 at 6. With skew -2, each
  // next track starts two ids earlier.
  struct Case {
    const char* image;
    const char* drive;
    uint8_t interleave;
    int8_t skew;
    uint8_t base;
    std::vector<std::pair<std::pair<int, int>, std::vector<uint8_t>>> tracks;  // (cylinder, head): ids
  } cases[] = {
      {"360K", "360K", 3, 0, 0, {{{0, 0}, {1, 4, 7, 2, 5, 8, 3, 6, 9}}, {{39, 1}, {1, 4, 7, 2, 5, 8, 3, 6, 9}}}},
      {"360K", "1.2M", 3, 0, 0, {{{0, 0}, {1, 4, 7, 2, 5, 8, 3, 6, 9}}}},
      {"360K", "1.44M", 1, 2, 0,
       {{{1, 0}, {8, 9, 1, 2, 3, 4, 5, 6, 7}}, {{1, 1}, {8, 9, 1, 2, 3, 4, 5, 6, 7}}, {{2, 0}, {6, 7, 8, 9, 1, 2, 3, 4, 5}}}},
      {"360K", "360K", 1, -2, 0,
       {{{0, 1}, {8, 9, 1, 2, 3, 4, 5, 6, 7}}, {{1, 0}, {6, 7, 8, 9, 1, 2, 3, 4, 5}}, {{1, 1}, {4, 5, 6, 7, 8, 9, 1, 2, 3}}}},
      {"1.44M", "1.44M", 3, 0, 0,
       {{{79, 1}, {1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17, 6, 12, 18}}}},
      {"1.44M", "2.88M", 3, 0, 0,
       {{{0, 0}, {1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17, 6, 12, 18}}}},
      {"720K", "2.88M/7", 2, 0, 0x40, {{{0, 0}, {0x41, 0x46, 0x42, 0x47, 0x43, 0x48, 0x44, 0x49, 0x45}}}},
      {"1.2M", "1.44M", 1, 0, 0, {{{0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}}}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> image = numbered_sectors_image(format_named(c.image));
    PackOptions pack_options;
    pack_options.interleave = c.interleave;
    pack_options.skew = c.skew;
    pack_options.sector_base = c.base;
    RunOptions options = options_for(pack(image, pack_options));
    // Setting A: replaces the image's own drive kind, so the same image is formatted on other
    // drives.
    options.drives['A'] = *drive_spec_named(c.drive);
    const PlayedRun outcome = run(options, "\nN");
    const std::string name = std::string(c.image) + " on " + c.drive;
    EXPECT_EQ(outcome.exit_status, 0) << name << screen_;
    EXPECT_TRUE(diskette(outcome, 0) == image) << name;
    for (const auto& [track, ids] : c.tracks) {
      // Each expected track is looked up among the formatted tracks by cylinder and head; tracks
      // not listed are not checked.
      const auto it = std::find_if(outcome.formatted_tracks.begin(), outcome.formatted_tracks.end(),
                                   [&track = track](const FormattedTrack& t) {
                                     return t.cylinder == track.first && t.head == track.second;
                                   });
      ASSERT_NE(it, outcome.formatted_tracks.end()) << name;
      EXPECT_EQ(it->ids, ids) << name << " cylinder " << track.first << " head " << track.second;
    }
  }
}

TEST_P(RunTest, DriveMessagesAndMemory) {
  const fs::path exe = pack(sample_image(format_named("1.44M")));
  RunOptions options = options_for(exe);

  // A: alone is a 720K drive, unsuitable for the 1.44M image, so the program names the drive it
  // needs and exits 1.
  options.drives['A'] = *drive_spec_named("720K");
  EXPECT_EQ(run(options, "").exit_status, 1);
  EXPECT_TRUE(screen_has(message("\nThis image needs a ") + "1.44M 3.5\"" + message(" diskette drive.\n")));

  // Only the program's own drive C: would do.
  options.drives['C'] = *drive_spec_named("2.88M");
  // The options pile up across the steps: A: stays 720K, and C: is suitable but is the program's
  // own drive.
  EXPECT_EQ(run(options, "").exit_status, 1);
  EXPECT_TRUE(screen_has(message("\nThe only suitable drive is the one this program was started from.\n")));

  options.drives['D'] = *drive_spec_named("1.44M");
  if (GetParam() == Program::host_build) {  // the file's program keeps its buffers in its own data segment
    // With D: a suitable drive exists, so the run reaches allocating and reports its failure.
    faults_.allocate_fails = true;
    EXPECT_EQ(run(options, "").exit_status, 1);
    EXPECT_TRUE(screen_has(message("\nNot enough memory to write the diskette.\n")));
  }

  // The resize failure comes before anything else, so the screen holds only its message, and the
  // run exits 0.
  faults_.resize_fails = true;
  EXPECT_EQ(run(options, "").exit_status, 0);
  EXPECT_EQ(screen_, "\r\nNot enough memory to execute.\r\n");
}

// Rewrites one header byte and its CRC, as a damaged or foreign packer might.
void patch_header(const fs::path& exe, uint8_t offset, uint8_t value) {
  std::vector<uint8_t> bytes = read_file(exe);
  const auto info = read_payload_info(bytes);
  ASSERT_TRUE(info.ok());
  // The header starts at payload_offset, and its CRC covers the first HEADER_CRC_SPAN bytes and is
  // stored little-endian right after them. Recomputing it keeps the header's check passing, so
  // only the field's value is wrong.
  uint8_t* header = bytes.data() + info->payload_offset;
  header[offset] = value;
  Crc16Table table{};
  store_le16(header + HEADER_CRC_SPAN, crc16(table, header, HEADER_CRC_SPAN));
  write_file(exe, bytes);
}

TEST_P(RunTest, HeadersBeyondTheChosenFormatAreDamagedImages) {
  // Against the 360K format of 9 sectors on 40 cylinders, interleave 11 is above 9 + 1 and base
  // 250 puts the last id at 259. Skew 10 is above 9, and 41 cylinders is above 40.
  struct Case {
    const char* name;
    uint8_t offset, value;
  } cases[] = {
      {"InterleaveAboveNPlusOne", 0x0A, 11},
      {"SectorIdsPastFFh", 0x09, 250},
      {"SkewAboveN", 0x0B, 10},
      {"MoreCylindersThanTheFormat", 0x07, 41},
      {"DriveTypeOutsideOneToSix", 0x0D, 7},
      {"DensityAboveTwo", 0x0E, 3},
  };
  for (const Case& c : cases) {
    const fs::path exe = pack(sample_image(format_named("360K")));
    patch_header(exe, c.offset, c.value);
    RunOptions options = options_for(exe);
    options.drives['A'] = *drive_spec_named("360K");
    const PlayedRun outcome = run(options, "\nN");
    EXPECT_EQ(outcome.exit_status, 1) << c.name;
    EXPECT_TRUE(screen_has(message("\nThe diskette image in this program is damaged.\n"))) << c.name;
    // The damage is found before the insert prompt, so no diskette is written.
    EXPECT_FALSE(screen_has("Insert")) << c.name;
    EXPECT_TRUE(outcome.diskettes.empty()) << c.name;
  }
}

TEST_P(RunTest, CylindersWithoutDataAreOnlyFormatted) {
  const std::vector<uint8_t> image = sample_image(format_named("360K"));
  const size_t cylinder_bytes = 2 * 9 * 512;

  // No data at all: every track formatted and left empty.
  fs::path exe = pack(image);
  // No data cylinders: every track is still formatted, so the raw file is all F6h, the byte
  // formatting leaves.
  patch_header(exe, 0x08, 0);
  PlayedRun outcome = run(exe, "\nN");
  EXPECT_EQ(outcome.exit_status, 0) << screen_;
  EXPECT_TRUE(diskette(outcome, 0) == std::vector<uint8_t>(image.size(), 0xF6));

  // More data than cylinders to format: the rest is never read.
  exe = pack(image);
  // With 20 format cylinders, the raw file follows the header's geometry and is 20 × 9216 bytes.
  // Progress ends at 19 × 100 / 20 = 95 and then 100 percent.
  patch_header(exe, 0x07, 20);
  outcome = run(exe, "\nN");
  EXPECT_EQ(outcome.exit_status, 0) << screen_;
  EXPECT_TRUE(diskette(outcome, 0) == std::vector<uint8_t>(image.begin(), image.begin() + 20 * cylinder_bytes));
  EXPECT_TRUE(screen_has("\r 95 percent\r100 percent"));
}

// A description too long to show is passed over: the data still starts after it.
TEST_P(RunTest, OverlongDescriptionIsPassedOver) {
  const std::vector<uint8_t> image = sample_image(format_named("360K"));
  PackOptions options;
  options.description_lines = {"short"};
  const fs::path exe = pack(image, options);
  std::vector<uint8_t> bytes = read_file(exe);
  const auto info = read_payload_info(bytes);
  ASSERT_TRUE(info.ok());
  // Everything between the header and the data is cut out, and 1500 x's are put in its place.
  const size_t description_at = info->payload_offset + HEADER_BYTES;
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(description_at),
              bytes.begin() + static_cast<std::ptrdiff_t>(info->data_offset));
  const std::vector<uint8_t> long_text(1500, 'x');
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(description_at), long_text.begin(), long_text.end());
  write_file(exe, bytes);
  // 1500 is 05DCh and goes in as DCh, then 05h; each patch recomputes the CRC over the bytes as
  // already patched.
  patch_header(exe, 0x13, 1500 & 0xFF);
  patch_header(exe, 0x14, 1500 >> 8);

  const PlayedRun outcome = run(exe, "\nN");
  EXPECT_EQ(outcome.exit_status, 0) << screen_;
  EXPECT_TRUE(diskette(outcome, 0) == image);
  // The text is never shown, yet the data after it is found, so the copy still equals the image.
  EXPECT_FALSE(screen_has("xxxx"));
}

// An ImageDisk file saved by `run` records what the drive received; for a
// drive of the image's own kind that is what `extract` records too.
TEST_P(RunTest, ImageDiskFileIsTheOneExtractWrites) {
  for (const ImageSize& format : image_sizes) {
    // Skipped because an ImageDisk file cannot hold 2.88M, as a later test checks.
    if (std::string(format.name) == "2.88M") continue;
    const std::vector<uint8_t> image = sample_image(format);
    PackOptions pack_options;
    pack_options.interleave = 3;
    pack_options.skew = -2;
    pack_options.sector_base = 128;
    pack_options.description_lines = {"Run and extract"};
    const fs::path exe = pack(image, pack_options);
    RunOptions options = options_for(exe);
    // The upper-case .IMD still selects an ImageDisk file.
    options.output_pattern = (dir_ / "copy-{n}.IMD").string();
    const PlayedRun outcome = run(options, "\nN");
    EXPECT_EQ(outcome.exit_status, 0) << format.name << screen_;

    const std::vector<uint8_t> bytes = read_file(exe);
    const auto info = read_payload_info(bytes);
    ASSERT_TRUE(info.ok());
    // The comparison file is built from the payload alone, and the run's file must match it byte
    // for byte.
    const auto extracted = extract_image(bytes, *info, 0);
    ASSERT_TRUE(extracted.ok());
    const auto file = packed_image_file(*info, *extracted, DiskFileType::imagedisk);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_TRUE(diskette(outcome, 0) == *file) << format.name;
  }
}

TEST_P(RunTest, ImageDiskFileOfADriveThatTurnsFaster) {
  RunOptions options = options_for(pack(sample_image(format_named("360K"))));
  options.drives['A'] = *drive_spec_named("1.2M");
  options.output_pattern = (dir_ / "copy-{n}.imd").string();
  const PlayedRun outcome = run(options, "\nN");
  EXPECT_EQ(outcome.exit_status, 0) << screen_;
  auto file = parse_imd(diskette(outcome, 0));
  ASSERT_TRUE(file.ok()) << file.error();
  // 40 cylinders on 2 heads give 80 tracks, each in the 300K MFM mode, and the file still decodes
  // back to the 360K image.
  ASSERT_EQ(file->tracks.size(), 80u);
  for (const ImdTrack& t : file->tracks) EXPECT_EQ(t.mode, IMD_MFM_300K);
  auto disk = disk_image_from_imd(diskette(outcome, 0));
  ASSERT_TRUE(disk.ok()) << disk.error();
  EXPECT_TRUE(disk->bytes == sample_image(format_named("360K")));
}

// The HFE file records the diskette as a drive of its own kind reads it: the
// same bytes as extract's, also from a 1.2M drive that wrote a 360K diskette
// at 300 kbit/s and 360 rpm.
TEST_P(RunTest, HfeFileIsTheOneExtractWrites) {
  // A null drive leaves A: as the image's own kind; the 360K on 1.2M case must still give
  // extract's bytes.
  struct Case {
    const char* size;
    const char* drive;
  } cases[] = {{"160K", nullptr}, {"360K", nullptr}, {"360K", "1.2M"}, {"1.44M", nullptr}};
  for (const Case& c : cases) {
    PackOptions pack_options;
    pack_options.interleave = 3;
    pack_options.skew = -1;
    pack_options.sector_base = 0x41;
    pack_options.description_lines = {"Run and extract"};
    const fs::path exe = pack(sample_image(format_named(c.size)), pack_options);
    RunOptions options = options_for(exe);
    if (c.drive) options.drives['A'] = *drive_spec_named(c.drive);
    options.output_pattern = (dir_ / "copy-{n}.hfe").string();
    const PlayedRun outcome = run(options, "\nN");
    EXPECT_EQ(outcome.exit_status, 0) << c.size << screen_;

    const std::vector<uint8_t> bytes = read_file(exe);
    const auto info = read_payload_info(bytes);
    ASSERT_TRUE(info.ok());
    const auto extracted = extract_image(bytes, *info, 0);
    ASSERT_TRUE(extracted.ok());
    const auto file = packed_image_file(*info, *extracted, DiskFileType::hfe);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_TRUE(diskette(outcome, 0) == *file) << c.size << (c.drive ? " in a 1.2M drive" : "");
  }
}

TEST_P(RunTest, FileKindsRunCannotWriteAreRefusedBeforeTheRun) {
  // Each pattern is refused while preparing, with text saying why: HFE cannot hold 2.88M, and .td0
  // is not a kind run writes. The .vhd refusal lists the kinds, HFE files among them.
  struct Case {
    const char* size;
    const char* pattern;
    const char* refusal;
  } cases[] = {{"2.88M", "copy-{n}.hfe", "HFE files cannot hold the 2.88M format"},
               {"360K", "copy-{n}.td0", "run writes raw images"},
               {"360K", "copy-{n}.vhd", "HFE files (.hfe)"}};
  for (const Case& c : cases) {
    RunOptions options = options_for(pack(sample_image(format_named(c.size))));
    options.output_pattern = (dir_ / c.pattern).string();
    std::ostringstream screen;
    auto outcome = run_packed_program(options, std::make_unique<ScriptedKeys>("\nN"), screen);
    ASSERT_FALSE(outcome.ok()) << c.pattern;
    EXPECT_NE(outcome.error().find(c.refusal), std::string::npos) << outcome.error();
    // Nothing reaches the screen, since the refusal comes before the program is played.
    EXPECT_TRUE(screen.str().empty());
  }
}

TEST_P(RunTest, ImageDiskFileOfTwoPointEightyEightIsRefusedBeforeTheRun) {
  RunOptions options = options_for(pack(sample_image(format_named("2.88M"))));
  options.output_pattern = (dir_ / "copy-{n}.imd").string();
  std::ostringstream screen;
  auto outcome = run_packed_program(options, std::make_unique<ScriptedKeys>("\nN"), screen);
  ASSERT_FALSE(outcome.ok());
  EXPECT_NE(outcome.error().find("ImageDisk files cannot hold the 2.88M format"), std::string::npos) << outcome.error();
  EXPECT_TRUE(screen.str().empty());
}

// Both programs on the same keys: the same screen byte for byte, the same
// exit status and the same diskettes.
class BothProgramsTest : public RunFixture, public ::testing::Test {
 protected:
  void SetUp() override { make_folder(); }
  void TearDown() override { fs::remove_all(dir_); }
};

TEST_F(BothProgramsTest, TheFileProgramShowsWhatTheHostBuildShows) {
  const std::vector<uint8_t> image = sample_image(format_named("360K"));
  PackOptions protect;
  protect.password = "Key";
  protect.description_lines = {"A protected", "", "image"};
  struct Case {
    const char* name;
    bool protect;
    std::string keys;
    std::function<void(RunOptions&, MachineFaults&)> setup;
    bool damaged = false;
  } cases[] = {
      {"two copies", false, "\ny\n\nN", nullptr},
      {"wrong password, then the right one", true, "kez\nkey\n\nN", nullptr},
      {"Esc at the password", true, "\x1b", nullptr},
      {"Esc at the insert prompt", false, "\x1b", nullptr},
      {"keys run out", false, "\n", nullptr},
      {"a track fails three times", false, "\nN",
       [](RunOptions&, MachineFaults& h) { h.failures = {{InjectedFailure::Request::format, 2, 1, 3}}; }},
      {"DOS 3.20", false, "", [](RunOptions& o, MachineFaults&) { o.dos_version = 0x0314; }},
      {"DOS 7.10", false, "\nN", [](RunOptions& o, MachineFaults&) { o.dos_version = 0x070A; }},
      {"no drive of the kind", false, "",
       [](RunOptions& o, MachineFaults&) { o.drives['A'] = *drive_spec_named("none"); }},
      {"only its own drive", false, "",
       [](RunOptions& o, MachineFaults&) {
         o.drives['A'] = *drive_spec_named("none");
         o.drives['C'] = *drive_spec_named("360K");
       }},
      {"damaged track", false, "\nN", nullptr, true},
  };
  for (const Case& c : cases) {
    const fs::path exe = pack(image, c.protect ? protect : PackOptions{});
    if (c.damaged) {
      std::vector<uint8_t> bytes = read_file(exe);
      const auto info = read_payload_info(bytes);
      ASSERT_TRUE(info.ok());
      bytes[info->data_offset + 6] ^= 0x55;
      write_file(exe, bytes);
    }
    PlayedRun outcomes[2];
    std::string screens[2];
    std::vector<std::vector<uint8_t>> diskettes[2];
    for (int i = 0; i < 2; ++i) {
      // Host build first, then the file's code, each with fresh faults_ and the case's setup
      // applied to its own options.
      program_ = i == 0 ? Program::host_build : Program::file_code;
      RunOptions options = options_for(exe);
      faults_ = {};
      if (c.setup) c.setup(options, faults_);
      outcomes[i] = run(options, c.keys);
      screens[i] = screen_;
      // Files are read at once, since the second program's run writes over the same copy names.
      for (const SavedDiskette& saved : outcomes[i].diskettes) diskettes[i].push_back(read_file(saved.file));
    }
    EXPECT_EQ(screens[1], screens[0]) << c.name;
    EXPECT_EQ(outcomes[1].exit_status, outcomes[0].exit_status) << c.name;
    EXPECT_EQ(outcomes[1].input_ran_out, outcomes[0].input_ran_out) << c.name;
    EXPECT_EQ(outcomes[1].fault, outcomes[0].fault) << c.name;
    EXPECT_TRUE(diskettes[1] == diskettes[0]) << c.name;
    // Only the number of formatted tracks is compared, not their ids.
    EXPECT_EQ(outcomes[1].formatted_tracks.size(), outcomes[0].formatted_tracks.size()) << c.name;
  }
}

// Programs that are not this project's run as they are: `run` reports what
// they did, not what the payload would have given.
class FileProgramTest : public RunFixture, public ::testing::Test {
 protected:
  void SetUp() override { make_folder(); }
  void TearDown() override { fs::remove_all(dir_); }
};

TEST_F(FileProgramTest, OtherProgramsAreRunAsTheyAre) {
  std::vector<uint8_t> zeroed = default_stub();
  // With nothing left but zeros, the run ends with a fault line starting "the program stopped at "
  // and exit status 1.
  std::fill(zeroed.begin() + 32, zeroed.end(), 0);  // the whole load image
  TestProgram do_nothing;
  do_nothing.image = {0xCD, 0x20};  // int 20h
  // The image is int 20h padded to 100 − 32 = 68 bytes.
  do_nothing.image.resize(100 - 32);
  do_nothing.cs = 0xFFF0;  // the prefix
  do_nothing.ip = 0x100;
  struct Case {
    const char* name;
    std::vector<uint8_t> stub;
    uint8_t status;
    const char* fault;  // the start of the line about it
  } cases[] = {
      {"zeroed load image", zeroed, 1, "the program stopped at "},
      {"a program doing nothing but int 20h", mz_file(do_nothing), 0, ""},
  };
  for (const Case& c : cases) {
    const PlayedRun outcome = run(pack(sample_image(format_named("360K")), {}, c.stub), "\nN");
    EXPECT_EQ(outcome.exit_status, c.status) << c.name;
    // rfind at 0 tests that the fault starts with the expected text. An empty prefix matches
    // anything, so the next check ties an empty fault to an empty expectation.
    EXPECT_EQ(outcome.fault.rfind(c.fault, 0), 0u) << c.name << ": " << outcome.fault;
    EXPECT_EQ(outcome.fault.empty(), *c.fault == 0) << c.name << ": " << outcome.fault;
    // Neither stub writes a diskette or anything to the screen.
    EXPECT_TRUE(outcome.diskettes.empty()) << c.name;
    EXPECT_EQ(screen_, "") << c.name;
  }
}

TEST(RunOptions, ParsesVersionsAndDrives) {
  EXPECT_EQ(parse_dos_version("6.22"), 0x0616);
  // A single minor digit counts tens: 3.3 is 3 × 256 + 30 = 031Eh.
  EXPECT_EQ(parse_dos_version("3.3"), 0x031E);
  EXPECT_EQ(parse_dos_version("7.10"), 0x070A);
  EXPECT_EQ(parse_dos_version("3.20"), 0x0314);
  EXPECT_FALSE(parse_dos_version("6"));
  EXPECT_FALSE(parse_dos_version("6.222"));
  EXPECT_FALSE(parse_dos_version("x.1"));
  // 2147483648 overflows int, so from_chars fails; 256 parses but is above 255.
  EXPECT_FALSE(parse_dos_version("2147483648.0"));
  EXPECT_FALSE(parse_dos_version("256.0"));
  // A minus sign is refused in either part, and an empty part on either side of the dot fails to
  // parse.
  EXPECT_FALSE(parse_dos_version("6.-1"));
  EXPECT_FALSE(parse_dos_version(".22"));
  EXPECT_FALSE(parse_dos_version("6."));
  // The lower-case letter is upper-cased, and the lower-case size name is still recognised.
  const auto drive = parse_drive_option("b:1.44m");
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->first, 'B');
  EXPECT_EQ(drive->second.device_type, DEVICE_OTHER);
  EXPECT_FALSE(parse_drive_option("A:1.3M"));
  EXPECT_FALSE(parse_drive_option("1.44M"));
}

}  // namespace
}  // namespace sfx

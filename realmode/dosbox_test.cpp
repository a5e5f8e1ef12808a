// The real-mode build of the DOS program under DOSBox: packed images run
// through every step, with the keys and the diskette drive A: supplied by the
// resident test helper (TESTHLP.COM). Where the emulated machine of
// `sfxdisk run` can play the same keys, the console output must be the same
// byte for byte: the runner plays the program's logic, DOSBox proves the build.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "control/message_texts.h"
#include "control/startup.h"
#include "host/text/cp437.h"
#include "payload/mz_image.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

constexpr const char* PASSWORD = "secret";

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const fs::path& path) {
  const Bytes bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string screen_text(sfx::MessageId id) {
  std::string text;
  for (const char* p = sfx::MESSAGE_TEXTS[id]; *p; ++p) {
    if (*p == '\n') text += '\r';
    text += *p;
  }
  return text;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The two diskette formats DOSBox mounts that the tests use.
struct Format {
  std::size_t bytes;
  unsigned sectors_per_track;
  unsigned char sectors_per_cluster;
  unsigned char root_entries;
  const char* helper_drive;  // the helper's drive of this type
  const char* type_name;     // as the program names the drive type
};
const Format F1440K{1474560, 18, 1, 224, "dev=7", "1.44M 3.5\""};
const Format F2880K{2949120, 36, 2, 240, "dev=9", "2.88M 3.5\""};

// A FAT12 diskette: boot sector and empty FATs, and with `with_data` tracks
// of noise, of text and left empty, so that DOSBox can mount it and a copy
// carries every kind of track block.
Bytes fat_diskette(const Format& format, bool with_data) {
  Bytes image(format.bytes, 0);
  const unsigned sectors = static_cast<unsigned>(format.bytes / 512);
  const unsigned char boot[] = {0xEB, 0x3C, 0x90, 'S', 'F', 'X', 'T', 'E', 'S', 'T', ' ', 0x00, 0x02,
                                format.sectors_per_cluster, 1, 0, 2, format.root_entries, 0,
                                static_cast<unsigned char>(sectors), static_cast<unsigned char>(sectors >> 8), 0xF0,
                                9, 0, static_cast<unsigned char>(format.sectors_per_track), 0, 2, 0};
  std::copy(std::begin(boot), std::end(boot), image.begin());
  image[510] = 0x55;
  image[511] = 0xAA;
  for (std::size_t fat : {512u, 512u * 10}) {
    image[fat] = 0xF0;
    image[fat + 1] = 0xFF;
    image[fat + 2] = 0xFF;
  }
  if (with_data) {
    std::mt19937 noise(1440);
    const std::string text = "The quick brown fox jumps over the lazy dog. ";
    for (std::size_t at = 40 * 512; at < image.size(); ++at) {
      const std::size_t track = at / (format.sectors_per_track * 512);
      if (track % 3 == 0) image[at] = static_cast<unsigned char>(noise());
      else if (track % 3 == 1) image[at] = static_cast<unsigned char>(text[at % text.size()]);
    }
  }
  return image;
}

bool dosbox_installed() { return std::system("command -v dosbox >/dev/null 2>&1") == 0; }

enum class Payload { plain, protected_image, none, damaged_header, interleaved_and_skewed, dos_text_description };

// Given to `pack` as UTF-8; the program must show it in code page 437.
constexpr const char* DOS_TEXT_DESCRIPTION = "Caf\u00E9 na\u00EFve \u250C\u2500\u2510 \u00BD \u00DF";
constexpr const char* DOS_TEXT_SHOWN = "    Caf\x82 na\x8Bve \xDA\xC4\xBF \xAB \xE1\r\n";

struct DosboxRun {
  std::string output;  // the program's console output
  std::string log;     // what the helper saw
  int exit_status = -1;
  Bytes diskette;      // the mounted A: after the run
};

struct Case;
using Check = void (*)(const Case& c, const DosboxRun& run, const Bytes& source);

struct Case {
  const char* name;
  const Format& format;
  Payload payload;
  bool helper;                 // without it DOSBox has no drive the program can use
  const char* helper_options;  // injected failures
  std::string keys;            // as typed: '\r' Enter, '\x1b' Esc
  int exit_status;
  bool same_as_runner;  // the emulated machine can play this case too
  Check check;          // what else must hold, or null
  const char* dos_version = nullptr;  // "3.20": the version DOS reports, when not its own
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DosboxTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!dosbox_installed()) GTEST_SKIP() << "dosbox is not installed: the real-mode program is not run";
    dir_ = fs::path(SFX_DOSBOX_WORK_DIR) / GetParam().name;
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "c");
    source_ = dir_ / "source.img";
    write_file(source_, fat_diskette(GetParam().format, true));
  }

  // The .EXE under test, in the folder that becomes C:.
  fs::path make_exe(Payload payload) {
    const fs::path exe = dir_ / "c" / "IMAGE.EXE";
    if (payload == Payload::none) {
      fs::copy_file(SFX_DOS_PROGRAM, exe);
      return exe;
    }
    const std::string description = payload == Payload::dos_text_description
                                        ? std::string(" --description \"") + DOS_TEXT_DESCRIPTION + "\""
                                        : " --description \"Test diskette\" --description \"second line\"";
    std::string command = std::string(SFX_TOOL_PATH) + " pack " + source_.string() + " -o " + exe.string() +
                          " --stub " + SFX_DOS_PROGRAM + " --date \"2001-02-03 04:05:06\"" + description;
    if (payload == Payload::interleaved_and_skewed) command += " --interleave 3 --skew -2";
    if (payload == Payload::protected_image) {
      write_text(dir_ / "password.txt", std::string(PASSWORD) + "\n");
      command += " --password-file " + (dir_ / "password.txt").string();
    }
    EXPECT_EQ(std::system((command + " >/dev/null").c_str()), 0) << command;
    if (payload == Payload::damaged_header) {
      // A byte inside the header, after the program's load image.
      Bytes bytes = read_file(exe);
      bytes.at(sfx::mz_image_end(bytes.data()) + 20) ^= 0x55;
      write_file(exe, bytes);
    }
    return exe;
  }

  static std::string helper_keys(const std::string& keys) {
    std::string out;
    for (char c : keys) {
      if (c == '\r') out += "^M";
      else if (c == '\x1b') out += "^[";
      else if (c == ' ') out += "^_";
      else if (c == '^') out += "^^";
      else out += c;
    }
    return out;
  }

  DosboxRun run_in_dosbox(const Case& c) {
    fs::copy_file(SFX_TEST_HELPER, dir_ / "c" / "TESTHLP.COM");
    const fs::path floppy = dir_ / "a.img";
    write_file(floppy, fat_diskette(c.format, false));
    std::string autoexec = "mount c " + (dir_ / "c").string() + "\nimgmount a " + floppy.string() + " -t floppy\nc:\n";
    if (c.helper) {
      autoexec += std::string("TESTHLP ") + c.format.helper_drive + " " + c.helper_options + " keys=" +
                  helper_keys(c.keys) + "\n";
    }
    if (c.dos_version != nullptr) {
      const std::string version = c.dos_version;
      autoexec += "VER SET " + version.substr(0, version.find('.')) + " " + version.substr(version.find('.') + 1) + "\n";
    }
    autoexec += "IMAGE.EXE > OUT.TXT\n";
    // DOSBox's shell opens a redirection even when the IF is false, so every
    // level gets a file of its own and only the levels reached have text.
    for (int level = 0; level <= 2; ++level) {
      autoexec += "IF ERRORLEVEL " + std::to_string(level) + " ECHO reached>RC" + std::to_string(level) + ".TXT\n";
    }
    if (c.helper) autoexec += "TESTHLP dump > LOG.TXT\n";
    autoexec += "exit\n";
    // The oldest processor DOSBox offers, a 386: the program passes its
    // processor check and may use no later instruction.
    write_text(dir_ / "dosbox.conf",
               "[sdl]\noutput=surface\n[dosbox]\nmachine=svga_s3\nmemsize=16\n[cpu]\ncore=normal\ncputype=386\n"
               "cycles=max\n"
               "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\n" +
                   autoexec);
    // DOSBox ends itself at the autoexec's `exit`; the kill after 5 minutes
    // only stops a hang.
    const std::string command = "cd " + dir_.string() + " && HOME=" + dir_.string() +
                                " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -s KILL 300 dosbox -conf dosbox.conf"
                                " >dosbox.log 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "DOSBox did not end by itself; see " << dir_ / "dosbox.log";

    DosboxRun run;
    run.output = read_text(dir_ / "c" / "OUT.TXT");
    run.log = read_text(dir_ / "c" / "LOG.TXT");
    for (int level = 0; level <= 2; ++level) {
      if (!read_text(dir_ / "c" / ("RC" + std::to_string(level) + ".TXT")).empty()) run.exit_status = level;
    }
    run.diskette = read_file(floppy);
    return run;
  }

  // The same .EXE and keys on the emulated machine of `sfxdisk run`.
  std::string run_on_emulated_machine(const fs::path& exe, const Case& c) {
    write_text(dir_ / "keys.txt", c.keys);
    const std::string version = c.dos_version != nullptr ? std::string(" --dos-version ") + c.dos_version : "";
    const std::string command = std::string(SFX_TOOL_PATH) + " run " + exe.string() + version + " --output " +
                                (dir_ / "run-{n}.img").string() + " < " + (dir_ / "keys.txt").string() + " > " +
                                (dir_ / "run.out").string() + " 2>/dev/null";
    (void)std::system(command.c_str());
    return read_text(dir_ / "run.out");
  }

  fs::path dir_;
  fs::path source_;
};

TEST_P(DosboxTest, RunsAsOnTheEmulatedMachine) {
  const Case& c = GetParam();
  const fs::path exe = make_exe(c.payload);
  const DosboxRun run = run_in_dosbox(c);
  SCOPED_TRACE("program output:\n" + run.output + "\nhelper log (start):\n" + run.log.substr(0, 1500));

  if (c.dos_version == nullptr) {  // every version set here is too old
    EXPECT_EQ(run.output.find(screen_text(sfx::MSG_BANNER) + sfx::COPYRIGHT_LINE), 0u);
  }
  EXPECT_EQ(run.exit_status, c.exit_status);
  EXPECT_EQ(run.log.find("BAD"), std::string::npos);
  EXPECT_EQ(run.log.find("KEYS used up"), std::string::npos);
  if (c.same_as_runner) {  // the runner shows the DOS screen's code page 437 as UTF-8
    EXPECT_EQ(sfx::cp437_console_to_utf8(run.output), run_on_emulated_machine(exe, c));
  }
  if (c.check != nullptr) c.check(c, run, read_file(source_));
}

std::string track_log(const Format& format, unsigned cylinder, unsigned head) {
  return "FORMAT c=" + std::to_string(cylinder) + " h=" + std::to_string(head) + "\r\nWRITE first=" +
         std::to_string((cylinder * 2 + head) * format.sectors_per_track) +
         " count=" + std::to_string(format.sectors_per_track) + "\r\n";
}

// Every track formatted and written in order, with the locks around them and
// the drive's own parameters restored at the end.
void check_complete_copy(const Case& c, const DosboxRun& run, const Bytes& source) {
  EXPECT_TRUE(run.diskette == source) << "the diskette in A: differs from the source image";
  std::string layout;
  for (unsigned id = 1; id <= c.format.sectors_per_track; ++id) layout += (id > 1 ? "," : "") + std::to_string(id);
  std::string tracks;
  for (unsigned cylinder = 0; cylinder < 80; ++cylinder) {
    for (unsigned head = 0; head < 2; ++head) tracks += track_log(c.format, cylinder, head);
  }
  const std::string preparation = "ACCESS sf=0 flag=1\r\nSET sf=5 cyl=80 spt=" +
                                  std::to_string(c.format.sectors_per_track) + " layout=" + layout +
                                  "\r\nLOCK level=0 perm=0\r\nLOCK level=0 perm=4\r\n";
  EXPECT_NE(run.log.find(preparation + tracks + "UNLOCK\r\nUNLOCK\r\nSET sf=4 restore\r\n"), std::string::npos);
  EXPECT_NE(run.output.find("Test diskette"), std::string::npos);
  EXPECT_NE(run.output.find("second line"), std::string::npos);
}

// Interleave 3 and skew -2 on two heads: every track turns the layout two
// sectors further, and each is sent before its track is formatted.
void check_skewed_copy(const Case& c, const DosboxRun& run, const Bytes& source) {
  EXPECT_TRUE(run.diskette == source) << "the diskette in A: differs from the source image";
  const std::string set = "SET sf=5 cyl=80 spt=18 layout=";
  const std::string first_tracks =
      set + "1,7,13,2,8,14,3,9,15,4,10,16,5,11,17,6,12,18\r\n" + track_log(c.format, 0, 0) +
      set + "12,18,1,7,13,2,8,14,3,9,15,4,10,16,5,11,17,6\r\n" + track_log(c.format, 0, 1) +
      set + "17,6,12,18,1,7,13,2,8,14,3,9,15,4,10,16,5,11\r\n" + track_log(c.format, 1, 0);
  EXPECT_NE(run.log.find(first_tracks), std::string::npos);
  EXPECT_EQ(count_of(run.log, set), 1u + 160u) << "once at preparation, then before every track";
}

void check_password_copy(const Case& c, const DosboxRun& run, const Bytes& source) {
  check_complete_copy(c, run, source);
  EXPECT_EQ(count_of(run.output, screen_text(sfx::MSG_BAD_PASSWORD)), 1u);
}

// Terminated through interrupt 20h, which needs the prefix as code segment.
void check_dos_too_old(const Case&, const DosboxRun& run, const Bytes&) {
  EXPECT_EQ(run.output, "\r\nRequires at least DOS 3.3\r\n");
}

void check_image_damaged(const Case&, const DosboxRun& run, const Bytes&) {
  EXPECT_NE(run.output.find(screen_text(sfx::MSG_IMAGE_DAMAGED)), std::string::npos);
  EXPECT_EQ(run.log.find("GET"), std::string::npos) << "no drive is looked for";
}

void check_no_drive(const Case& c, const DosboxRun& run, const Bytes&) {
  EXPECT_NE(run.output.find(screen_text(sfx::MSG_NEED_DRIVE) + c.format.type_name +
                            screen_text(sfx::MSG_NEED_DRIVE_END)),
            std::string::npos);
}

void check_dos_text_description(const Case&, const DosboxRun& run, const Bytes&) {
  EXPECT_NE(run.output.find(DOS_TEXT_SHOWN), std::string::npos) << "shown byte for byte in code page 437";
}

void check_cancel(const Case&, const DosboxRun& run, const Bytes&) {
  EXPECT_NE(run.output.find(screen_text(sfx::MSG_CANCELLED)), std::string::npos);
  EXPECT_EQ(run.log.find("FORMAT"), std::string::npos) << "nothing is formatted";
}

// Three failures of one track end the copy there; the drive is still
// unlocked and restored, and another copy is offered.
void check_format_failure(const Case& c, const DosboxRun& run, const Bytes&) {
  const std::string failed = "FORMAT c=5 h=1 failed\r\n";
  EXPECT_EQ(count_of(run.log, failed), 3u);
  EXPECT_NE(run.log.find(track_log(c.format, 5, 0) + failed + failed + failed + "UNLOCK\r\nUNLOCK\r\nSET sf=4 restore\r\n"),
            std::string::npos);
  EXPECT_EQ(run.log.find("FORMAT c=6"), std::string::npos);
  EXPECT_NE(run.output.find(screen_text(sfx::MSG_WRITE_FAILED) + screen_text(sfx::MSG_ANOTHER_COPY)),
            std::string::npos);
}

// Keys: '\r' Enter, '\x1b' Esc. The 2.88M copy has the smallest stream buffer
// of all formats, so that chunks are read in the most pieces.
const Case CASES[] = {
    {"dos_3_20", F1440K, Payload::plain, true, "", "", 0, true, check_dos_too_old, "3.20"},
    {"nothing_appended", F1440K, Payload::none, true, "", "", 1, true, check_image_damaged},
    {"damaged_header", F1440K, Payload::damaged_header, true, "", "", 1, true, check_image_damaged},
    {"no_drive_of_the_type", F1440K, Payload::plain, false, "", "", 1, false, check_no_drive},
    {"esc_at_insert_prompt", F1440K, Payload::plain, true, "", "\x1b", 1, true, check_cancel},
    {"description_in_code_page_437", F1440K, Payload::dos_text_description, true, "", "\x1b", 1, true,
     check_dos_text_description},
    {"complete_copy", F1440K, Payload::plain, true, "", "\rN", 0, true, check_complete_copy},
    {"wrong_then_right_password", F1440K, Payload::protected_image, true, "", "guess\rsecret\r\rN", 0, true,
     check_password_copy},
    {"format_fails_three_times", F1440K, Payload::plain, true, "fail=5,1,3", "\rN", 1, false, check_format_failure},
    {"complete_copy_interleaved_and_skewed", F1440K, Payload::interleaved_and_skewed, true, "", "\rN", 0, true,
     check_skewed_copy},
    {"complete_copy_2880k_protected", F2880K, Payload::protected_image, true, "", "secret\r\rN", 0, true,
     check_complete_copy},
};

INSTANTIATE_TEST_SUITE_P(Program, DosboxTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

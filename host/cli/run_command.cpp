#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <streambuf>

#include "host/cli/commands.h"
#include "host/disk_image/disk_file_types.h"
#include "host/cli/packed_file.h"
#include "host/cli/terminal_text.h"
#include "host/run/run_session.h"
#include "host/text/console_stream.h"
#include "host/text/cp437.h"
#include "host/util/signal_cleanup.h"

namespace sfx {
namespace {

const char* const DRIVE_TYPES_HELP =
    "TYPE is one of 360K, 1.2M, 720K, 1.44M, 2.88M, 2.88M/7 (a 2.88M drive that reports device type 7, as "
    "older DOS versions do), 8inch, fixed (a fixed disk) or none";

// Keys typed on a Linux terminal come as UTF-8; a DOS keyboard gives code
// page 437. A character that code page lacks is dropped, as a key DOS has not.
class DosKeyboard : public KeySource {
 public:
  explicit DosKeyboard(std::unique_ptr<KeySource> terminal) : terminal_(std::move(terminal)) {}

  std::optional<uint8_t> next_key() override {
    for (;;) {
      const std::optional<uint8_t> key = terminal_->next_key();
      if (!key || *key < 0x80) return key;
      std::string typed(1, static_cast<char>(*key));
      const size_t length = *key >= 0xF0 ? 4 : *key >= 0xE0 ? 3 : 2;
      while (typed.size() < length) {
        const std::optional<uint8_t> more = terminal_->next_key();
        if (!more) return std::nullopt;
        typed += static_cast<char>(*more);
      }
      const auto dos = utf8_to_cp437(typed, TextRole{"a key", true});
      if (dos && dos->size() == 1) return static_cast<uint8_t>((*dos)[0]);
    }
  }
  void discard_typeahead() override { terminal_->discard_typeahead(); }

 private:
  std::unique_ptr<KeySource> terminal_;
};

std::unique_ptr<KeySource> keyboard() {
  if (isatty(STDIN_FILENO)) return std::make_unique<DosKeyboard>(standard_input_keys());
  return standard_input_keys();  // a script gives the key codes themselves
}

struct RunArgs {
  std::string exe;
  std::vector<std::string> drives;
  std::string output;
  bool force = false;
  std::string dos_version = "6.22";
  std::string last_drive = "E";
  bool quiet = false;
  bool host_build = false;
};

// The screen of the emulated machine on standard output, remembering
// whether its cursor stands at the start of a line, so that a note on
// standard error gets a line of its own.
class ScreenBuffer final : public std::streambuf {
 public:
  explicit ScreenBuffer(std::streambuf* target) : target_(target) {}
  bool at_line_start() const { return at_line_start_; }
  void line_started() { at_line_start_ = true; }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    at_line_start_ = c == '\n';
    return target_->sputc(static_cast<char>(c));
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (count > 0) at_line_start_ = text[count - 1] == '\n';
    return target_->sputn(text, count);
  }
  int sync() override { return target_->pubsync(); }

 private:
  std::streambuf* target_;
  bool at_line_start_ = true;
};

// Notes of the run on standard error, each on a line of its own also when
// the screen shares the terminal.
class RunNotes {
 public:
  explicit RunNotes(ScreenBuffer& screen) : screen_(screen) {}
  void print(const std::string& note) {
    std::cout.flush();
    if (!screen_.at_line_start() && isatty(STDOUT_FILENO) && isatty(STDERR_FILENO)) {
      std::fputc('\n', stderr);
      screen_.line_started();
    }
    print_line(stderr, "sfxdisk run: " + note);
  }

 private:
  ScreenBuffer& screen_;
};

std::string interrupted_note(const std::vector<std::string>& complete) {
  // On a terminal the screen's line may be unfinished.
  std::string note = std::string(isatty(STDERR_FILENO) ? "\n" : "") + "sfxdisk run: interrupted; ";
  if (complete.empty()) return note + "no diskette was completed\n";
  note += complete.size() == 1 ? "the complete diskette: " : "the complete diskettes: ";
  for (size_t i = 0; i < complete.size(); ++i) note += (i ? ", " : "") + terminal_text(complete[i]);
  return note + "\n";
}

std::string saved_note(const SavedDiskette& saved) {
  const std::string number = "diskette " + std::to_string(saved.number);
  if (saved.complete) return number + " saved as " + saved.file.string();
  return number + " is incomplete (the copy stopped at " + saved.stopped_at + "); saved as " + saved.file.string();
}

// The keys come raw from the terminal, where Ctrl-C would arrive only as a
// key, read at the next prompt or dropped with the keys typed ahead. Let it
// raise SIGINT instead, so that it ends the run at any moment; the other
// signal keys (quit, suspend) stay off, for they would leave the terminal raw.
void interrupt_from_terminal() {
  termios raw{};
  if (tcgetattr(STDIN_FILENO, &raw) != 0) return;
  raw.c_lflag |= ISIG;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// The options' values, or the usage message for the first bad one.
Result<RunOptions> convert_options(const RunArgs& a) {
  RunOptions options;
  options.exe = a.exe;
  options.output_pattern = a.output;
  options.replace = a.force;
  options.host_build = a.host_build;
  const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(a.last_drive.empty() ? 0 : a.last_drive[0])));
  if (a.last_drive.size() != 1 || last < 'C' || last > 'Z')
    return Error{"--lastdrive takes one letter from C to Z, not \"" + a.last_drive + "\""};
  options.last_drive = last;
  const auto version = parse_dos_version(a.dos_version);
  if (!version)
    return Error{"--dos-version takes a version X.YY from 1.0 to 255.99, for instance 6.22 or 3.30, not \"" +
                 a.dos_version + "\""};
  options.dos_version = *version;
  for (const std::string& text : a.drives) {
    const auto drive = parse_drive_option(text);
    if (!drive) return Error{"--drive takes LETTER:TYPE, " + std::string(DRIVE_TYPES_HELP) + "; not \"" + text + "\""};
    if (drive->first == 'C')
      return Error{"--drive cannot change C:, the fixed disk the program runs from; give A:, B: or D: to Z:"};
    if (drive->first > last)
      return Error{std::string("--drive ") + drive->first + ": lies beyond the last drive, " + last + ": (see --lastdrive)"};
    options.drives[drive->first] = drive->second;
  }
  if (a.output == "-") return Error{"--output takes a file name pattern; diskettes cannot go to standard output"};
  if (a.exe == "-") return Error{"run needs the .EXE as a file, for its keys come from standard input"};
  return options;
}

int run_run(const RunArgs& a) {
  auto converted = convert_options(a);
  if (!converted) return usage_error("run", converted.error());
  RunOptions options = std::move(*converted);

  // The DOS program's code page 437 shown as UTF-8, its lines followed.
  ScreenBuffer screen_buffer(std::cout.rdbuf());
  Cp437ConsoleBuffer console(&screen_buffer);
  std::ostream screen(&console);
  RunNotes notes(screen_buffer);
  std::vector<std::string> complete;
  set_signal_note(interrupted_note(complete));
  options.on_saved = [&](const SavedDiskette& saved) {
    if (saved.complete) complete.push_back(saved.file.string());
    set_signal_note(interrupted_note(complete));
    if (!a.quiet) notes.print(saved_note(saved));
  };

  // The keys come raw from a terminal; a signal gives it its settings back.
  termios terminal{};
  const bool on_terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &terminal) == 0;
  if (on_terminal) restore_terminal_on_signal(STDIN_FILENO, terminal);
  std::unique_ptr<KeySource> keys = keyboard();
  if (on_terminal) interrupt_from_terminal();
  const auto outcome = run_packed_program(options, std::move(keys), screen);
  screen.flush();
  if (on_terminal) forget_terminal();

  if (outcome && outcome->interrupted) end_by_signal(SIGINT);  // writes the note of the complete diskettes
  set_signal_note({});
  if (!screen_buffer.at_line_start() && isatty(STDOUT_FILENO)) std::fputc('\n', stdout);
  std::fflush(stdout);
  if (!outcome) {
    print_error("run", outcome.error());
    return EXIT_FAILED;
  }
  if (outcome->input_ran_out) notes.print("the program waited for a key, but the scripted input had ended");
  if (!outcome->fault.empty()) notes.print(outcome->fault);
  // The program says only that its image is damaged; the rule it applied
  // (in the drive of the image's own kind) is the one `test` names.
  if (outcome->exit_status != 0 && a.drives.empty())
    if (auto file = open_packed_file(a.exe, DiskCommand::run); !file && file.fault() != Fault::none) notes.print(file.error());
  if (outcome->exit_status == 0 && outcome->diskettes.empty())
    notes.print("the program ended with status 0 without writing a diskette");
  return outcome->exit_status;
}

}  // namespace

Command add_run_command(CLI::App& app) {
  auto args = std::make_shared<RunArgs>();
  auto* cmd = app.add_subcommand("run", "Run a packed .EXE's own 16-bit program on an emulated PC with DOS that saves "
                                        "the diskettes");
  cmd->footer(
      "The machine's diskette drives save " + kinds_written_text(DiskCommand::run) + "; an HFE file records the "
      "diskette as a drive of its own kind reads it. Keys come from the terminal or, when standard input is "
      "redirected, from its bytes (a line feed is Enter). Each diskette is named on standard error when it is "
      "saved. Ctrl-C ends the run at once and lists the complete diskettes. The exit status is the program's.");
  cmd->add_option("FILE.EXE", args->exe,
                  "The packed program; run reads " + kinds_read_text(DiskCommand::run) +
                      " and names what any other diskette file is")->required()->type_name("");
  cmd->add_option("--drive", args->drives,
                  std::string("A drive of the machine, e.g. A:1.44M (repeatable); ") + DRIVE_TYPES_HELP +
                      ". Default: A: of the kind the image needs; C: is the fixed disk that holds the .EXE's "
                      "directory")
      ->type_name("LETTER:TYPE");
  cmd->add_option("--output", args->output,
                  "Where each diskette written is saved: a raw image (.img, .ima or no extension), or an ImageDisk "
                  "(.imd) or HFE (.hfe) file of the tracks as formatted, by the extension (others are refused); every "
                  "{n} is the copy number; a copy that did not complete gets -incomplete before the extension "
                  "(default: NAME-{n}.img in the current directory)")
      ->type_name("PATTERN");
  cmd->add_flag("-f,--force", args->force, "Replace existing diskette images (never the .EXE, a link or a device)");
  cmd->add_option("--dos-version", args->dos_version,
                  "The DOS version the machine reports, 1.0 to 255.99 (default 6.22); one digit after the point "
                  "is tenths, as DOS numbers its versions: 6.2 is 6.20, 3.3 is 3.30")
      ->type_name("X.YY");
  cmd->add_option("--lastdrive", args->last_drive, "The last drive letter, C to Z (default E)")->type_name("LETTER");
  cmd->add_flag("-q,--quiet", args->quiet, "No note on standard error as each diskette is saved");
  cmd->add_flag("--host-build", args->host_build,
                "Play the file's payload with this sfxdisk's own program code built for the host instead of the "
                "16-bit program in the file (which then does not run)");
  return {cmd, [args] { return run_run(*args); }};
}

}  // namespace sfx

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <memory>

#include "host/cli/commands.h"
#include "host/run/run_session.h"
#include "host/text/console_stream.h"
#include "host/text/cp437.h"

namespace sfx {
namespace {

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
  std::string dos_version = "6.22";
  std::string last_drive = "E";
  bool host_build = false;
};

CLI::Validator drive_validator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (parse_drive_option(text)) return {};
        return "--drive takes LETTER:TYPE, TYPE one of 360K, 1.2M, 720K, 1.44M, 2.88M, 2.88M/7, 8inch, fixed, none";
      },
      "LETTER:TYPE");
}

CLI::Validator version_validator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        return parse_dos_version(text) ? std::string{} : "--dos-version takes X.YY, for instance 6.22 or 3.30";
      },
      "X.YY");
}

CLI::Validator letter_validator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (text.size() == 1 && std::toupper(static_cast<unsigned char>(text[0])) >= 'C' &&
            std::toupper(static_cast<unsigned char>(text[0])) <= 'Z')
          return {};
        return "--lastdrive takes one letter from C to Z";
      },
      "LETTER");
}

}  // namespace

void add_run_command(CLI::App& app, int& exit_status) {
  auto args = std::make_shared<RunArgs>();
  auto* cmd = app.add_subcommand("run", "Run a packed .EXE's own 16-bit program on an emulated PC with DOS; keys come "
                                        "from the terminal or, when standard input is redirected, from its bytes (a line "
                                        "feed is Enter)");
  cmd->add_option("FILE.EXE", args->exe, "The packed program")->required();
  cmd->add_option("--drive", args->drives,
                  "A drive of the machine, e.g. A:1.44M (repeatable; default: A: of the kind the image needs, "
                  "C: a fixed disk holding the .EXE's folder)")
      ->check(drive_validator());
  cmd->add_option("--output", args->output,
                  "Where each diskette written is saved: a raw image, or an ImageDisk file of the tracks as "
                  "formatted when the name ends in .imd; {n} is the copy number (default: NAME-{n}.img in the "
                  "current folder)");
  cmd->add_option("--dos-version", args->dos_version, "The DOS version the machine reports (default 6.22)")
      ->check(version_validator());
  cmd->add_option("--lastdrive", args->last_drive, "The last drive letter (default E)")->check(letter_validator());
  cmd->add_flag("--host-build", args->host_build,
                "Play the file's payload with this sfxdisk's own program code built for the host instead of the "
                "16-bit program in the file (which then does not run)");

  cmd->callback([args, &exit_status] {
    RunOptions options;
    options.exe = args->exe;
    for (const std::string& text : args->drives) {
      const auto drive = parse_drive_option(text);
      options.drives[drive->first] = drive->second;
    }
    options.output_pattern = args->output;
    options.dos_version = *parse_dos_version(args->dos_version);
    options.last_drive = static_cast<char>(std::toupper(static_cast<unsigned char>(args->last_drive[0])));
    options.host_build = args->host_build;

    Cp437ConsoleBuffer console(std::cout.rdbuf());
    std::ostream screen(&console);
    const auto outcome = run_packed_program(options, keyboard(), screen);
    screen.flush();
    if (!outcome) {
      std::fprintf(stderr, "sfxdisk run: %s\n", outcome.error().c_str());
      exit_status = 1;
      return;
    }
    std::fprintf(stderr, "\n");
    for (size_t i = 0; i < outcome->diskettes.size(); ++i)
      std::fprintf(stderr, "sfxdisk run: diskette %zu saved as %s\n", i + 1, outcome->diskettes[i].string().c_str());
    if (outcome->input_ran_out)
      std::fprintf(stderr, "sfxdisk run: the program waited for a key, but the scripted input had ended\n");
    if (!outcome->fault.empty()) std::fprintf(stderr, "sfxdisk run: %s\n", outcome->fault.c_str());
    if (outcome->exit_status == 0 && outcome->diskettes.empty())
      std::fprintf(stderr, "sfxdisk run: the program ended with status 0 without writing a diskette\n");
    exit_status = outcome->exit_status;
  });
}

}  // namespace sfx

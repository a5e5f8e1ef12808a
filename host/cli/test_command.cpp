/*
 * Implements the test command: each named packed file is opened, unlocked through one
 * PasswordSource shared by all the files, and checked, giving one line per file, on standard
 * output when good and on standard error when not. run_test first refuses a command line where
 * more than one argument would read standard input. It then checks every file, even after a
 * failure, and the exit status tells whether all of them passed.
 */
#include <memory>

#include "host/cli/commands.h"
#include "host/cli/file_arguments.h"
#include "host/cli/packed_file.h"
#include "host/cli/terminal_text.h"
#include "host/inspect/data_check.h"

namespace sfx {
namespace {

struct TestArgs {
  std::vector<std::string> files;
  std::string password_file;
  Verbosity verbosity;
};

// Checks one file: one line on standard output when it is good, one on
// standard error when it is not.
bool test_file(const std::string& name, PasswordSource& passwords, const Verbosity& verbosity) {
  auto file = open_packed_file(name, DiskCommand::test);
  if (!file) {
    print_error("test", file.error());
    return false;
  }
  const std::string shown = shown_input(name);
  auto state = unlock_data(*file, passwords);
  if (!state) {
    print_error("test", shown + ": " + state.error());
    return false;
  }
  const DataCheck check = check_unlocked_file(*file, *state, [&](const TrackReport& track) {
    // Track lines appear only when verbose, each one prefixed with the shown file name.
    if (verbosity.verbose) print_line(stdout, shown + ":" + track_line(track));
  });
  if (!check.good) {
    print_error("test", check.line);
    return false;
  }
  // quiet drops only the success line; failures still reach standard error.
  if (!verbosity.quiet) print_line(stdout, check.line);
  return true;
}

int run_test(const TestArgs& a) {
  // The password file goes in with every FILE, so standard_input_conflict sees each value that
  // could be "-".
  std::vector<std::pair<std::string, std::string>> stdin_uses = {{"--password-file", a.password_file}};
  for (const std::string& file : a.files) stdin_uses.emplace_back("FILE", file);
  if (auto conflict = standard_input_conflict(stdin_uses)) return usage_error("test", *conflict);
  PasswordSource passwords(a.password_file);
  bool all_good = true;
  // test_file comes before the &&, so a failure does not stop the files after it from being
  // checked.
  for (const std::string& file : a.files) all_good = test_file(file, passwords, a.verbosity) && all_good;
  return all_good ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

Command add_test_command(CLI::App& app) {
  // Shared with the returned callback, so the values the parser stores into these fields are still
  // there when run_test runs.
  auto args = std::make_shared<TestArgs>();
  auto* cmd = app.add_subcommand("test", "Check packed .EXE files completely, writing nothing");
  cmd->footer(
      "Checks each file as its DOS program does: the header (as the program would write the image in a drive of "
      "its own kind), the description and every track, and prints one line for it, naming the rule a file breaks. "
      "The exit status is 1 if any file failed.");
  cmd->add_option("FILE", args->files, "Packed .EXE files (- for standard input)")->required()->type_name("");
  cmd->add_option("--password-file", args->password_file,
                  "Password of protected images on the first line of this file (- for standard input); without it "
                  "the password is asked on the terminal, also when standard input is redirected")
      ->type_name("FILE");
  add_verbosity_flags(*cmd, args->verbosity, "Also list how each track is stored");
  return {cmd, [args] { return run_test(*args); }};
}

}  // namespace sfx

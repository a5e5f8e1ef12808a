/*
 * Entry point of sfxdisk: builds the CLI11 parser with its seven subcommands, refuses two argument
 * shapes before parsing, parses, and runs the one subcommand that was parsed. Each add_*_command
 * returns a Command pairing its subcommand with a run callback. After parsing, main finds the
 * parsed one, checks the words after "--" with unparsed_fault, and returns the callback's exit
 * status. Help, version and parse errors end the run before any command runs.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/cli/password_input.h"
#include "host/cli/terminal_text.h"
#include "host/cli/usage.h"
#include "host/util/signal_cleanup.h"

#ifndef SFX_VERSION
// The version string printed when the build supplies none.
#define SFX_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  // Installed first, so it is in place for the whole run.
  sfx::install_signal_cleanup();
  // The arguments without the program name; std::min keeps an argc of 0 from reaching past argv.
  const std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
  CLI::App app{"Makes, inspects and plays self-extracting diskette images for DOS.", "sfxdisk"};
  app.formatter(sfx::help_formatter());
  app.require_subcommand(1);
  app.set_version_flag("--version", "sfxdisk " SFX_VERSION, "Print the version and exit");
  std::vector<sfx::Command> commands = {sfx::add_pack_command(app), sfx::add_info_command(app),
                                        sfx::add_test_command(app), sfx::add_extract_command(app),
                                        sfx::add_list_command(app),  sfx::add_run_command(app),
                                        sfx::add_scan_command(app)};
  for (sfx::Command& command : commands) command.app->group("Commands");
  app.footer("Run sfxdisk COMMAND --help for the options of a command.");
  // Asked for before the parser, which would take the word as an image.
  if (!words.empty() && words[0] == "pack") {
    if (auto fault = sfx::password_word_fault({words.begin() + 1, words.end()}))
      return sfx::usage_error("pack", *fault);
  }
  // --version followed by any word is refused with its own message rather than by the parser.
  if (words.size() > 1 && words[0] == "--version") {
    sfx::print_line(stderr, "sfxdisk: --version takes no arguments, not \"" + words[1] + "\" (see sfxdisk --help)");
    return sfx::EXIT_USAGE;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {  // --help, --version
    // app.exit prints the help or version text and gives its exit status.
    return app.exit(done);
  } catch (const CLI::ParseError& error) {
    sfx::print_line(stderr, sfx::usage_error_text(app, error));
    return sfx::EXIT_USAGE;
  }
  const auto separator = std::find(words.begin(), words.end(), "--");
  // The words after the first "--", or none when there is no "--".
  const std::vector<std::string> after_separator(separator == words.end() ? separator : separator + 1, words.end());
  for (sfx::Command& command : commands) {
    if (!command.app->parsed()) continue;
    if (auto fault = sfx::unparsed_fault(*command.app, command.may_be_empty, after_separator))
      return sfx::usage_error(command.app->get_name(), *fault);
    return command.run();
  }
  // Reached only if no subcommand reports that it was parsed.
  return sfx::EXIT_USAGE;
}

/*
 * Shared helpers for the subcommands: an error line naming the command, a usage-error variant that
 * points to --help and returns EXIT_USAGE, and the paired -q/-v flags.
 */
#include "host/cli/commands.h"
#include "host/cli/terminal_text.h"

namespace sfx {

void print_error(const std::string& command, const std::string& message) {
  print_line(stderr, "sfxdisk " + command + ": " + message);
}

int usage_error(const std::string& command, const std::string& message) {
  print_error(command, message + " (see sfxdisk " + command + " --help)");
  return EXIT_USAGE;
}

void add_verbosity_flags(CLI::App& command, Verbosity& verbosity, const std::string& verbose_help) {
  auto* quiet = command.add_flag("-q,--quiet", verbosity.quiet, "Print nothing but errors");
  // Because of excludes, CLI11 rejects -q and -v given together while parsing, before any command
  // body runs.
  command.add_flag("-v,--verbose", verbosity.verbose, verbose_help)->excludes(quiet);
}

}  // namespace sfx

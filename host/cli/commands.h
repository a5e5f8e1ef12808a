// The subcommands of `sfxdisk`. Each adds its options to the application and
// gives the body that runs when it is chosen, after the whole command line
// has been parsed. Exit statuses: 0 success, 1 failure (one line on stderr
// for each), 2 bad usage.
#pragma once
#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace sfx {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

struct Command {
  CLI::App* app;
  std::function<int()> run;
  std::vector<std::string> may_be_empty = {};  // options whose value may be empty ("--description")
};

// "sfxdisk COMMAND: message" on stderr, control characters made harmless.
void print_error(const std::string& command, const std::string& message);

// The same for bad usage found after parsing; returns EXIT_USAGE.
int usage_error(const std::string& command, const std::string& message);

// -q and -v, which every command that reports progress takes.
struct Verbosity {
  bool quiet = false;
  bool verbose = false;
};
void add_verbosity_flags(CLI::App& command, Verbosity& verbosity, const std::string& verbose_help);

Command add_pack_command(CLI::App& app);
Command add_info_command(CLI::App& app);
Command add_test_command(CLI::App& app);
Command add_extract_command(CLI::App& app);
Command add_list_command(CLI::App& app);
Command add_run_command(CLI::App& app);
Command add_scan_command(CLI::App& app);

}  // namespace sfx

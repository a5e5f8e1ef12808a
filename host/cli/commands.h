// The subcommands of `sfxdisk`. Each adds itself to the application and, when
// it runs, stores its exit status: 0 success, 1 failure (one line on stderr).
#pragma once
#include <CLI/CLI.hpp>

namespace sfx {

void add_pack_command(CLI::App& app, int& exit_status);
void add_info_command(CLI::App& app, int& exit_status);
void add_test_command(CLI::App& app, int& exit_status);
void add_extract_command(CLI::App& app, int& exit_status);
void add_run_command(CLI::App& app, int& exit_status);

}  // namespace sfx

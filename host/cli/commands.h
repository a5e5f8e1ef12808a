// The subcommands of `sfxdisk`. Each adds itself to the application and, when
// it runs, stores its exit status: 0 success, 1 failure (one line on stderr).
#pragma once
#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>

#include "host/util/result.h"

namespace sfx {

// The callback of subcommand `name`: runs `body`, and on failure prints
// "sfxdisk NAME: message" on stderr and sets the exit status to 1.
inline std::function<void()> reporting_failure(const char* name, int& exit_status, std::function<Status()> body) {
  return [name, &exit_status, body = std::move(body)] {
    Status done = body();
    if (!done) {
      std::fprintf(stderr, "sfxdisk %s: %s\n", name, done.error().c_str());
      exit_status = 1;
    }
  };
}

void add_pack_command(CLI::App& app, int& exit_status);
void add_info_command(CLI::App& app, int& exit_status);
void add_test_command(CLI::App& app, int& exit_status);
void add_extract_command(CLI::App& app, int& exit_status);
void add_list_command(CLI::App& app, int& exit_status);
void add_run_command(CLI::App& app, int& exit_status);

}  // namespace sfx

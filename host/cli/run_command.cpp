#include "host/cli/commands.h"

namespace sfx {

// Placeholder until the emulated DOS machine lands.
void add_run_command(CLI::App& app, int& exit_status) {
  auto* run = app.add_subcommand("run", "Play a packed .EXE on an emulated DOS machine");
  run->callback([&exit_status] {
    std::fprintf(stderr, "sfxdisk run: not available yet\n");
    exit_status = 1;
  });
}

}  // namespace sfx

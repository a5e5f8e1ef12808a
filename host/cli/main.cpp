#include <cstdio>

#include "host/cli/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"sfxdisk: makes, inspects and plays self-extracting diskette images for DOS"};
  app.require_subcommand(1);
  int exit_status = 0;
  sfx::add_pack_command(app, exit_status);
  sfx::add_info_command(app, exit_status);
  sfx::add_test_command(app, exit_status);
  sfx::add_extract_command(app, exit_status);
  sfx::add_list_command(app, exit_status);
  sfx::add_run_command(app, exit_status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "sfxdisk: %s (see sfxdisk --help)\n", e.what());
    return 2;
  }
  return exit_status;
}

#include <cstdio>
#include <vector>

#include "host/cli/commands.h"
#include "host/cli/terminal_text.h"
#include "host/cli/usage.h"
#include "host/util/signal_cleanup.h"

#ifndef SFX_VERSION
#define SFX_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  sfx::install_signal_cleanup();
  CLI::App app{"Makes, inspects and plays self-extracting diskette images for DOS.", "sfxdisk"};
  app.formatter(sfx::help_formatter());
  app.require_subcommand(1);
  app.set_version_flag("--version", "sfxdisk " SFX_VERSION, "Print the version and exit");
  std::vector<sfx::Command> commands = {sfx::add_pack_command(app), sfx::add_info_command(app),
                                        sfx::add_test_command(app), sfx::add_extract_command(app),
                                        sfx::add_list_command(app),  sfx::add_run_command(app)};
  for (sfx::Command& command : commands) command.app->group("Commands");
  app.footer("Run sfxdisk COMMAND --help for the options of a command.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {  // --help, --version
    return app.exit(done);
  } catch (const CLI::ParseError& error) {
    sfx::print_line(stderr, sfx::usage_error_text(app, error));
    return sfx::EXIT_USAGE;
  }
  for (sfx::Command& command : commands)
    if (command.app->parsed()) return command.run();
  return sfx::EXIT_USAGE;
}

#include <cstdio>
#include <memory>

#include "host/cli/commands.h"
#include "host/cli/packed_file.h"

namespace sfx {
namespace {

struct TestArgs {
  std::string file;
  std::string password_file;
};

Status run_test(const TestArgs& a) {
  auto file = open_packed_file(a.file);
  if (!file) return Error{file.error()};
  auto state = unlock_data(*file, a.password_file);
  if (!state) return Error{state.error()};
  size_t tracks = 0;
  Status decoded = decode_tracks(file->bytes, file->info, *state,
                                 [&](const TrackReport&, std::span<const uint8_t>) { ++tracks; });
  if (!decoded) return decoded;
  std::printf("%s: all %zu stored tracks decode and pass their checks\n", a.file.c_str(), tracks);
  return ok_status();
}

}  // namespace

void add_test_command(CLI::App& app, int& exit_status) {
  auto args = std::make_shared<TestArgs>();
  auto* cmd = app.add_subcommand("test", "Decode every track of a packed .EXE and check it, writing nothing");
  cmd->add_option("FILE", args->file, "The packed .EXE")->required();
  cmd->add_option("--password-file", args->password_file,
                  "Password of a protected image on the first line of this file (- for standard input)");
  cmd->callback(reporting_failure("test", exit_status, [args] { return run_test(*args); }));
}

}  // namespace sfx

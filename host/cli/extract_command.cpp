#include <cstdio>
#include <memory>

#include "host/cli/commands.h"
#include "host/cli/packed_file.h"
#include "host/util/files.h"

namespace sfx {
namespace {

struct ExtractArgs {
  std::string file;
  std::string output;
  std::string password_file;
  bool force = false;
};

Status run_extract(const ExtractArgs& a) {
  auto file = open_packed_file(a.file);
  if (!file) return Error{file.error()};
  auto state = unlock_data(*file, a.password_file);
  if (!state) return Error{state.error()};
  auto image = extract_image(file->bytes, file->info, *state);
  if (!image) return Error{image.error()};
  if (Status written = write_file_atomically(a.output, *image, a.force); !written) return written;
  std::printf("%s: %zu bytes written\n", a.output.c_str(), image->size());
  return ok_status();
}

}  // namespace

void add_extract_command(CLI::App& app, int& exit_status) {
  auto args = std::make_shared<ExtractArgs>();
  auto* cmd = app.add_subcommand("extract", "Write the raw diskette image held in a packed .EXE");
  cmd->add_option("FILE", args->file, "The packed .EXE")->required();
  cmd->add_option("-o,--output", args->output, "The raw image to write")->required();
  cmd->add_option("--password-file", args->password_file,
                  "Password of a protected image on the first line of this file (- for standard input)");
  cmd->add_flag("-f,--force", args->force, "Replace an existing output file");
  cmd->callback(reporting_failure("extract", exit_status, [args] { return run_extract(*args); }));
}

}  // namespace sfx

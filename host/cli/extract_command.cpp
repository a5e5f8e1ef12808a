#include <cstdio>
#include <memory>

#include "host/cli/commands.h"
#include "host/cli/packed_file.h"
#include "host/disk_image/disk_image.h"
#include "host/util/files.h"

namespace sfx {
namespace {

struct ExtractArgs {
  std::string file;
  std::string output;
  std::string password_file;
  std::string format;  // "img" or "imd"; empty: by the output's extension
  bool force = false;
};

Status run_extract(const ExtractArgs& a) {
  const DiskFileType type = a.format.empty() ? disk_file_type_of(a.output) : *disk_file_type_named(a.format);
  auto file = open_packed_file(a.file);
  if (!file) return Error{file.error()};
  if (Status writable = check_packed_image_file(file->info, type); !writable) return writable;
  auto state = unlock_data(*file, a.password_file);
  if (!state) return Error{state.error()};
  auto image = extract_image(file->bytes, file->info, *state);
  if (!image) return Error{image.error()};
  auto output = packed_image_file(file->info, *image, type);
  if (!output) return Error{output.error()};
  if (Status written = write_file_atomically(a.output, *output, a.force); !written) return written;
  if (type == DiskFileType::imagedisk)
    std::printf("%s: ImageDisk file of the diskette, %zu bytes written (image of %zu bytes)\n", a.output.c_str(),
                output->size(), image->size());
  else
    std::printf("%s: %zu bytes written\n", a.output.c_str(), output->size());
  return ok_status();
}

}  // namespace

void add_extract_command(CLI::App& app, int& exit_status) {
  auto args = std::make_shared<ExtractArgs>();
  auto* cmd = app.add_subcommand("extract", "Write the diskette image held in a packed .EXE, raw or as an ImageDisk file");
  cmd->add_option("FILE", args->file, "The packed .EXE")->required();
  cmd->add_option("-o,--output", args->output,
                  "The file to write: a raw image, or an ImageDisk file (.imd) of the diskette as the program "
                  "formats and writes it, with its sector numbering and data rate")
      ->required();
  cmd->add_option("--format", args->format, "img or imd (default: by the output's extension; .imd is ImageDisk)")
      ->check(CLI::IsMember({"img", "imd"}));
  cmd->add_option("--password-file", args->password_file,
                  "Password of a protected image on the first line of this file (- for standard input)");
  cmd->add_flag("-f,--force", args->force, "Replace an existing output file");
  cmd->callback(reporting_failure("extract", exit_status, [args] { return run_extract(*args); }));
}

}  // namespace sfx

#include <cstdio>
#include <memory>

#include "host/cli/commands.h"
#include "host/cli/disk_image_input.h"
#include "host/fat/file_extractor.h"
#include "host/util/files.h"

namespace sfx {
namespace {

struct ExtractArgs {
  std::string file;
  std::string output;
  std::string files_dir;
  std::string password_file;
  bool force = false;
};

Status copy_files_out(const ExtractArgs& a, const DiskImage& image) {
  bool no_file_system = false;
  auto listing = list_fat_files(image.bytes, &no_file_system);
  if (!listing)
    return Error{a.file + ": " + listing.error() +
                 (no_file_system && image.from_packed_program ? "; -o writes its raw image" : "")};
  auto done = extract_fat_files(image.bytes, *listing, a.files_dir, a.force);
  if (!done) return Error{done.error()};
  for (const std::string& skipped : done->skipped) std::fprintf(stderr, "sfxdisk extract: %s\n", skipped.c_str());
  std::printf("%s: %zu file%s (%llu bytes) written, %zu folder%s made\n", a.files_dir.c_str(), done->files,
              done->files == 1 ? "" : "s", static_cast<unsigned long long>(done->bytes), done->folders,
              done->folders == 1 ? "" : "s");
  if (!done->skipped.empty())
    return Error{std::to_string(done->skipped.size()) + (done->skipped.size() == 1 ? " entry was" : " entries were") +
                 " not written whole (see above)"};
  return ok_status();
}

Status run_extract(const ExtractArgs& a) {
  auto image = load_disk_image(a.file, a.password_file);
  if (!image) return Error{image.error()};
  if (!a.output.empty()) {
    if (!image->from_packed_program) return Error{a.file + " is no packed program: it is a raw image already"};
    if (Status written = write_file_atomically(a.output, image->bytes, a.force); !written) return written;
    std::printf("%s: %zu bytes written\n", a.output.c_str(), image->bytes.size());
  }
  if (!a.files_dir.empty()) return copy_files_out(a, *image);
  return ok_status();
}

}  // namespace

void add_extract_command(CLI::App& app, int& exit_status) {
  auto args = std::make_shared<ExtractArgs>();
  auto* cmd = app.add_subcommand("extract", "Write the raw diskette image held in a packed .EXE (-o), or copy the "
                                            "files on the diskette into a folder (--files)");
  cmd->add_option("FILE", args->file, "The packed .EXE (with --files also a raw diskette image)")->required();
  cmd->add_option("-o,--output", args->output, "The raw image to write");
  cmd->add_option("--files", args->files_dir,
                                "Copy the files and folders of the diskette's FAT file system into this folder "
                                "(made when missing)");
  cmd->add_option("--password-file", args->password_file,
                  "Password of a protected image on the first line of this file (- for standard input)");
  cmd->add_flag("-f,--force", args->force, "Replace existing output files");
  auto extract = reporting_failure("extract", exit_status, [args] { return run_extract(*args); });
  cmd->callback([args, extract] {
    if (args->output.empty() && args->files_dir.empty())
      throw CLI::ValidationError("extract", "give -o FILE for the raw image, --files DIR for the files, or both");
    extract();
  });
}

}  // namespace sfx

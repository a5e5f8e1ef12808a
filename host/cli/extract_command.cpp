#include <cstdio>
#include <memory>

#include "host/cli/commands.h"
#include "host/cli/disk_image_input.h"
#include "host/cli/packed_file.h"
#include "host/disk_image/disk_image.h"
#include "host/fat/file_extractor.h"
#include "host/util/files.h"

namespace sfx {
namespace {

struct ExtractArgs {
  std::string file;
  std::string output;
  std::string files_dir;
  std::string password_file;
  std::string format;  // "img" or "imd"; empty: by the output's extension
  bool force = false;
};

Status copy_files_out(const ExtractArgs& a, const LoadedImage& image) {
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

// The diskette image of a packed program, raw or as an ImageDisk file.
Status write_image_file(const ExtractArgs& a, std::vector<uint8_t>* decoded) {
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
  *decoded = std::move(*image);
  return ok_status();
}

Status run_extract(const ExtractArgs& a) {
  if (!a.output.empty()) {
    std::vector<uint8_t> image;
    if (Status written = write_image_file(a, &image); !written) return written;
    if (!a.files_dir.empty()) return copy_files_out(a, LoadedImage{std::move(image), true});
    return ok_status();
  }
  auto image = load_disk_image(a.file, a.password_file);
  if (!image) return Error{image.error()};
  return copy_files_out(a, *image);
}

}  // namespace

void add_extract_command(CLI::App& app, int& exit_status) {
  auto args = std::make_shared<ExtractArgs>();
  auto* cmd = app.add_subcommand("extract", "Write the diskette image held in a packed .EXE, raw or as an ImageDisk "
                                            "file (-o), or copy the files on the diskette into a folder (--files)");
  cmd->add_option("FILE", args->file, "The packed .EXE (with --files alone also a raw or ImageDisk diskette image)")
      ->required();
  cmd->add_option("-o,--output", args->output,
                  "The image file to write: a raw image, or an ImageDisk file (.imd) of the diskette as the program "
                  "formats and writes it, with its sector numbering and data rate");
  cmd->add_option("--format", args->format, "img or imd (default: by the output's extension; .imd is ImageDisk)")
      ->check(CLI::IsMember({"img", "imd"}));
  cmd->add_option("--files", args->files_dir,
                  "Copy the files and folders of the diskette's FAT file system into this folder (made when missing)");
  cmd->add_option("--password-file", args->password_file,
                  "Password of a protected image on the first line of this file (- for standard input)");
  cmd->add_flag("-f,--force", args->force, "Replace existing output files");
  auto extract = reporting_failure("extract", exit_status, [args] { return run_extract(*args); });
  cmd->callback([args, extract] {
    if (args->output.empty() && args->files_dir.empty())
      throw CLI::ValidationError("extract", "give -o FILE for the image, --files DIR for the files, or both");
    extract();
  });
}

}  // namespace sfx

/*
 * Registers the extract subcommand, whose options fill one shared ExtractArgs that run_extract
 * checks for conflicting combinations before it handles each input in turn. For each file,
 * extract_file either writes the diskette image through write_image_file and then, with --files,
 * copies the FAT files out of the bytes just decoded, or, with --files alone, loads the diskette
 * file and copies from that. Outputs whose name is already known are checked before the data is
 * unlocked, so a refused output never costs a password prompt. One PasswordSource serves every
 * input, and a failed file does not stop the rest but makes the exit status a failure.
 */
#include <cctype>
#include <filesystem>
#include <memory>

#include "host/cli/commands.h"
#include "host/cli/disk_image_input.h"
#include "host/cli/file_arguments.h"
#include "host/cli/packed_file.h"
#include "host/cli/terminal_text.h"
#include "host/disk_image/disk_image.h"
#include "host/fat/file_extractor.h"
#include "host/inspect/salvage.h"
#include "host/util/files.h"

namespace sfx {
namespace {

// Filled by the options of add_extract_command and only read afterwards; an empty output or
// files_dir means the option was not given.
struct ExtractArgs {
  std::vector<std::string> files;
  std::string output;
  std::string files_dir;
  std::string password_file;
  std::string format;  // "img", "imd" or "hfe"; empty: by the output's extension
  bool force = false;
  bool salvage = false;
  Verbosity verbosity;
};

// A report line: on standard error when the image itself goes to standard output.
void report(const std::string& output, const std::string& line, const Verbosity& verbosity) {
  // Only progress lines are silenced by --quiet; errors go through print_error regardless.
  if (verbosity.quiet) return;
  // When the image goes to standard output, the report goes to standard error so that its text
  // never mixes into the image bytes.
  const bool to_stdout = is_standard_stream(output);
  print_line(to_stdout ? stderr : stdout, (to_stdout ? std::string("standard output") : output) + ": " + line);
}

// DISK.IMG -> DISK-INCOMPLETE.IMG, disk.img -> disk-incomplete.img.
std::string incomplete_name(const std::string& output) {
  // Standard output has no file name to mark, so it is returned unchanged.
  if (is_standard_stream(output)) return output;
  std::filesystem::path path(output);
  const std::string extension = path.extension().string();
  // Only the first letter after the dot decides the case: ".Img" gives "-INCOMPLETE". A name
  // without an extension has an empty extension here, so it gets "-incomplete" and nothing after
  // it.
  const bool upper = extension.size() > 1 && std::isupper(static_cast<unsigned char>(extension[1]));
  path.replace_filename(path.stem().string() + (upper ? "-INCOMPLETE" : "-incomplete") + extension);
  return path.string();
}

// The diskette image of a packed program, raw or as an ImageDisk or HFE
// file; the raw image decoded is left in `decoded`. With --salvage a damaged
// file's image is written too, its damage named and `damaged` set.
bool write_image_file(const std::string& name, const std::string& output, const ExtractArgs& a,
                      PasswordSource& passwords, std::vector<uint8_t>* decoded, bool* damaged) {
  // The kind comes from --format, or otherwise from the output's name; when no kind results, the
  // error is printed before any input is opened.
  auto kind = output_kind(output, a.format, DiskCommand::extract);
  if (!kind) {
    print_error("extract", kind.error());
    return false;
  }
  const DiskFileType type = (*kind)->type;
  // What the input is comes first: a default name beside a file that is no
  // packed program may well be the file itself. Refused outputs are refused
  // before the password is asked and the data decoded.
  auto file = open_packed_file(name, DiskCommand::extract);
  if (!file) {
    print_error("extract", file.error());
    return false;
  }
  const std::string shown = shown_input(name);
  // Whether this packed file can be written as the chosen kind is settled from its header alone,
  // before any password or decoding.
  if (Status writable = check_packed_image_file(file->info, type); !writable) {
    print_error("extract", shown + ": " + writable.error());
    return false;
  }
  // The identities of the input, the password file and the opened packed file go into the rules,
  // so that an output check can tell when the output names one of them; arguments with no
  // regular-file identity add nothing.
  OutputRules rules{a.force, {}};
  for (const std::string& input : {name, a.password_file})
    if (auto id = regular_file_id(input)) rules.inputs.push_back(*id);
  if (file->id) rules.inputs.push_back(*file->id);
  // A case clash is checked only for a default name: an output given with -o is written as named.
  auto output_allowed = [&](const std::string& path) {
    Status allowed = check_output(path, rules);
    if (allowed && a.output.empty()) allowed = check_case_clash(path);
    if (!allowed) print_error("extract", allowed.error());
    return bool(allowed);
  };
  // Salvaging names its default output by what it finds, so only a given
  // name is checked before the data is decoded.
  const bool name_known = !a.salvage || !a.output.empty();
  // For a salvaged default name this check is put off until the damage decides the name (see
  // below).
  if (name_known && !output_allowed(output)) return false;
  // This may ask for the password, through the PasswordSource shared by all files.
  auto state = unlock_data(*file, passwords);
  if (!state) {
    print_error("extract", shown + ": " + state.error());
    return false;
  }
  std::vector<uint8_t> image;
  std::string damage;  // the tracks a salvaged image lacks
  size_t recovered = 0, stored = 0;
  // A salvage always yields an image; tracks that fail their check are filled in, and the damage
  // text and the track counts record what is missing.
  if (a.salvage) {
    SalvagedImage salvaged = salvage_image(file->bytes, file->info, *state);
    if (!salvaged.complete()) damage = salvage_damage_text(salvaged, file->info.header.heads);
    recovered = salvaged.good_tracks();
    stored = salvaged.tracks.size();
    image = std::move(salvaged.bytes);
  } else {
    // Without --salvage, any damage fails the whole file and nothing is written.
    auto plain = extract_image(file->bytes, file->info, *state);
    if (!plain) {
      print_error("extract", shown + ": " + plain.error());
      return false;
    }
    image = std::move(*plain);
  }
  // The -incomplete name is used only for a damaged image under a default name; DISK.EXE gives
  // DISK.IMG when whole and DISK-INCOMPLETE.IMG when damaged, while a name given with -o is kept.
  const std::string output_name = !damage.empty() && a.output.empty() ? incomplete_name(output) : output;
  // The deferred check for the salvaged default name, now that the name is final.
  if (!name_known && !output_allowed(output_name)) return false;
  // The raw image is wrapped in the chosen container; for the raw kind it is written as it is.
  auto written_file = packed_image_file(file->info, image, type);
  if (!written_file) {
    print_error("extract", shown + ": " + written_file.error());
    return false;
  }
  if (Status written = write_output(output_name, *written_file, rules); !written) {
    print_error("extract", written.error());
    return false;
  }
  // For ImageDisk and HFE files, both the file size and the raw image size are reported, since the
  // two differ.
  if (type != DiskFileType::raw)
    report(output_name, std::string(type == DiskFileType::hfe ? "HFE" : "ImageDisk") + " file of the diskette, " +
                            std::to_string(written_file->size()) + " bytes written (image of " +
                            std::to_string(image.size()) + " bytes)",
           a.verbosity);
  else
    report(output_name, std::to_string(written_file->size()) + " bytes written", a.verbosity);
  *decoded = std::move(image);
  if (damage.empty()) return true;
  // Written, yet the file is damaged: the status says so.
  print_error("extract", shown + ": damaged image: " + std::to_string(recovered) + " of " + std::to_string(stored) +
                             " stored tracks recovered into " + shown_input(output_name) + "; " + damage);
  *damaged = true;
  return true;
}

// The files and folders of the diskette's FAT file system, copied into --files.
bool copy_files_out(const std::string& name, const ExtractArgs& a, const LoadedImage& image) {
  // Set by list_fat_files when the bytes hold no FAT file system at all, as against a damaged one.
  bool no_file_system = false;
  auto listing = list_fat_files(image.bytes, &no_file_system);
  if (!listing) {
    // The hint about -o is added only for an image that came from a packed program, because only
    // then can extract write that raw image.
    print_error("extract", shown_input(name) + ": " + listing.error() +
                               (no_file_system && image.from_packed_program ? "; -o writes its raw image" : ""));
    return false;
  }
  OutputRules rules{a.force, {}};
  for (const std::string& input : {name, a.password_file})
    if (auto id = regular_file_id(input)) rules.inputs.push_back(*id);
  // Files go under files_dir under the same input-identity rules as the image, so no input is
  // overwritten.
  auto done = extract_fat_files(image.bytes, *listing, a.files_dir, rules);
  if (!done) {
    print_error("extract", done.error());
    return false;
  }
  // Each entry that was not written whole is named first; the summary still counts what was
  // written, and then the command fails.
  for (const std::string& skipped : done->skipped) print_error("extract", skipped);
  if (!a.verbosity.quiet)
    print_line(stdout, a.files_dir + ": " + std::to_string(done->files) + (done->files == 1 ? " file" : " files") +
                           " (" + std::to_string(done->bytes) + " bytes) written, " + std::to_string(done->folders) +
                           (done->folders == 1 ? " folder" : " folders") + " made");
  if (!done->skipped.empty()) {
    print_error("extract", std::to_string(done->skipped.size()) +
                               (done->skipped.size() == 1 ? " entry was" : " entries were") +
                               " not written whole (see above)");
    return false;
  }
  return true;
}

bool extract_file(const std::string& name, const ExtractArgs& a, PasswordSource& passwords) {
  // The image is written when -o is given or when --files is absent; --files alone writes no
  // image.
  const bool image_wanted = !a.output.empty() || a.files_dir.empty();
  if (!image_wanted) {
    // --files alone: also the diskette files extract reads.
    auto image = load_disk_image(name, DiskCommand::extract, passwords, a.salvage);
    if (!image) {
      print_error("extract", image.error());
      return false;
    }
    if (!image->damage.empty()) print_error("extract", image->damage);
    // The damage is reported, the files from the recovered tracks are still copied, and the result
    // is a failure either way.
    return copy_files_out(name, a, *image) && image->damage.empty();
  }
  // The default name takes the extension of the kind --format names.
  auto kind = output_kind("-", a.format, DiskCommand::extract);
  const std::string extension = kind ? (*kind)->extensions.front() : ".img";
  // DISK.EXE gives DISK.IMG and disk.exe gives disk.img; standard input gives standard output.
  const std::string output = a.output.empty() ? default_output_name(name, extension) : a.output;
  std::vector<uint8_t> image;
  bool damaged = false;
  if (!write_image_file(name, output, a, passwords, &image, &damaged)) return false;
  // The files are copied from the image just decoded (marked as coming from a packed program, with
  // no damage text) rather than reading the input a second time; the copy runs only when --files
  // is given.
  const bool files_copied = a.files_dir.empty() || copy_files_out(name, a, LoadedImage{std::move(image), true, {}});
  return files_copied && !damaged;
}

int run_extract(const ExtractArgs& a) {
  // The option values are validated before any file is opened, so a bad combination is reported as
  // a usage error with nothing written.
  if (!a.format.empty())
    if (auto kind = output_kind("-", a.format, DiskCommand::extract); !kind) return usage_error("extract", kind.error());
  // Without --format, the -o name must itself tell the kind.
  if (a.format.empty() && !a.output.empty())
    if (auto kind = output_kind(a.output, "", DiskCommand::extract); !kind) return usage_error("extract", kind.error());
  if (!a.format.empty() && !a.files_dir.empty() && a.output.empty())
    return usage_error("extract", "--format names the kind of image -o writes, but --files without -o writes no "
                                  "image; give -o FILE too, or leave --format out");
  // Standard input can feed either the password file or one packed file, but not two of them.
  std::vector<std::pair<std::string, std::string>> stdin_uses = {{"--password-file", a.password_file}};
  for (const std::string& file : a.files) stdin_uses.emplace_back("FILE", file);
  if (auto conflict = standard_input_conflict(stdin_uses)) return usage_error("extract", *conflict);
  if (a.files.size() > 1 && !a.output.empty())
    return usage_error("extract", "-o names one output, but " + std::to_string(a.files.size()) +
                                      " files are given; leave -o out to write each beside its .EXE");
  if (a.files.size() > 1 && !a.files_dir.empty())
    return usage_error("extract", "--files copies the files of one diskette, but " + std::to_string(a.files.size()) +
                                      " files are given");
  // A single PasswordSource serves all files, so the password is read once and reused.
  PasswordSource passwords(a.password_file);
  bool all_good = true;
  // extract_file comes first in the conjunction so that a failed file never causes the later ones
  // to be skipped.
  for (const std::string& file : a.files) all_good = extract_file(file, a, passwords) && all_good;
  return all_good ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

Command add_extract_command(CLI::App& app) {
  // Shared so that the parsed values outlive this function and reach the run callback.
  auto args = std::make_shared<ExtractArgs>();
  auto* cmd = app.add_subcommand("extract", "Write the diskette image held in each packed .EXE as " +
                                                kinds_written_text(DiskCommand::extract) +
                                                ", or copy the files on the diskette into a directory");
  // ->type_name("") keeps the help from showing a type after the positional name.
  cmd->add_option("FILE", args->files,
                  "Packed .EXE files (- for standard input); with --files alone any of " +
                      kinds_read_text(DiskCommand::extract) + ", told by their content before their extension")
      ->required()
      ->type_name("");
  cmd->add_option("-o,--output", args->output,
                  "The image file to write (- for standard output): a raw image (.img, .ima, a name without "
                  "extension or standard output), or an ImageDisk (.imd) or HFE (.hfe) file of the diskette as the "
                  "program formats and writes it, with its sector numbering and data rate; another extension needs "
                  "--format; default without --files: beside the .EXE, named NAME.img (NAME.IMG for NAME.EXE; the "
                  "extension of --format's kind with it)")
      ->type_name("FILE");
  cmd->add_option("--format", args->format,
                  format_names_text(DiskCommand::extract) +
                      ": the kind of image written, whatever the output's name (default: by its extension); not with "
                      "--files alone, which writes no image")
      ->type_name("NAME");
  cmd->add_option("--files", args->files_dir,
                  "Copy the files and folders of the diskette's FAT file system into this directory (made when "
                  "missing); only new names and, with --force, regular files are written")
      ->type_name("DIR");
  cmd->add_option("--password-file", args->password_file,
                  "Password of protected images on the first line of this file (- for standard input); without it "
                  "the password is asked on the terminal, also when standard input is redirected")
      ->type_name("FILE");
  cmd->add_flag("--salvage", args->salvage,
                "For a damaged or cut-off file: write the image anyway, every track that passes its check as packed "
                "and every other one filled with the line \"<NOT RECOVERED>\" (16 bytes with its line feed) over "
                "and over, named by default as the whole image would be with -incomplete added (NAME-incomplete.img, "
                "NAME-INCOMPLETE.IMG for NAME.EXE); the tracks not recovered are named on standard error and the "
                "exit status is 1. A whole file is extracted as without --salvage. With --files, only the files "
                "that lie wholly on recovered tracks are copied");
  cmd->add_flag("-f,--force", args->force, "Replace existing output files (never an input, a link or a device)");
  cmd->add_flag("-q,--quiet", args->verbosity.quiet, "Print nothing but errors");
  // The callback runs run_extract with the values filled in by parsing.
  return {cmd, [args] { return run_extract(*args); }};
}

}  // namespace sfx

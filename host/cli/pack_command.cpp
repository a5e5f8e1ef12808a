/*
 * Implements the pack subcommand. add_pack_command binds options to a PackArgs that the run
 * callback shares. run_pack converts option values, checks that standard input is claimed at most
 * once and that -o fits one image, then reads the shared inputs once, which may prompt for the
 * password. Each image goes through pack_image: output check, read, disk image, size, layout,
 * date, payload, stub and write. A failing image is reported and the rest are still packed.
 */
#include <cstdio>
#include <ctime>
#include <memory>

#include "host/cli/commands.h"
#include "host/cli/file_arguments.h"
#include "host/cli/option_values.h"
#include "host/cli/packed_file.h"
#include "host/cli/password_input.h"
#include "host/cli/terminal_text.h"
#include "host/disk_image/disk_image.h"
#include "host/pack/default_stub.h"
#include "host/pack/image_sizes.h"
#include "host/pack/payload_writer.h"
#include "host/text/cp437.h"
#include "host/util/command_input.h"
#include "host/util/files.h"
#include "host/util/input_limits.h"

namespace sfx {
namespace {

// The raw command line. Layout and date values stay text until convert_options checks them, so a
// refusal can quote what was typed.
struct PackArgs {
  std::vector<std::string> images;
  std::string output;
  bool ask_password = false;
  std::string password_file;
  std::vector<std::string> descriptions;
  std::string description_file;
  std::string encoding = "utf-8";  // of the description file; "cp437" takes DOS text as it is
  // Lets convert_options tell a typed --encoding from its default value through count(). Like
  // date_option, it must be set before run_pack runs.
  CLI::Option* encoding_option = nullptr;
  CLI::Option* date_option = nullptr;
  std::string date;
  std::string interleave = "1";
  std::string skew = "0";
  std::string sector_base = "0";
  std::vector<CLI::Option*> layout_options;  // given: refused for a file of recorded tracks, which brings its own
  std::string stub;
  bool force = false;
  Verbosity verbosity;
};

// What every image of the call shares: the layout, the description, the
// password and the program in front.
struct SharedInputs {
  // Copied for each image, which may then replace the description and layout with its own.
  PackOptions options;
  std::optional<DosStamp> date;  // from --date; else each image's file time
  std::vector<uint8_t> stub;
  std::vector<FileId> ids;  // of the files read, which no output may replace
};

constexpr char CTRL_Z = 0x1A;  // ends DOS text files; not part of the text

std::string lower_case(std::string text) {
  // Only single-byte ASCII letters change. The cast to unsigned char keeps bytes above 127 valid
  // input for tolower.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The options' values, or the usage message for the first bad one.
Result<SharedInputs> convert_options(const PackArgs& a) {
  // The checks run in a fixed order, so the error names the first bad option: encoding, layout
  // options for track files, the three numbers, then the date.
  SharedInputs shared;
  const std::string encoding = lower_case(a.encoding);
  if (encoding != "utf-8" && encoding != "cp437")
    return Error{"--encoding takes utf-8 or cp437, not \"" + a.encoding + "\""};
  // count() tells a typed --encoding from its default, so even "--encoding utf-8" is refused
  // without a description file.
  if (a.encoding_option->count() > 0 && a.description_file.empty())
    return Error{"--encoding tells the encoding of --description-file, which is not given"};
  for (const std::string& image : a.images) {
    // Standard input is skipped here; its kind is known only after it is read.
    if (is_standard_stream(image)) continue;
    const auto track_kind = track_file_kind(image, {});
    // ImageDisk is recognised by its file type, TeleDisk and CopyQM by track_file_kind. A raw
    // image gives nullptr and may take every layout option.
    const char* kind = disk_file_type_of(image) == DiskFileType::imagedisk ? "an ImageDisk"
                       : track_kind == InputKind::teledisk_file           ? "a TeleDisk"
                       : track_kind == InputKind::copyqm_file             ? "a CopyQM"
                                                                          : nullptr;
    if (!kind) continue;
    for (const CLI::Option* option : a.layout_options)
      if (option->count() > 0) return Error{option->get_name() + ": " + kind + " file brings its own sector layout"};
  }
  // The header holds a byte for each; which values the program can lay out
  // depends on the format, and the packer asks the program's own rule.
  auto interleave = parse_integer_option(a.interleave, 0, 255, "--interleave", "0 to 255 (1: sectors in order)");
  if (!interleave) return Error{interleave.error()};
  auto skew = parse_integer_option(a.skew, -128, 127, "--skew", "-128 to 127");
  if (!skew) return Error{skew.error()};
  auto base = parse_integer_option(a.sector_base, 0, 255, "--sector-base", "0 to 255");
  if (!base) return Error{base.error()};
  // The casts cannot wrap, since each accepted range matches its type, e.g. skew -128 to 127 for
  // int8_t.
  shared.options.interleave = static_cast<uint8_t>(*interleave);
  shared.options.skew = static_cast<int8_t>(*skew);
  shared.options.sector_base = static_cast<uint8_t>(*base);
  // Only a given --date is parsed. Otherwise shared.date stays empty and each image supplies its
  // own date.
  if (a.date_option->count() > 0) {
    auto date = parse_date_option(a.date);
    if (!date) return Error{date.error()};
    shared.date = *date;
  }
  return shared;
}

// The description lines of a text file: LF or CR LF line ends.
std::vector<std::string> lines_of(const std::string& text) {
  // Example: "a\r\nb\n\nc" gives "a", "b", "" and "c". An empty line is kept, but nothing is added
  // after a final line end, so "a\n" gives only "a". A CR not directly before LF stays in the
  // line.
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The text of a description file as DOS shows it: code page 437, converted
// from UTF-8 unless the file is DOS text already.
Result<std::string> description_file_text(const PackArgs& a, std::string text) {
  if (lower_case(a.encoding) == "cp437") {
    // Only a single Ctrl-Z at the very end is dropped.
    if (!text.empty() && text.back() == CTRL_Z) text.pop_back();
    return text;
  }
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte order mark is no text
  // A conversion failure names the file, and the extra text points to --encoding cp437 for files
  // that are DOS text already.
  return utf8_to_cp437(text, TextRole{"the description file " + shown_input(a.description_file), false,
                                      "; give --encoding cp437 for DOS text"});
}

// Passwords are typed on Linux as Unicode and on DOS in code page 437.
Result<std::string> dos_password(const std::string& typed) { return utf8_to_cp437(typed, TextRole{"the password", true}); }

Status read_shared_inputs(const PackArgs& a, SharedInputs& shared) {
  // The --description lines come first, in the order given, and the file's lines follow them.
  for (const std::string& given : a.descriptions) {
    auto line = utf8_to_cp437(given, TextRole{"the description"});
    if (!line) return Error{line.error()};
    shared.options.description_lines.push_back(std::move(*line));
  }
  if (!a.description_file.empty()) {
    auto file = read_input(a.description_file, DESCRIPTION_FILE_LIMIT);
    if (!file) return Error{file.error()};
    // The id of every input that is read is collected so that no output may replace it.
    if (file->id) shared.ids.push_back(*file->id);
    auto text = description_file_text(a, std::string(file->bytes.begin(), file->bytes.end()));
    if (!text) return Error{text.error()};
    for (std::string& line : lines_of(*text)) shared.options.description_lines.push_back(std::move(line));
  }
  // A password file is checked first. --password and --password-file exclude each other at
  // parsing, so at most one applies.
  if (!a.password_file.empty()) {
    auto password = read_password_file(a.password_file);
    if (!password) return Error{password.error()};
    if (password->id) shared.ids.push_back(*password->id);
    auto dos = dos_password(password->text);
    if (!dos) return Error{dos.error()};
    shared.options.password = *dos;
  } else if (a.ask_password) {
    // With confirm set to true, the password is typed twice and the two must match.
    auto password = prompt_password("Password for the image: ", true);
    if (!password) return Error{password.error()};
    auto dos = dos_password(*password);
    if (!dos) return Error{dos.error()};
    shared.options.password = *dos;
  }
  // The built-in program is the default; a --stub file replaces it completely.
  shared.stub = default_stub();
  if (!a.stub.empty()) {
    auto stub = read_input(a.stub, STUB_LIMIT);
    if (!stub) return Error{stub.error()};
    if (stub->id) shared.ids.push_back(*stub->id);
    shared.stub = std::move(stub->bytes);
  }
  return ok_status();
}

// The date of an image without --date: an ImageDisk file's own, else its
// file's time, or now for an image that comes through a pipe.
Result<DosStamp> image_date(const InputFile& file, const DiskImage& disk) {
  // A stamp carried by the disk file wins over the file's time.
  if (disk.stamp) return *disk.stamp;
  // Input from a pipe has no modification time, so the current time is used. stamp_of_file_time
  // can still refuse a time outside the DOS years.
  return stamp_of_file_time(file.modified ? *file.modified : static_cast<int64_t>(std::time(nullptr)));
}

Status pack_image(const std::string& name, const std::string& output, const PackArgs& a, const SharedInputs& shared) {
  OutputRules rules{a.force, shared.ids};
  // The image's own id joins the rules before anything is read, so the output check just below
  // already refuses writing over the image.
  if (auto id = regular_file_id(name)) rules.inputs.push_back(*id);
  // The output is checked before the input is read, so nothing is read, not even from standard
  // input, for a refused output.
  if (Status allowed = check_output(output, rules); !allowed) return allowed;
  const bool from_stdin = is_standard_stream(name);
  auto input = read_command_input(name, DISKETTE_IMAGES);
  if (!input) return Error{input.error()};
  InputFile* file = &input->file;
  // The id of the file actually read is added for the final write_output check.
  if (file->id) rules.inputs.push_back(*file->id);
  const std::string shown = shown_input(name);
  const bool raw_from_stdin = from_stdin && input->kind == InputKind::raw_image;
  // A raw image from standard input is taken from its bytes without disk_image_of_file, and its
  // other fields stay empty. It therefore brings no stamp, and its date comes from the current
  // time.
  auto disk = raw_from_stdin ? Result<DiskImage>(DiskImage{std::move(file->bytes), std::nullopt, std::nullopt})
                             : disk_image_of_file(name, std::move(file->bytes));
  if (!disk) return Error{disk.error()};
  const std::vector<uint8_t>& image = disk->bytes;
  // Null means the byte count matches no standard diskette size. The message then lists the sizes
  // that are accepted.
  const ImageSize* size = image_size_of_bytes(image.size());
  if (!size) {
    return Error{shown + " holds " + std::to_string(image.size()) +
                 " bytes, which is no standard diskette size; sizes: " + standard_sizes_text()};
  }
  // A copy, so one image's description or layout never carries over to the next image.
  PackOptions options = shared.options;
  // An ImageDisk file from `extract` or `run` brings its description back.
  if (disk->description && a.descriptions.empty() && a.description_file.empty())
    options.description_lines = *disk->description;
  // A recorded layout replaces the parsed one. convert_options has already refused layout options
  // for these file kinds, so no typed value is overridden silently.
  if (disk->layout) {
    options.interleave = disk->layout->interleave;
    options.skew = disk->layout->skew;
    options.sector_base = disk->layout->sector_base;
  }
  auto date = shared.date ? Result<DosStamp>(*shared.date) : image_date(*file, *disk);
  // Date errors are prefixed with the image's shown name, since several images may be packed in
  // one call.
  if (!date) return Error{shown + ": " + date.error()};
  options.image_time = date->time;
  options.image_date = date->date;
  auto payload = build_payload(image, options);
  if (!payload) return Error{shown + ": " + payload.error()};
  auto exe = attach_payload(shared.stub, payload->bytes);
  if (!exe) return Error{exe.error()};
  // By now the rules also hold the id of the file actually read.
  if (Status written = write_output(output, *exe, rules); !written) return written;

  // With the program on standard output, the report goes to standard error.
  std::FILE* report = is_standard_stream(output) ? stderr : stdout;
  // Quiet suppresses only this report; errors are still printed by run_pack.
  if (a.verbosity.quiet) return ok_status();
  if (a.verbosity.verbose) {
    // How each track is stored, read back from the program as `info -v` reads it.
    const auto info = read_payload_info(*exe);
    // If the header or the cipher state cannot be read back, the track list is skipped, because
    // the program has already been written.
    const auto state = info ? data_cipher_state(*info, options.password) : Result<uint16_t>(Error{info.error()});
    if (state) {
      decode_tracks(*exe, *info, *state,
                    [&](const TrackReport& track, std::span<const uint8_t>) { print_line(report, track_line(track)); });
    }
  }
  char summary[160];
  // Example: a 1474560-byte image packed into 737280 bytes prints "(50.0%)". snprintf truncates
  // the line to the buffer.
  std::snprintf(summary, sizeof summary, ": %s image of %zu bytes packed into %zu bytes (%.1f%%)%s",
                size->name, image.size(), exe->size(),
                100.0 * static_cast<double>(exe->size()) / static_cast<double>(image.size()),
                options.password ? ", password protected" : "");
  print_line(report, (is_standard_stream(output) ? std::string("standard output") : output) + summary);
  return ok_status();
}

// Usage errors return through usage_error before any file is read or any password is asked. Read
// errors and per-image errors go through print_error instead.
int run_pack(const PackArgs& a) {
  auto shared = convert_options(a);
  if (!shared) return usage_error("pack", shared.error());
  // Each of these may be "-". standard_input_conflict refuses a call where more than one of them
  // reads standard input.
  std::vector<std::pair<std::string, std::string>> stdin_uses = {{"--description-file", a.description_file},
                                                                 {"--password-file", a.password_file},
                                                                 {"--stub", a.stub}};
  for (const std::string& image : a.images) stdin_uses.emplace_back("IMAGE", image);
  if (auto conflict = standard_input_conflict(stdin_uses)) return usage_error("pack", *conflict);
  // One -o file cannot take several programs, so with -o only a single image is allowed.
  if (a.images.size() > 1 && !a.output.empty())
    return usage_error("pack", "-o names one output, but " + std::to_string(a.images.size()) +
                                   " images are given; leave -o out to write each beside its image");
  if (Status read = read_shared_inputs(a, *shared); !read) {
    print_error("pack", read.error());
    return EXIT_FAILED;
  }
  bool all_good = true;
  for (const std::string& image : a.images) {
    // Without -o, the program is written beside the image, and its .EXE extension takes the case
    // of the image's extension.
    const std::string output = a.output.empty() ? default_output_name(image, ".EXE") : a.output;
    // Only default names are checked for a case clash. If the check fails, that image is not
    // packed, and its error is printed below.
    Status packed = a.output.empty() ? check_case_clash(output) : ok_status();
    if (packed) packed = pack_image(image, output, a, *shared);
    if (!packed) {
      print_error("pack", packed.error());
      all_good = false;
    }
  }
  // Any failed image makes the whole call fail, although the other images were still packed.
  return all_good ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

Command add_pack_command(CLI::App& app) {
  // CLI11 writes into these fields while parsing. The returned callback keeps the shared PackArgs
  // alive until it runs.
  auto args = std::make_shared<PackArgs>();
  auto* cmd =
      app.add_subcommand("pack", "Pack diskette images (.img, .imd, .td0 or .cqm) into self-extracting DOS programs");
  cmd->add_option("IMAGE", args->images,
                  "Raw diskette images (- for standard input) of a standard size: " + standard_sizes_text() +
                      "; or ImageDisk (.imd), TeleDisk (.td0, plain or with advanced compression) or CopyQM "
                      "(.cqm) files of such diskettes with 512-byte sectors, whose sector numbering gives the "
                      "interleave, skew and sector base (TeleDisk and CopyQM files are told by their first bytes "
                      "as well, also on standard input)")
      ->required()
      ->type_name("");
  cmd->add_option("-o,--output", args->output,
                  "The .EXE to write (- for standard output); default: beside the image, named NAME.EXE or NAME.exe "
                  "after the case of the image's extension")
      ->type_name("FILE");
  auto* ask = cmd->add_flag("--password", args->ask_password,
                            "Protect the image; the password is asked on the terminal, twice, also when standard "
                            "input is redirected (it takes no value: passwords are never taken on the command line)");
  cmd->add_option("--password-file", args->password_file,
                  "Protect the image with the password on the first line of this file (- for standard input); "
                  "at most 18 characters of codes 32 to 255, letters not case-sensitive")
      ->type_name("FILE")
      ->excludes(ask);
  cmd->add_option("--description", args->descriptions,
                  "A line of the description the program shows before writing (repeatable; 1,024 bytes in all); "
                  "stored in DOS code page 437, so characters it lacks are refused")
      ->type_name("LINE");
  cmd->add_option("--description-file", args->description_file,
                  "Description lines from a text file, after those of --description (- for standard input). "
                  "Without either, an ImageDisk file that extract or run wrote gives the description its comment "
                  "holds")
      ->type_name("FILE");
  // The Option pointer is kept for count(), which tells a typed value from the default.
  args->encoding_option =
      cmd->add_option("--encoding", args->encoding,
                      "Encoding of --description-file, which it needs: utf-8 (the default; converted to DOS code "
                      "page 437) or cp437 (DOS text, stored as it is)")
          ->type_name("NAME");
  args->date_option =
      cmd->add_option("--date", args->date,
                      "The image's date, \"YYYY-MM-DD HH:MM:SS\" (or with a T in place of the blank, as ISO 8601 "
                      "writes it) from 1980 to 2107 with an even second (DOS keeps two-second steps); default: an "
                      "ImageDisk or TeleDisk file's own date, else the image file's time, rounded down to an even second, or now "
                      "for standard input")
          ->type_name("DATE");
  // These three pointers let convert_options refuse layout options for track files by naming the
  // one that was given.
  args->layout_options = {
      cmd->add_option("--interleave", args->interleave,
                      "Sector interleave of a raw image, at most the sectors per track + 1 of the format the "
                      "image is written in; 0 and 1 (the default) put the sectors in order")
          ->type_name("N"),
      cmd->add_option("--skew", args->skew,
                      "Sector skew of a raw image from track to track, at most the format's sectors per track "
                      "either way; negative turns every track, positive every cylinder (default 0)")
          ->type_name("N"),
      cmd->add_option("--sector-base", args->sector_base,
                      "First sector number of a raw image minus 1 (default 0); the last sector number, this + the "
                      "format's sectors per track, must stay at most 255")
          ->type_name("N")};
  cmd->add_option("--stub", args->stub,
                  "Put this MZ program in front instead of the built-in DOS program (at most 640 KB)")
      ->type_name("FILE");
  cmd->add_flag("-f,--force", args->force, "Replace existing output files (never an input, a link or a device)");
  add_verbosity_flags(*cmd, args->verbosity, "Also list how each track is stored");
  return {cmd, [args] { return run_pack(*args); }, {"--description"}};  // an empty line is a line
}

}  // namespace sfx

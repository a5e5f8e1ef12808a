#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>

#include "common/dos_date_time.h"
#include "host/cli/commands.h"
#include "host/cli/password_input.h"
#include "host/disk_image/disk_image.h"
#include "host/pack/default_stub.h"
#include "host/pack/image_sizes.h"
#include "host/pack/payload_writer.h"
#include "host/text/cp437.h"
#include "host/util/files.h"

namespace sfx {
namespace {

struct PackArgs {
  std::string image;
  std::string output;
  bool ask_password = false;
  std::string password_file;
  std::vector<std::string> descriptions;
  std::string description_file;
  std::string encoding = "utf-8";  // of the description file; "cp437" takes DOS text as it is
  std::string date;
  int interleave = 1;
  int skew = 0;
  int sector_base = 0;
  std::string stub;
  bool force = false;
};

struct DosStamp {
  uint16_t time;
  uint16_t date;
};

Result<DosStamp> stamp_from_fields(int year, int month, int day, int hours, int minutes, int seconds) {
  if (year < 1980 || year > 2107) return Error{"the date must lie between 1980 and 2107"};
  if (month < 1 || month > 12 || day < 1 || day > 31 || hours > 23 || minutes > 59 || seconds > 59 || hours < 0 ||
      minutes < 0 || seconds < 0)
    return Error{"the date or time is out of range"};
  return DosStamp{pack_dos_time(static_cast<uint8_t>(hours), static_cast<uint8_t>(minutes), static_cast<uint8_t>(seconds)),
                  pack_dos_date(static_cast<uint16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day))};
}

Result<DosStamp> parse_date(const std::string& text) {
  int y, mo, d, h, mi, s;
  char end;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &end) != 6)
    return Error{"--date takes \"YYYY-MM-DD HH:MM:SS\", not \"" + text + "\""};
  return stamp_from_fields(y, mo, d, h, mi, s);
}

// The image file's modification time, in local time as DOS keeps it.
Result<DosStamp> file_stamp(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return Error{"cannot read " + path};
  std::tm local{};
  localtime_r(&st.st_mtime, &local);
  auto stamp = stamp_from_fields(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                 local.tm_sec);
  if (!stamp) return Error{"the image file's time cannot be stored; give --date"};
  return stamp;
}

constexpr char CTRL_Z = 0x1A;  // ends DOS text files; not part of the text

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The description as the DOS program shows it: code page 437 lines.
Result<std::vector<std::string>> description_lines(const PackArgs& a) {
  std::vector<std::string> lines;
  for (const std::string& given : a.descriptions) {
    auto line = utf8_to_cp437(given, TextRole{"the description"});
    if (!line) return Error{line.error()};
    lines.push_back(std::move(*line));
  }
  if (!a.description_file.empty()) {
    auto bytes = read_whole_file(a.description_file);
    if (!bytes) return Error{bytes.error()};
    std::string text(bytes->begin(), bytes->end());
    if (a.encoding == "cp437") {
      if (!text.empty() && text.back() == CTRL_Z) text.pop_back();
    } else {
      if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte order mark is no text
      auto converted = utf8_to_cp437(
          text, TextRole{"the description file " + a.description_file, false, "; give --encoding cp437 for DOS text"});
      if (!converted) return Error{converted.error()};
      text = std::move(*converted);
    }
    for (std::string& line : split_lines(text)) lines.push_back(std::move(line));
  }
  return lines;
}

// Passwords are typed on Linux as Unicode and on DOS in code page 437.
Result<std::string> dos_password(const Result<std::string>& typed) {
  if (!typed) return Error{typed.error()};
  return utf8_to_cp437(*typed, TextRole{"the password", true});
}

Result<DosStamp> default_stamp(const PackArgs& a, const DiskImage& disk) {
  if (disk.stamp) return DosStamp{disk.stamp->time, disk.stamp->date};
  return file_stamp(a.image);
}

Status run_pack(const PackArgs& a) {
  auto disk = read_disk_image(a.image);
  if (!disk) return Error{disk.error()};
  const std::vector<uint8_t>& image = disk->bytes;
  PackOptions options;
  const SectorLayout layout =
      disk->layout.value_or(SectorLayout{static_cast<uint8_t>(a.interleave), static_cast<int8_t>(a.skew),
                                         static_cast<uint8_t>(a.sector_base)});
  options.interleave = layout.interleave;
  options.skew = layout.skew;
  options.sector_base = layout.sector_base;
  auto lines = description_lines(a);
  if (!lines) return Error{lines.error()};
  options.description_lines = *lines;
  auto stamp = a.date.empty() ? default_stamp(a, *disk) : parse_date(a.date);
  if (!stamp) return Error{stamp.error()};
  options.image_time = stamp->time;
  options.image_date = stamp->date;
  if (!a.password_file.empty()) {
    auto password = dos_password(read_password_file(a.password_file));
    if (!password) return Error{password.error()};
    options.password = *password;
  } else if (a.ask_password) {
    auto password = dos_password(prompt_password("Password for the image: ", true));
    if (!password) return Error{password.error()};
    options.password = *password;
  }
  std::vector<uint8_t> stub = default_stub();
  if (!a.stub.empty()) {
    auto given = read_whole_file(a.stub);
    if (!given) return Error{given.error()};
    stub = std::move(*given);
  }
  auto payload = build_payload(image, options);
  if (!payload) return Error{payload.error()};
  auto exe = attach_payload(stub, payload->bytes);
  if (!exe) return Error{exe.error()};
  if (auto written = write_file_atomically(a.output, *exe, a.force); !written) return written;
  const auto format = disk_format_for_size(image.size());
  std::printf("%s: %s image of %zu bytes packed into %zu bytes (%.1f%%)%s\n", a.output.c_str(), format->name.c_str(),
              image.size(), exe->size(), 100.0 * static_cast<double>(exe->size()) / static_cast<double>(image.size()),
              options.password ? ", password protected" : "");
  return ok_status();
}

}  // namespace

void add_pack_command(CLI::App& app, int& exit_status) {
  auto args = std::make_shared<PackArgs>();
  auto* cmd = app.add_subcommand("pack", "Pack a diskette image (.img or .imd) into a self-extracting DOS program");
  cmd->add_option("IMAGE", args->image,
                  "Raw diskette image (" + standard_sizes_text() +
                      "), or an ImageDisk file (.imd) of such a diskette with 512-byte sectors, whose sector "
                      "numbering gives the interleave, skew and sector base")
      ->required();
  cmd->add_option("-o,--output", args->output, "The .EXE to write")->required();
  auto* ask = cmd->add_flag("--password", args->ask_password, "Protect the image; the password is asked on the terminal");
  cmd->add_option("--password-file", args->password_file,
                  "Protect the image with the password on the first line of this file (- for standard input)")
      ->excludes(ask);
  cmd->add_option("--description", args->descriptions,
                  "A line of the description shown before writing (repeatable); stored in DOS code page 437, "
                  "so characters it lacks are refused");
  cmd->add_option("--description-file", args->description_file, "Description lines from a text file");
  cmd->add_option("--encoding", args->encoding,
                  "Encoding of --description-file: utf-8 (the default; converted to DOS code page 437) or cp437 "
                  "(DOS text, stored as it is)")
      ->transform(CLI::IsMember({"utf-8", "cp437"}, CLI::ignore_case));
  cmd->add_option("--date", args->date,
                  "Image date \"YYYY-MM-DD HH:MM:SS\" (default: an ImageDisk file's own date, else the image "
                  "file's time)");
  const std::vector<CLI::Option*> layout_options{
      cmd->add_option("--interleave", args->interleave, "Sector interleave of a raw image (default 1)")
          ->check(CLI::Range(0, 36)),
      cmd->add_option("--skew", args->skew,
                      "Sector skew of a raw image from track to track, negative to turn every track (default 0)")
          ->check(CLI::Range(-36, 36)),
      cmd->add_option("--sector-base", args->sector_base, "First sector number of a raw image minus 1 (default 0)")
          ->check(CLI::Range(0, 255))};
  cmd->add_option("--stub", args->stub, "Use this MZ program instead of the built-in DOS program");
  cmd->add_flag("-f,--force", args->force, "Replace an existing output file");
  const auto run = reporting_failure("pack", exit_status, [args] { return run_pack(*args); });
  cmd->callback([args, layout_options, run] {
    if (disk_file_type_of(args->image) == DiskFileType::imagedisk)
      for (const CLI::Option* option : layout_options)
        if (option->count() > 0)
          throw CLI::ValidationError(option->get_name(), "an ImageDisk file brings its own sector layout");
    run();
  });
}

}  // namespace sfx

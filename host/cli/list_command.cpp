#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

#include "host/cli/commands.h"
#include "host/cli/disk_image_input.h"
#include "host/cli/file_arguments.h"
#include "host/cli/terminal_text.h"
#include "host/fat/fat_directory.h"
#include "host/fat/fat_listing.h"
#include "host/text/grouped_number.h"

namespace sfx {
namespace {

struct ListArgs {
  std::string file;
  bool json = false;
  std::string password_file;
};

std::string serial_text(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFF);
  return text;
}

std::string attribute_letters(uint8_t attributes) {
  std::string letters;
  if (attributes & FAT_READ_ONLY) letters += 'R';
  if (attributes & FAT_HIDDEN) letters += 'H';
  if (attributes & FAT_SYSTEM) letters += 'S';
  if (attributes & FAT_ARCHIVE) letters += 'A';
  return letters;
}

size_t damaged_count(const FatListing& listing) {
  size_t n = 0;
  for (const FatFile& f : listing.files) n += f.problem.empty() ? 0 : 1;
  return n;
}

void print_json(const std::string& file, const FatListing* listing, const std::string& no_file_system) {
  nlohmann::ordered_json j;
  j["file"] = file;
  if (!listing) {
    j["file_system"] = nullptr;
    j["problem"] = no_file_system;
  } else {
    j["file_system"] = listing->file_system;
    using Json = nlohmann::ordered_json;
    j["volume_label"] = listing->volume_label.empty() ? Json(nullptr) : Json(listing->volume_label);
    j["serial_number"] = listing->serial_number ? Json(serial_text(*listing->serial_number)) : Json(nullptr);
    j["free_bytes"] = listing->free_bytes;
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const FatFile& f : listing->files) {
      nlohmann::ordered_json e;
      e["path"] = f.path;
      e["short_name"] = f.short_name;
      e["type"] = f.is_folder ? "folder" : "file";
      if (!f.is_folder) e["size"] = f.size;
      e["modified"] = fat_time_text(f.date, f.time);
      e["attributes"] = attribute_letters(f.attributes);
      if (!f.problem.empty()) e["problem"] = f.problem;
      entries.push_back(std::move(e));
    }
    j["entries"] = std::move(entries);
  }
  std::printf("%s\n", j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

void print_text(const FatListing& listing) {
  std::string volume = listing.volume_label.empty() ? "No volume label" : "Volume label " + listing.volume_label;
  if (listing.serial_number) volume += ", serial number " + serial_text(*listing.serial_number);
  std::printf("%s, %s\n", volume.c_str(), listing.file_system.c_str());
  std::printf("%10s  %-19s  %s\n", "Size", "Modified", "Name");
  size_t files = 0, folders = 0;
  uint64_t bytes = 0;
  for (const FatFile& f : listing.files) {
    std::string line = f.path;
    if (f.is_folder) line += "/";
    if (f.has_long_name) line += "  (" + f.short_name + ")";
    if (!f.problem.empty()) line += "  [damaged: " + f.problem + "]";
    if (f.is_folder) {
      ++folders;
      std::printf("%10s  %s  %s\n", "<DIR>", fat_time_text(f.date, f.time).c_str(), line.c_str());
    } else {
      ++files;
      bytes += f.size;
      std::printf("%10s  %s  %s\n", grouped_number(f.size).c_str(), fat_time_text(f.date, f.time).c_str(), line.c_str());
    }
  }
  std::printf("%10s  %zu file%s, %zu folder%s; %s bytes free\n", grouped_number(bytes).c_str(), files, files == 1 ? "" : "s",
              folders, folders == 1 ? "" : "s", grouped_number(listing.free_bytes).c_str());
}

Status run_list(const ListArgs& a) {
  PasswordSource passwords(a.password_file);
  auto image = load_disk_image(a.file, passwords);
  if (!image) return Error{image.error()};
  const std::string shown = shown_input(a.file);
  bool no_file_system = false;
  auto listing = list_fat_files(image->bytes, &no_file_system);
  if (!listing && !no_file_system) return Error{shown + ": " + listing.error()};
  if (!listing) {
    // Not a fault of the file: the diskette simply holds something else.
    if (a.json) print_json(shown, nullptr, listing.error());
    else print_line(stdout, shown + ": " + listing.error() + "; there are no files to list");
    return ok_status();
  }
  if (a.json) print_json(shown, &*listing, "");
  else print_text(*listing);
  if (const size_t damaged = damaged_count(*listing))
    return Error{shown + ": " + std::to_string(damaged) + (damaged == 1 ? " entry is" : " entries are") +
                 " damaged (marked in the listing)"};
  return ok_status();
}

}  // namespace

Command add_list_command(CLI::App& app) {
  auto args = std::make_shared<ListArgs>();
  auto* cmd = app.add_subcommand("list", "List the files on the diskette in a packed .EXE or a raw .img "
                                         "(FAT12 or FAT16): volume label, folders, names, sizes and dates");
  cmd->add_option("FILE", args->file, "The packed .EXE or diskette image (- for standard input)")
      ->required()
      ->type_name("");
  cmd->add_flag("--json", args->json, "Print the listing as JSON");
  cmd->add_option("--password-file", args->password_file,
                  "Password of a protected image on the first line of this file (- for standard input)")
      ->type_name("FILE");
  return {cmd, [args] {
            if (auto conflict = standard_input_conflict({{"FILE", args->file}, {"--password-file", args->password_file}}))
              return usage_error("list", *conflict);
            const Status listed = run_list(*args);
            if (listed) return EXIT_OK;
            print_error("list", listed.error());
            return EXIT_FAILED;
          }};
}

}  // namespace sfx

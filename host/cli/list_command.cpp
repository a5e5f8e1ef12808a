/*
 * Implements the `list` command, which prints the FAT directory of each input as a table or as
 * JSON. add_list_command binds the options to a shared ListArgs and returns a Command whose
 * callback calls run_list. run_list checks standard-input use, then for each file calls
 * list_input, which gives either a listing or one error line, and passes the listing to print_text
 * or listing_json. Errors, salvage damage and damaged entries go to standard error after standard
 * output is flushed, and any of them makes the exit status EXIT_FAILED; JSON is printed once,
 * after every file is done.
 */
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

#include "host/cli/commands.h"
#include "host/disk_image/disk_file_types.h"
#include "host/cli/disk_image_input.h"
#include "host/cli/file_arguments.h"
#include "host/cli/terminal_text.h"
#include "host/fat/fat_directory.h"
#include "host/fat/fat_listing.h"
#include "host/text/grouped_number.h"

namespace sfx {
namespace {

struct ListArgs {
  std::vector<std::string> files;
  bool json = false;
  bool salvage = false;
  std::string password_file;
};

// The high and low 16 bits are each printed as four hex digits, so 0x12345678 gives "1234-5678".
std::string serial_text(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFF);
  return text;
}

// Only these four attribute bits are shown, always in the order R, H, S, A; any other bit adds no
// letter.
std::string attribute_letters(uint8_t attributes) {
  std::string letters;
  if (attributes & FAT_READ_ONLY) letters += 'R';
  if (attributes & FAT_HIDDEN) letters += 'H';
  if (attributes & FAT_SYSTEM) letters += 'S';
  if (attributes & FAT_ARCHIVE) letters += 'A';
  return letters;
}

// A damaged root counts as one, added to one per entry with a problem; run_list fails the command
// when the total is above zero.
size_t damaged_count(const FatListing& listing) {
  size_t n = listing.root_problem.empty() ? 0 : 1;
  for (const FatFile& f : listing.files) n += f.problem.empty() ? 0 : 1;
  return n;
}

using Json = nlohmann::ordered_json;

// ordered_json keeps keys in insertion order. A missing volume label or serial number becomes null
// rather than being left out, while "size" (files only), "root_problem" and "problem" appear only
// when they apply.
Json listing_json(const std::string& file, const FatListing& listing) {
  Json j;
  j["file"] = file;
  j["file_system"] = listing.file_system;
  j["volume_label"] = listing.volume_label.empty() ? Json(nullptr) : Json(listing.volume_label);
  j["serial_number"] = listing.serial_number ? Json(serial_text(*listing.serial_number)) : Json(nullptr);
  j["free_bytes"] = listing.free_bytes;
  if (!listing.root_problem.empty()) j["root_problem"] = listing.root_problem;
  Json entries = Json::array();
  for (const FatFile& f : listing.files) {
    Json e;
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
  return j;
}

// The names are shown as listing.h makes them safe to show; print_line
// guards the rest of each line too.
void print_text(const FatListing& listing) {
  // The fixed columns fit in 96 bytes; each name is joined as a std::string after the snprintf, so
  // a long path is never cut.
  char line[96];
  std::string volume = listing.volume_label.empty() ? "No volume label" : "Volume label " + listing.volume_label;
  if (listing.serial_number) volume += ", serial number " + serial_text(*listing.serial_number);
  print_line(stdout, volume + ", " + listing.file_system);
  if (!listing.root_problem.empty()) print_line(stdout, "[damaged: " + listing.root_problem + "]");
  std::snprintf(line, sizeof line, "%10s  %-19s  %s", "Size", "Modified", "Name");
  print_line(stdout, line);
  // Only files add to the byte total; folders are counted but carry no size.
  size_t files = 0, folders = 0;
  uint64_t bytes = 0;
  for (const FatFile& f : listing.files) {
    std::string name = f.path;
    if (f.is_folder) name += "/";
    if (f.has_long_name) name += "  (" + f.short_name + ")";
    if (!f.problem.empty()) name += "  [damaged: " + f.problem + "]";
    if (f.is_folder) {
      ++folders;
    } else {
      ++files;
      bytes += f.size;
    }
    // The size is right-aligned in ten columns with digit grouping, or shown as <DIR> for a
    // folder.
    std::snprintf(line, sizeof line, "%10s  %s  ", f.is_folder ? "<DIR>" : grouped_number(f.size).c_str(),
                  fat_time_text(f.date, f.time).c_str());
    print_line(stdout, line + name);
  }
  std::snprintf(line, sizeof line, "%10s  %zu file%s, %zu folder%s; %s bytes free", grouped_number(bytes).c_str(), files,
                files == 1 ? "" : "s", folders, folders == 1 ? "" : "s", grouped_number(listing.free_bytes).c_str());
  print_line(stdout, line);
}

// The listing of one input, or the one line saying why there is none; the
// damage of a salvaged image goes to `damage`.
Result<FatListing> list_input(const std::string& name, PasswordSource& passwords, bool salvage, std::string* damage) {
  auto image = load_disk_image(name, DiskCommand::list, passwords, salvage);
  // Load errors are returned as they are; only listing errors get the shown name put in front
  // here.
  if (!image) return Error{image.error()};
  *damage = image->damage;
  const std::string shown = shown_input(name);
  bool no_file_system = false;
  auto listing = list_fat_files(image->bytes, &no_file_system);
  // list_fat_files sets no_file_system to ask for the added hint after its own reason.
  if (!listing) return Error{shown + ": " + listing.error() + (no_file_system ? "; there are no files to list" : "")};
  return listing;
}

int run_list(const ListArgs& a) {
  // The password file and every FILE are given to standard_input_conflict with their labels, so a
  // clash among them is a usage error before any input is opened.
  std::vector<std::pair<std::string, std::string>> stdin_uses = {{"--password-file", a.password_file}};
  for (const std::string& file : a.files) stdin_uses.emplace_back("FILE", file);
  if (auto conflict = standard_input_conflict(stdin_uses)) return usage_error("list", *conflict);
  PasswordSource passwords(a.password_file);
  Json all = Json::array();
  bool all_good = true;
  // headed records that a listing was already printed, so the blank line comes only between
  // listings; names are printed as headers only when there are several files.
  bool headed = false;
  for (size_t i = 0; i < a.files.size(); ++i) {
    const std::string shown = shown_input(a.files[i]);
    std::string damage;
    const auto listing = list_input(a.files[i], passwords, a.salvage, &damage);
    if (a.json) {
      // A refused file keeps its place in the array as {"file", "error"}, so the objects line up
      // with the arguments.
      all.push_back(listing ? listing_json(shown, *listing) : Json{{"file", shown}, {"error", listing.error()}});
      if (!damage.empty()) all.back()["damage"] = damage;
    } else if (listing) {
      if (a.files.size() > 1) {
        if (headed) std::printf("\n");
        headed = true;
        print_line(stdout, shown + ":");
      }
      print_text(*listing);
    }
    // Flushing before any write to standard error keeps each file's messages after its listing
    // when both streams go to one place.
    std::fflush(stdout);
    if (!damage.empty()) {
      print_error("list", damage);
      all_good = false;
    }
    if (!listing) {
      print_error("list", listing.error());
      all_good = false;
    } else if (const size_t damaged = damaged_count(*listing)) {
      print_error("list", shown + ": " + std::to_string(damaged) + (damaged == 1 ? " entry is" : " entries are") +
                              " damaged (marked in the listing)");
      all_good = false;
    }
  }
  if (a.json) {
    // One file gives a bare object, several give an array. error_handler_t::replace makes dump put
    // replacement characters for invalid UTF-8 instead of throwing.
    const Json& shown = a.files.size() == 1 ? all[0] : all;
    std::printf("%s\n", shown.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
  }
  return all_good ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

Command add_list_command(CLI::App& app) {
  // Held by a shared_ptr so the fields bound to the options outlive this function and run_list
  // reads what the parser wrote into them.
  auto args = std::make_shared<ListArgs>();
  auto* cmd = app.add_subcommand("list", "List the files on the diskette in " +
                                             kinds_read_text(DiskCommand::list) +
                                             " (FAT12 or FAT16): volume label, folders, names, sizes and dates");
  cmd->footer("The exit status is 1 if any file cannot be listed (no FAT file system among them) or holds damaged "
              "entries.");
  cmd->add_option("FILE", args->files,
                  "Any of " + kinds_read_text(DiskCommand::list) + ", told by their first bytes before their "
                      "extension (- for standard input)")
      ->required()
      ->type_name("");
  cmd->add_flag("--json", args->json,
                "Print the listing as JSON: an object, or an array of them for several files; a file that cannot be "
                "listed gives {\"file\": NAME, \"error\": WHY}");
  cmd->add_option("--password-file", args->password_file,
                  "Password of protected images on the first line of this file (- for standard input)")
      ->type_name("FILE");
  cmd->add_flag("--salvage", args->salvage,
                "List a damaged or cut-off packed .EXE from the tracks that pass their check (extract --salvage); "
                "the tracks not recovered are named on standard error. Files on them are marked damaged, as they "
                "are in any image extract --salvage wrote");
  // The callback runs only when main finds this subcommand parsed.
  return {cmd, [args] { return run_list(*args); }};
}

}  // namespace sfx

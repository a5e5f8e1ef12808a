#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <memory>

#include "diskette/drive_discovery.h"
#include "diskette/write_formats.h"
#include "host/cli/commands.h"
#include "host/cli/file_arguments.h"
#include "host/cli/option_values.h"
#include "host/cli/packed_file.h"
#include "host/inspect/fault_text.h"
#include "host/cli/terminal_text.h"
#include "host/inspect/program_identity.h"
#include "host/scan/image_hashes.h"
#include "host/text/cp437.h"

namespace sfx {
namespace {

// The names the DOS program prints, without their padding.
std::string drive_type_name(uint8_t type) {
  std::string name = drive_type_names[type - 1];
  name.erase(0, name.find_first_not_of(' '));
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

// As diskette boxes say it.
const char* const DENSITY_ABBREVIATIONS[3] = {"DD", "HD", "ED"};
const char* const DENSITY_NAMES[3] = {"double density", "high density", "extra-high density"};

// The description is DOS text: shown as the DOS screen draws it, control
// codes as their glyphs, so that no byte of a payload can drive the terminal.
std::vector<std::string> shown_description(const PayloadInfo& info) {
  std::vector<std::string> lines;
  for (const std::string& line : info.description_lines) lines.push_back(cp437_to_visible_utf8(line));
  return lines;
}

struct InfoArgs {
  std::vector<std::string> files;
  bool json = false;
  bool verbose = false;
  std::string password_file;
};

// What `info` found in one file, beyond the header.
struct Findings {
  std::vector<TrackReport> tracks;
  bool data_checked = false;
  std::string data_problem;  // set when the data is damaged or cannot be unlocked
  std::string data_note;     // why the data was not checked
  std::optional<ImageHashes> hashes;  // of an image that checked out
  bool damaged() const { return !data_problem.empty(); }
};

// The data is checked whenever it can be read: always for an unprotected
// image, with --password-file for a protected one.
Findings check_data(const PackedFile& file, PasswordSource& passwords, bool have_password_file) {
  Findings found;
  if (file.info.is_protected() && !have_password_file) {
    found.data_note = "not checked: the image is protected (give --password-file, or use sfxdisk test)";
    return found;
  }
  auto state = unlock_data(file, passwords);
  if (!state) {
    found.data_problem = state.error();
    return found;
  }
  const ImageHeader& h = file.info.header;
  std::vector<uint8_t> image(raw_image_bytes(h), FORMAT_FILLER);
  const Status decoded =
      decode_tracks(file.bytes, file.info, *state, [&](const TrackReport& t, std::span<const uint8_t> track) {
        found.tracks.push_back(t);
        std::copy(track.begin(), track.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(track_offset_in_image(h, t.cylinder, t.head)));
      });
  found.data_checked = true;
  if (!decoded) {
    found.data_problem = decoded.error();
    return found;
  }
  if (auto hashes = hash_image(h, image)) found.hashes = std::move(*hashes);
  return found;
}

uint64_t image_bytes_of(const ImageHeader& h) { return static_cast<uint64_t>(h.format_cylinders) * h.heads * h.track_bytes; }

double ratio_of(const PackedFile& file) {
  return static_cast<double>(file.info.file_bytes) / static_cast<double>(image_bytes_of(file.info.header));
}

std::string data_text(const Findings& found) {
  if (!found.data_problem.empty()) return found.data_problem;
  if (!found.data_checked) return found.data_note;
  return "all " + std::to_string(found.tracks.size()) + " stored tracks decode and pass their checks";
}

nlohmann::json to_json(const PackedFile& file, const Findings& found, bool verbose) {
  const PayloadInfo& info = file.info;
  const ImageHeader& h = info.header;
  nlohmann::json j;
  j["file"] = shown_input(file.name);
  j["file_bytes"] = info.file_bytes;
  j["ratio"] = std::round(ratio_of(file) * 10000) / 10000;
  j["drive_type"] = h.drive_type;
  j["drive_type_name"] = drive_type_name(h.drive_type);
  j["density"] = h.density;
  j["density_name"] = DENSITY_ABBREVIATIONS[h.density];
  j["cylinders"] = h.format_cylinders;
  j["stored_cylinders"] = h.data_cylinders;
  j["heads"] = h.heads;
  j["sectors_per_track"] = h.sectors_per_track;
  j["track_bytes"] = h.track_bytes;
  j["image_bytes"] = image_bytes_of(h);
  j["interleave"] = h.interleave;
  j["skew"] = h.skew;
  j["sector_base"] = h.sector_base;
  j["protected"] = info.is_protected();
  j["date"] = iso_date_text(h.image_time, h.image_date);
  j["date_text"] = info.date_text;
  j["description"] = shown_description(info);
  if (info.description_fault != Fault::none) j["description_problem"] = fault_reason(info.description_fault);
  j["payload_offset"] = info.payload_offset;
  j["payload_bytes"] = info.file_bytes - info.payload_offset;
  const ProgramIdentity program = identify_program(std::span(file.bytes).first(info.payload_offset));
  j["program"] = {{"own", program.own}, {"bytes", program.bytes}};
  if (program.own) {
    j["program"]["version"] = program.version;
    j["program"]["built_in"] = program.built_in;
  }
  j["data"] = found.damaged() ? "damaged" : found.data_checked ? "good" : "not checked";
  if (!found.data_problem.empty()) j["data_problem"] = found.data_problem;
  if (found.hashes) j["image_hashes"] = image_hashes_json(*found.hashes);
  if (verbose) {
    nlohmann::json list = nlohmann::json::array();
    for (const TrackReport& t : found.tracks)
      list.push_back({{"cylinder", t.cylinder}, {"head", t.head}, {"coding", t.block_length < 0 ? "run" : "lz"},
                      {"block_bytes", t.block_length < 0 ? -t.block_length : t.block_length}});
    j["tracks"] = list;
  }
  return j;
}

std::string stored_text(const ImageHeader& h) {
  const unsigned stored = std::min(h.data_cylinders, h.format_cylinders);
  const unsigned all = h.format_cylinders;
  if (stored == all) return "all " + std::to_string(all) + " cylinders";
  if (stored == 0) return "none of the " + std::to_string(all) + " cylinders (all are formatted empty)";
  return std::to_string(stored) + " of " + std::to_string(all) + " cylinders (the other " + std::to_string(all - stored) +
         (all - stored == 1 ? " is" : " are") + " formatted empty)";
}

void print_text(const PackedFile& file, const Findings& found, bool verbose) {
  const PayloadInfo& info = file.info;
  const ImageHeader& h = info.header;
  char line[256];
  auto put = [](const std::string& label, const std::string& text) { print_line(stdout, label + text); };
  std::snprintf(line, sizeof line, " (%llu bytes, %.1f%% of the image)", static_cast<unsigned long long>(info.file_bytes),
                100.0 * ratio_of(file));
  put("File:          ", shown_input(file.name) + line);
  std::snprintf(line, sizeof line, "%u cylinders x %u %s x %u sectors of 512 bytes (%llu bytes)", h.format_cylinders,
                h.heads, h.heads == 1 ? "head" : "heads", h.sectors_per_track,
                static_cast<unsigned long long>(image_bytes_of(h)));
  put("Format:        ", line);
  put("Drive:         ", drive_type_name(h.drive_type) + ", " + DENSITY_NAMES[h.density] + " (" +
                             DENSITY_ABBREVIATIONS[h.density] + ")");
  put("Stored:        ", stored_text(h));
  std::snprintf(line, sizeof line, "interleave %u, skew %d, first sector %u", h.interleave, h.skew, h.sector_base + 1);
  put("Layout:        ", line);
  put("Protected:     ", info.is_protected() ? "yes, by a password" : "no");
  put("Date:          ", info.date_text);
  if (info.description_fault != Fault::none) put("Description:   ", "damaged: " + fault_reason(info.description_fault));
  const std::vector<std::string> description = shown_description(info);
  for (size_t i = 0; i < description.size(); ++i)
    put(i == 0 ? "Description:   " : "               ", description[i]);
  std::snprintf(line, sizeof line, "%llu bytes at offset %u",
                static_cast<unsigned long long>(info.file_bytes - info.payload_offset), info.payload_offset);
  put("Payload:       ", line);
  put("Program:       ", describe_program(identify_program(std::span(file.bytes).first(info.payload_offset))));
  put("Data:          ", data_text(found));
  if (verbose)
    for (const TrackReport& t : found.tracks) print_line(stdout, track_line(t));
}

int run_info(const InfoArgs& a) {
  std::vector<std::pair<std::string, std::string>> stdin_uses = {{"--password-file", a.password_file}};
  for (const std::string& file : a.files) stdin_uses.emplace_back("FILE", file);
  if (auto conflict = standard_input_conflict(stdin_uses)) return usage_error("info", *conflict);
  PasswordSource passwords(a.password_file);
  const bool have_password_file = !a.password_file.empty();
  nlohmann::json all = nlohmann::json::array();
  bool all_good = true;
  for (size_t i = 0; i < a.files.size(); ++i) {
    auto file = open_packed_file(a.files[i]);
    if (!file) {
      print_error("info", file.error());
      // Every input has its place in the JSON, so that scripts can pair them,
      // and a refusal has the same shape in every command's JSON.
      if (a.json) all.push_back({{"file", shown_input(a.files[i])}, {"error", file.error()}});
      all_good = false;
      continue;
    }
    const Findings found = check_data(*file, passwords, have_password_file);
    if (a.json) {
      all.push_back(to_json(*file, found, a.verbose));
    } else {
      if (i > 0) std::printf("\n");
      print_text(*file, found, a.verbose);
    }
    // Damage shows in the facts above and once more where scripts look.
    const Fault description = file->info.description_fault;
    if (found.damaged() || description != Fault::none) {
      std::fflush(stdout);
      print_error("info", shown_input(file->name) + ": " +
                              (found.damaged() ? found.data_problem : fault_message(description)));
      all_good = false;
    }
  }
  if (a.json) {
    const nlohmann::json& shown = a.files.size() == 1 ? all[0] : all;
    std::printf("%s\n", shown.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  }
  return all_good ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

Command add_info_command(CLI::App& app) {
  auto args = std::make_shared<InfoArgs>();
  auto* cmd = app.add_subcommand("info", "Show what packed .EXE files hold, and check their data");
  cmd->footer(
      "The data of an unprotected image is always checked; that of a protected one with --password-file. The exit "
      "status is 1 if any file is damaged or cannot be read.");
  cmd->add_option("FILE", args->files, "Packed .EXE files (- for standard input)")->required()->type_name("");
  cmd->add_flag("--json", args->json,
                "Print the facts as JSON: an object, or an array of them in the order of the files for several; a "
                "file that cannot be read gives {\"file\": NAME, \"error\": LINE}; an image that checks out also has "
                "\"image_hashes\" (CRC32, MD5, SHA-1, content hash, layout fingerprint) as sfxdisk scan gives them");
  cmd->add_flag("-v,--verbose", args->verbose, "Also list how each track is stored");
  cmd->add_option("--password-file", args->password_file,
                  "Password for checking the data of protected images, on the first line of this file (- for "
                  "standard input)")
      ->type_name("FILE");
  return {cmd, [args] { return run_info(*args); }};
}

}  // namespace sfx

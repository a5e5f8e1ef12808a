/*
 * Registers the info subcommand, which opens each packed file, decodes and checks its data when it
 * can be read, optionally draws an SVG map of the diskette, and prints the facts as text or JSON.
 * check_data gathers Findings (the track reports, the problem or the note, and image hashes),
 * which data_text, to_json, print_text and write_map all read. JSON objects are collected over all
 * files and printed at the end, as one object for a single file and an array otherwise. Damage is
 * also printed to standard error and sets the failing exit status.
 */
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <memory>

#include "diskette/drive_discovery.h"
#include "diskette/write_formats.h"
#include "host/cli/commands.h"
#include "host/disk_image/disk_file_types.h"
#include "host/cli/file_arguments.h"
#include "host/cli/info_facts.h"
#include "host/cli/option_values.h"
#include "host/cli/packed_file.h"
#include "host/inspect/fault_text.h"
#include "host/cli/terminal_text.h"
#include "host/inspect/program_identity.h"
#include "host/map/diskette_map.h"
#include "host/util/files.h"
#include "host/scan/image_hashes.h"
#include "host/text/cp437.h"

namespace sfx {
namespace {

// Filled from the info options; an empty map or password_file means the option was not given.
struct InfoArgs {
  std::vector<std::string> files;
  bool json = false;
  bool verbose = false;
  std::string password_file;
  std::string map;
  bool force = false;
};

// What `info` found in one file, beyond the header.
struct Findings {
  std::vector<TrackReport> tracks;
  bool data_checked = false;
  std::string data_problem;  // set when the data is damaged or cannot be unlocked
  std::string data_note;     // why the data was not checked
  std::optional<ImageHashes> hashes;  // of an image that checked out
  // A damaged file is one whose data_problem is set; a note alone does not count as damage.
  bool damaged() const { return !data_problem.empty(); }
};

// The data is checked whenever it can be read: always for an unprotected
// image, with --password-file for a protected one.
Findings check_data(const PackedFile& file, PasswordSource& passwords, bool have_password_file) {
  Findings found;
  // Without --password-file a protected image is left unchecked, so info never asks for a password
  // on the terminal.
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
  // The image is pre-filled with FORMAT_FILLER, so cylinders that are formatted but not stored
  // keep the filler while each decoded track is copied to its own offset.
  std::vector<uint8_t> image(raw_image_bytes(h), FORMAT_FILLER);
  const Status decoded =
      decode_tracks(file.bytes, file.info, *state, [&](const TrackReport& t, std::span<const uint8_t> track) {
        found.tracks.push_back(t);
        std::copy(track.begin(), track.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(track_offset_in_image(h, t.cylinder, t.head)));
      });
  // Marked as checked even when decoding fails, so that a failed decode counts as checked and
  // damaged rather than unchecked.
  found.data_checked = true;
  if (!decoded) {
    found.data_problem = decoded.error();
    return found;
  }
  // Hashes are taken only for a complete decode, and only when hash_image yields them.
  if (auto hashes = hash_image(h, image)) found.hashes = std::move(*hashes);
  return found;
}

// A problem takes precedence over the note, and the note over the success line.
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
  // Rounded to four decimals: 0.123456 becomes 1234.56, rounds to 1235, and gives 0.1235.
  j["ratio"] = std::round(packed_ratio(file) * 10000) / 10000;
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
  // The program is identified from the bytes before the payload, that is, the executable part of
  // the file.
  const ProgramIdentity program = identify_program(std::span(file.bytes).first(info.payload_offset));
  j["program"] = {{"own", program.own}, {"bytes", program.bytes}};
  if (program.own) {
    j["program"]["version"] = program.version;
    j["program"]["built_in"] = program.built_in;
  }
  // Damage takes precedence: "damaged" when a problem was found, "good" only when checked without
  // one, and otherwise "not checked".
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

void print_text(const PackedFile& file, const Findings& found, bool verbose) {
  for (const auto& [label, text] : info_rows(file, data_text(found))) {
    const std::string shown_label = label.empty() ? "" : label + ":";
    // Labels with their colon are padded to 15 columns; a row with an empty label is blank there,
    // continuing the row above.
    print_line(stdout, shown_label + std::string(15 - shown_label.size(), ' ') + text);
  }
  if (verbose)
    for (const TrackReport& t : found.tracks) print_line(stdout, track_line(t));
}

// The picture of the diskette, with what the data check found about each track.
Status write_map(const PackedFile& file, const Findings& found, const InfoArgs& a) {
  // Tracks are drawn as damaged only when the data was actually checked.
  const DataReading reading{found.tracks, found.data_checked, found.data_checked && found.damaged()};
  auto svg = diskette_map_svg(file.info.header, reading);
  if (!svg) return Error{shown_input(file.name) + ": " + svg.error()};
  OutputRules rules{a.force, {}};
  if (file.id) rules.inputs.push_back(*file.id);
  if (auto id = regular_file_id(a.password_file)) rules.inputs.push_back(*id);
  // The SVG text is written as bytes under the same rules that keep inputs from being replaced.
  return write_output(a.map, std::span(reinterpret_cast<const uint8_t*>(svg->data()), svg->size()), rules);
}

int run_info(const InfoArgs& a) {
  if (!a.map.empty() && a.files.size() > 1)
    return usage_error("info", "--map draws one diskette, but " + std::to_string(a.files.size()) + " files are given");
  // The map cannot share standard output with the printed facts, so "-" is refused.
  if (is_standard_stream(a.map))
    return usage_error("info", "--map needs a file name: standard output carries the facts");
  std::vector<std::pair<std::string, std::string>> stdin_uses = {{"--password-file", a.password_file}};
  for (const std::string& file : a.files) stdin_uses.emplace_back("FILE", file);
  if (auto conflict = standard_input_conflict(stdin_uses)) return usage_error("info", *conflict);
  PasswordSource passwords(a.password_file);
  // Only the presence of a password file decides whether protected data is checked, and hence
  // whether unlock_data runs for it.
  const bool have_password_file = !a.password_file.empty();
  nlohmann::json all = nlohmann::json::array();
  bool all_good = true;
  for (size_t i = 0; i < a.files.size(); ++i) {
    auto file = open_packed_file(a.files[i], DiskCommand::info);
    if (!file) {
      print_error("info", file.error());
      // Every input has its place in the JSON, so that scripts can pair them,
      // and a refusal has the same shape in every command's JSON.
      if (a.json) all.push_back({{"file", shown_input(a.files[i])}, {"error", file.error()}});
      all_good = false;
      continue;
    }
    const Findings found = check_data(*file, passwords, have_password_file);
    if (!a.map.empty()) {
      if (Status written = write_map(*file, found, a); !written) {
        print_error("info", written.error());
        all_good = false;
      }
    }
    if (a.json) {
      all.push_back(to_json(*file, found, a.verbose));
    } else {
      // A blank line separates the text blocks of successive files.
      if (i > 0) std::printf("\n");
      print_text(*file, found, a.verbose);
    }
    // Damage shows in the facts above and once more where scripts look.
    const Fault description = file->info.description_fault;
    if (found.damaged() || description != Fault::none) {
      // Standard output is flushed first so that the error appears after the facts it refers to.
      std::fflush(stdout);
      print_error("info", shown_input(file->name) + ": " +
                              (found.damaged() ? found.data_problem : fault_message(description)));
      all_good = false;
    }
  }
  if (a.json) {
    // A single file prints as a bare object rather than an array of one.
    const nlohmann::json& shown = a.files.size() == 1 ? all[0] : all;
    // The replace handler substitutes invalid UTF-8 in strings such as descriptions instead of
    // throwing while dumping.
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
  cmd->add_option("FILE", args->files,
                  "Packed .EXE files (- for standard input); info reads " + kinds_read_text(DiskCommand::info) +
                      ", and names what any other diskette file is")
      ->required()
      ->type_name("");
  cmd->add_flag("--json", args->json,
                "Print the facts as JSON: an object, or an array of them in the order of the files for several; a "
                "file that cannot be read gives {\"file\": NAME, \"error\": LINE}; an image that checks out also has "
                "\"image_hashes\" (CRC32, MD5, SHA-1, content hash, layout fingerprint) as sfxdisk scan gives them");
  cmd->add_flag("-v,--verbose", args->verbose, "Also list how each track is stored");
  cmd->add_option("--password-file", args->password_file,
                  "Password for checking the data of protected images, on the first line of this file (- for "
                  "standard input)")
      ->type_name("FILE");
  cmd->add_option("--map", args->map,
                  "Draw the diskette into this SVG file: each side's tracks with their sectors in the order the "
                  "program formats them, labelled with their numbers and coloured by how each track is stored "
                  "(hovering a track tells how many bytes store it); for one FILE")
      ->type_name("FILE");
  cmd->add_flag("-f,--force", args->force, "Replace an existing --map file (never an input, a link or a device)");
  // The callback runs run_info with the values filled in by parsing.
  return {cmd, [args] { return run_info(*args); }};
}

}  // namespace sfx

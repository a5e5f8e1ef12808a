#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

#include "host/cli/commands.h"
#include "control/copy_loop.h"
#include "diskette/drive_discovery.h"
#include "host/cli/packed_file.h"
#include "host/inspect/program_identity.h"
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


struct InfoArgs {
  std::string file;
  bool json = false;
  bool verbose = false;
  std::string password_file;
};

const char* description_note(DescriptionStatus s) {
  switch (s) {
    case DescriptionStatus::damaged: return "damaged (fails its check; the program shows no lines)";
    case DescriptionStatus::too_long: return "longer than 1,024 bytes (the program passes over it)";
    case DescriptionStatus::truncated: return "cut short (the file ends inside it)";
    default: return nullptr;
  }
}

// The description is DOS text: shown as the DOS screen draws it, control
// codes as their glyphs, so that no byte of a payload can drive the terminal.
std::vector<std::string> shown_description(const PayloadInfo& info) {
  std::vector<std::string> lines;
  for (const std::string& line : info.description_lines) lines.push_back(cp437_to_visible_utf8(line));
  return lines;
}

nlohmann::json to_json(const PayloadInfo& info, uint64_t image_bytes, const ProgramIdentity& program) {
  const ImageHeader& h = info.header;
  nlohmann::json j;
  j["drive_type"] = h.drive_type;
  j["drive_type_name"] = drive_type_name(h.drive_type);
  j["density"] = h.density;
  j["density_name"] = density_words[h.density];
  j["cylinders"] = h.format_cylinders;
  j["stored_cylinders"] = h.data_cylinders;
  j["heads"] = h.heads;
  j["sectors_per_track"] = h.sectors_per_track;
  j["track_bytes"] = h.track_bytes;
  j["image_bytes"] = image_bytes;
  j["interleave"] = h.interleave;
  j["skew"] = h.skew;
  j["sector_base"] = h.sector_base;
  j["protected"] = info.is_protected();
  j["date"] = info.date_text;
  j["description"] = shown_description(info);
  if (const char* note = description_note(info.description_status)) j["description_problem"] = note;
  j["payload_offset"] = info.payload_offset;
  j["payload_bytes"] = info.file_bytes - info.payload_offset;
  j["program"] = {{"own", program.own}, {"bytes", program.bytes}};
  if (program.own) {
    j["program"]["version"] = program.version;
    j["program"]["built_in"] = program.built_in;
  }
  return j;
}

Status run_info(const InfoArgs& a) {
  auto file = open_packed_file(a.file);
  if (!file) return Error{file.error()};
  const PayloadInfo& info = file->info;
  const ImageHeader& h = info.header;
  const uint64_t image_bytes = static_cast<uint64_t>(h.format_cylinders) * h.heads * h.track_bytes;
  const uint64_t payload_bytes = info.file_bytes - info.payload_offset;
  const ProgramIdentity program = identify_program(std::span(file->bytes).first(info.payload_offset));

  std::vector<TrackReport> tracks;
  std::string tracks_note;
  if (a.verbose) {
    if (info.is_protected() && a.password_file.empty()) {
      tracks_note = "the image is protected: give --password-file to list its tracks";
    } else {
      auto state = unlock_data(*file, a.password_file);
      if (!state) return Error{state.error()};
      Status decoded = decode_tracks(file->bytes, info, *state,
                                     [&](const TrackReport& t, std::span<const uint8_t>) { tracks.push_back(t); });
      if (!decoded) tracks_note = decoded.error();
    }
  }

  if (a.json) {
    nlohmann::json j = to_json(info, image_bytes, program);
    if (a.verbose) {
      nlohmann::json list = nlohmann::json::array();
      for (const TrackReport& t : tracks)
        list.push_back({{"cylinder", t.cylinder}, {"head", t.head}, {"coding", t.block_length < 0 ? "run" : "lz"},
                        {"block_bytes", t.block_length < 0 ? -t.block_length : t.block_length}});
      j["tracks"] = list;
      if (!tracks_note.empty()) j["tracks_problem"] = tracks_note;
    }
    std::printf("%s\n", j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return ok_status();
  }
  std::printf("Format:        %u cylinders x %u heads x %u sectors of 512 bytes (%llu bytes)\n", h.format_cylinders,
              h.heads, h.sectors_per_track, static_cast<unsigned long long>(image_bytes));
  std::printf("Drive:         %s, %s density\n", drive_type_name(h.drive_type).c_str(), density_words[h.density]);
  std::printf("Stored:        %u of %u cylinders (the rest are formatted empty)\n", h.data_cylinders,
              h.format_cylinders);
  std::printf("Layout:        interleave %u, skew %d, first sector %u\n", h.interleave, h.skew, h.sector_base + 1);
  std::printf("Protected:     %s\n", info.is_protected() ? "yes, by a password" : "no");
  std::printf("Date:          %s\n", info.date_text.c_str());
  if (const char* note = description_note(info.description_status)) std::printf("Description:   %s\n", note);
  const std::vector<std::string> description = shown_description(info);
  for (size_t i = 0; i < description.size(); ++i)
    std::printf("%s%s\n", i == 0 ? "Description:   " : "               ", description[i].c_str());
  std::printf("Payload:       %llu bytes at offset %u, %.1f%% of the image\n",
              static_cast<unsigned long long>(payload_bytes), info.payload_offset,
              100.0 * static_cast<double>(payload_bytes) / static_cast<double>(image_bytes));
  std::printf("Program:       %s\n", describe_program(program).c_str());
  if (a.verbose) {
    for (const TrackReport& t : tracks)
      std::printf("  cylinder %2u head %u: %s, %u bytes\n", t.cylinder, t.head, t.block_length < 0 ? "run-coded" : "LZ",
                  static_cast<unsigned>(t.block_length < 0 ? -t.block_length : t.block_length));
    if (!tracks_note.empty()) std::printf("Tracks:        %s\n", tracks_note.c_str());
  }
  return ok_status();
}

}  // namespace

void add_info_command(CLI::App& app, int& exit_status) {
  auto args = std::make_shared<InfoArgs>();
  auto* cmd = app.add_subcommand("info", "Show what a packed .EXE holds (no password needed)");
  cmd->add_option("FILE", args->file, "The packed .EXE")->required();
  cmd->add_flag("--json", args->json, "Print the facts as JSON");
  cmd->add_flag("-v,--verbose", args->verbose, "Also list how each track is stored");
  cmd->add_option("--password-file", args->password_file,
                  "Password for listing the tracks of a protected image (- for standard input)");
  cmd->callback(reporting_failure("info", exit_status, [args] { return run_info(*args); }));
}

}  // namespace sfx

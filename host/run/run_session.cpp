#include "host/run/run_session.h"

#include <cctype>
#include <fstream>

#include "host/disk_image/disk_image.h"
#include "host/disk_image/formatted_diskette.h"
#include "host/dos_machine/program_runner.h"
#include "host/inspect/payload_reader.h"
#include "host/pc/real_mode_pc.h"
#include "host/util/files.h"

namespace sfx {
namespace {

// How each diskette is read back: the image's own geometry when its header
// can be read, otherwise a whole 1.44M diskette.
struct SaveGeometry {
  uint8_t cylinders = 80;
  uint8_t heads = 2;
  uint8_t sectors = 18;
};

std::optional<PayloadInfo> payload_info_of(std::span<const uint8_t> exe) {
  auto info = read_payload_info(exe);
  if (!info) return std::nullopt;
  return std::move(*info);
}

DriveSpeed speed_of(const DriveSpec& spec) {
  const bool turns_at_360 = spec.device_type == DEVICE_1200K || spec.device_type == DEVICE_8INCH_SD ||
                            spec.device_type == DEVICE_8INCH_DD;
  return turns_at_360 ? DriveSpeed::rpm360 : DriveSpeed::rpm300;
}

// The diskette as the drive received it: each formatted track's ids in the
// order formatted, the sectors never written without data.
std::vector<RecordedTrack> recorded_tracks(const Diskette& diskette) {
  std::vector<RecordedTrack> tracks;
  for (const auto& [place, track] : diskette.tracks()) {
    RecordedTrack recorded{place.first, place.second, {}};
    for (const Sector& s : track.sectors) recorded.sectors.push_back({s.id, s.written ? s.data.data() : nullptr});
    tracks.push_back(std::move(recorded));
  }
  return tracks;
}

}  // namespace

std::optional<uint16_t> parse_dos_version(const std::string& text) {
  const size_t dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size() || text.size() - dot - 1 > 2) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != dot && !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  const int major = std::stoi(text.substr(0, dot));
  std::string minor_text = text.substr(dot + 1);
  if (minor_text.size() == 1) minor_text += '0';
  const int minor = std::stoi(minor_text);
  if (major > 255) return std::nullopt;
  return static_cast<uint16_t>(major * 256 + minor);
}

std::optional<std::pair<char, DriveSpec>> parse_drive_option(const std::string& text) {
  if (text.size() < 3 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  const auto spec = drive_spec_named(text.substr(2));
  if (!spec) return std::nullopt;
  return std::pair<char, DriveSpec>{static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))), *spec};
}

std::filesystem::path diskette_file_name(const RunOptions& options, int number) {
  std::string pattern = options.output_pattern;
  if (pattern.empty()) pattern = options.exe.stem().string() + "-{n}.img";
  const std::string n = std::to_string(number);
  if (const size_t at = pattern.find("{n}"); at != std::string::npos) return pattern.replace(at, 3, n);
  if (number == 1) return pattern;
  const std::filesystem::path path = pattern;
  return path.parent_path() / (path.stem().string() + "-" + n + path.extension().string());
}

Result<RunOutcome> run_packed_program(const RunOptions& options, std::unique_ptr<KeySource> keys, std::ostream& out,
                                      const MachineTestHooks& hooks) {
  if (!std::filesystem::is_regular_file(options.exe)) return Error{options.exe.string() + ": no such file"};
  if (options.last_drive < 'C' || options.last_drive > 'Z')
    return Error{"the last drive must lie between C and Z, for the program runs from C:"};

  const auto exe = read_whole_file(options.exe);
  if (!exe) return Error{exe.error()};
  const std::optional<PayloadInfo> info = payload_info_of(*exe);
  const std::optional<ImageHeader> header = info ? std::optional(info->header) : std::nullopt;
  SaveGeometry geometry;
  if (header) geometry = {header->format_cylinders, header->heads, header->sectors_per_track};
  const bool save_imd = disk_file_type_of(diskette_file_name(options, 1)) == DiskFileType::imagedisk;
  // With the default drive the program writes in the image's own format:
  // what an ImageDisk file cannot hold is known before the run.
  if (save_imd && header && options.drives.empty())
    if (Status recordable = check_imd_recordable(*header); !recordable) return Error{recordable.error()};

  MachineConfig config;
  config.version = options.dos_version;
  config.logical_drives = static_cast<uint8_t>(options.last_drive - 'A' + 1);
  config.program = options.exe;
  config.resize_fails = hooks.resize_fails;
  config.allocate_fails = hooks.allocate_fails;
  config.keep_log = hooks.keep_log;
  config.drives['A'] = drive_spec_for_type(header ? header->drive_type : 0);
  for (const auto& [letter, spec] : options.drives) {
    if (letter > options.last_drive) return Error{std::string("drive ") + letter + ": lies beyond the last drive"};
    config.drives[letter] = spec;
  }

  EmulatedDos machine(config, std::move(keys), out);
  for (const InjectedFailure& failure : hooks.failures) machine.inject(failure);
  RunOutcome outcome;
  std::string save_error;
  machine.on_diskette_done = [&](const FinishedDiskette& done) {
    const std::filesystem::path file = diskette_file_name(options, done.number);
    std::vector<uint8_t> image;
    if (disk_file_type_of(file) == DiskFileType::imagedisk) {
      const auto drive = config.drives.find(done.letter);
      const DriveSpeed speed = drive == config.drives.end() ? DriveSpeed::rpm300 : speed_of(drive->second);
      auto imd = info ? imd_file_of_diskette(*info, recorded_tracks(done.diskette), speed)
                      : Result<std::vector<uint8_t>>(Error{"the packed image's header cannot be read"});
      if (!imd) {
        save_error = file.string() + ": " + imd.error();
        return;
      }
      image = std::move(*imd);
    } else {
      image = done.diskette.raw_image(geometry.cylinders, geometry.heads, geometry.sectors);
    }
    std::ofstream save(file, std::ios::binary);
    save.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!save) save_error = file.string() + ": cannot write the diskette image";
    outcome.diskettes.push_back(file);
  };
  ProgramRun run;
  if (options.host_build) {
    run = run_program(machine);
  } else {
    PcOptions pc;
    pc.command_tail = options.command_tail;
    auto played = run_on_pc(machine, *exe, pc);
    if (!played) return Error{options.exe.string() + ": " + played.error()};
    run = *played;
  }
  if (!save_error.empty()) return Error{save_error};
  outcome.exit_status = run.exit_status;
  outcome.input_ran_out = run.input_ran_out;
  outcome.fault = run.fault;
  outcome.formatted_tracks = machine.formatted_tracks();
  outcome.log = machine.log();
  return outcome;
}

}  // namespace sfx

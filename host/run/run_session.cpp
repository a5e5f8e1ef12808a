#include "host/run/run_session.h"

#include <cctype>
#include <charconv>

#include "host/disk_image/disk_image.h"
#include "host/disk_image/formatted_diskette.h"
#include "host/inspect/payload_reader.h"
#include "host/pc/real_mode_pc.h"
#include "host/pc/unicorn_library.h"
#include "host/run/diskette_check.h"
#include "host/util/files.h"
#include "host/util/input_limits.h"
#include "host/dos_machine/program_runner.h"

namespace sfx {
namespace {

constexpr uint8_t CTRL_C = 3;

// Ends the run where it stands: a Ctrl-C from the keyboard, or a diskette
// that cannot be saved.
struct RunInterrupted {};
struct SaveFailed {
  std::string message;
};

// Ctrl-C reaches a terminal in raw mode as the key code 3, and a script may
// hold it too: either way it ends the run, as it would end any other command.
class InterruptibleKeys final : public KeySource {
 public:
  explicit InterruptibleKeys(std::unique_ptr<KeySource> keys) : keys_(std::move(keys)) {}
  std::optional<uint8_t> next_key() override {
    const std::optional<uint8_t> key = keys_->next_key();
    if (key == CTRL_C) throw RunInterrupted{};
    return key;
  }
  void discard_typeahead() override { keys_->discard_typeahead(); }

 private:
  std::unique_ptr<KeySource> keys_;
};

// How a raw image is read back from a diskette: a whole 1.44M diskette
// unless the image's header gives its geometry.
struct SaveGeometry {
  uint8_t cylinders = 80;
  uint8_t heads = 2;
  uint8_t sectors = 18;
};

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

std::string with_suffix(const std::filesystem::path& path, const std::string& suffix) {
  return (path.parent_path() / (path.stem().string() + suffix + path.extension().string())).string();
}

bool parse_number(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::optional<uint16_t> parse_dos_version(const std::string& text) {
  const size_t dot = text.find('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string_view major_text = std::string_view(text).substr(0, dot);
  const std::string_view minor_text = std::string_view(text).substr(dot + 1);
  int major = 0, minor = 0;
  if (minor_text.size() > 2 || !parse_number(major_text, major) || !parse_number(minor_text, minor)) return std::nullopt;
  if (minor_text.front() == '-' || major_text.front() == '-' || major < 1 || major > 255) return std::nullopt;
  if (minor_text.size() == 1) minor *= 10;
  return static_cast<uint16_t>(major * 256 + minor);
}

std::optional<std::pair<char, DriveSpec>> parse_drive_option(const std::string& text) {
  if (text.size() < 3 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  const auto spec = drive_spec_named(text.substr(2));
  if (!spec) return std::nullopt;
  return std::pair<char, DriveSpec>{static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))), *spec};
}

std::filesystem::path diskette_file_name(const RunOptions& options, int number, bool complete) {
  std::string pattern = options.output_pattern;
  if (pattern.empty()) pattern = options.exe.stem().string() + "-{n}.img";
  const std::string n = std::to_string(number);
  std::filesystem::path name;
  if (pattern.find("{n}") != std::string::npos) {
    for (size_t at; (at = pattern.find("{n}")) != std::string::npos;) pattern.replace(at, 3, n);
    name = pattern;
  } else {
    name = number == 1 ? pattern : with_suffix(pattern, "-" + n);
  }
  return complete ? name : std::filesystem::path(with_suffix(name, "-incomplete"));
}

namespace {

// The .EXE, which the machine also opens on its drive C:.
Result<InputFile> read_program(const RunOptions& options) {
  auto program = read_input(options.exe.string(), PACKED_FILE_LIMIT);
  if (!program) return Error{program.error()};
  if (!program->id) return Error{options.exe.string() + " is not a regular file; run needs the .EXE as a file"};
  return program;
}

// Nothing the user owns is touched, and the first diskette can be saved,
// complete or not.
Status check_first_diskette_place(const RunOptions& options, const OutputRules& rules) {
  for (bool complete : {true, false})
    if (Status allowed = check_output(diskette_file_name(options, 1, complete).string(), rules); !allowed)
      return allowed;
  return ok_status();
}

// The kind of file each diskette is saved as, by the pattern's extension;
// with the default drive the program writes in the image's own format, so
// what the file cannot hold is known before the run.
Status check_recordable(const RunOptions& options, const std::optional<PayloadInfo>& info) {
  auto kind = output_kind(diskette_file_name(options, 1).string(), "", DiskCommand::run);
  if (!kind) return Error{kind.error()};
  if (!info || !options.drives.empty()) return ok_status();
  if ((*kind)->type == DiskFileType::imagedisk) return check_imd_recordable(info->header);
  if ((*kind)->type == DiskFileType::hfe) return check_hfe_recordable(info->header);
  return ok_status();
}

// Drive A: of the image's kind unless the options name another; C: is the
// program's folder.
Result<MachineConfig> machine_config(const RunOptions& options, const std::optional<PayloadInfo>& info) {
  if (options.last_drive < 'C' || options.last_drive > 'Z')
    return Error{"the last drive must lie between C and Z, for the program runs from C:"};
  MachineConfig config;
  config.version = options.dos_version;
  config.logical_drives = static_cast<uint8_t>(options.last_drive - 'A' + 1);
  config.program = options.exe;
  config.drives['A'] = drive_spec_for_type(info ? info->header.drive_type : 0);
  for (const auto& [letter, spec] : options.drives) {
    if (letter > options.last_drive) return Error{std::string("drive ") + letter + ": lies beyond the last drive"};
    config.drives[letter] = spec;
  }
  return config;
}

}  // namespace

Result<std::unique_ptr<PreparedRun>> PreparedRun::prepare(const RunOptions& options, std::unique_ptr<KeySource> keys,
                                                          std::ostream& out) {
  std::unique_ptr<PreparedRun> run(new PreparedRun);
  run->options_ = options;
  auto program = read_program(options);
  if (!program) return Error{program.error()};
  run->program_ = std::move(*program);
  if (auto info = read_payload_info(run->program_.bytes)) run->info_ = std::move(*info);
  auto config = machine_config(options, run->info_);
  if (!config) return Error{config.error()};
  run->config_ = std::move(*config);
  run->rules_ = OutputRules{options.replace, {*run->program_.id}};
  if (Status place = check_first_diskette_place(options, run->rules_); !place) return Error{place.error()};
  if (Status recordable = check_recordable(options, run->info_); !recordable) return Error{recordable.error()};
  // The emulator library, if the run needs it, is there before anything starts.
  if (!options.host_build)
    if (const auto unicorn = unicorn_library(); !unicorn) return Error{unicorn.error()};

  run->machine_ = std::make_unique<EmulatedDos>(run->config_, std::make_unique<InterruptibleKeys>(std::move(keys)), out);
  run->machine_->on_diskette_done = [raw = run.get()](const FinishedDiskette& done) { raw->save(done); };
  return run;
}

namespace {

// The file `file` of a diskette: an ImageDisk or HFE file of what the drive
// received when its name says so, else a raw image in the image's own
// geometry (a whole 1.44M diskette when the header cannot be read).
Result<std::vector<uint8_t>> diskette_file_bytes(const FinishedDiskette& done, const std::filesystem::path& file,
                                                 const std::optional<PayloadInfo>& info, const MachineConfig& config) {
  auto kind = output_kind(file.string(), "", DiskCommand::run);
  if (!kind) return Error{kind.error()};
  const DiskFileType type = (*kind)->type;
  if (type != DiskFileType::raw && !info) return Error{"the packed image's header cannot be read"};
  // The file records the diskette as a drive of its own kind reads it, the
  // same whichever drive wrote it (formatted_diskette.h).
  if (type == DiskFileType::hfe) return hfe_file_of_diskette(*info, recorded_tracks(done.diskette));
  if (type == DiskFileType::imagedisk) {
    const auto drive = config.drives.find(done.letter);
    const DriveSpeed speed = drive == config.drives.end() ? DriveSpeed::rpm300 : drive_speed_of_device(drive->second.device_type);
    return imd_file_of_diskette(*info, recorded_tracks(done.diskette), speed);
  }
  SaveGeometry geometry;
  if (info) geometry = {info->header.format_cylinders, info->header.heads, info->header.sectors_per_track};
  return done.diskette.raw_image(geometry.cylinders, geometry.heads, geometry.sectors);
}

}  // namespace

void PreparedRun::save(const FinishedDiskette& done) {
  SavedDiskette saved;
  saved.number = done.number;
  const auto unfinished =
      info_ ? first_unfinished_track(done.diskette, info_->header) : std::optional<std::string>("the start");
  saved.complete = !unfinished;
  saved.stopped_at = unfinished.value_or("");
  saved.file = diskette_file_name(options_, done.number, saved.complete);
  const auto bytes = diskette_file_bytes(done, saved.file, info_, config_);
  const Status written = bytes ? write_output(saved.file.string(), *bytes, rules_) : Status(Error{bytes.error()});
  if (!written) throw SaveFailed{"diskette " + std::to_string(done.number) + " cannot be saved: " + written.error()};
  saved_.push_back(saved);
  if (options_.on_saved) options_.on_saved(saved);
}

Result<RunOutcome> PreparedRun::play(MachineDos& dos) {
  RunOutcome outcome;
  try {
    ProgramRun run;
    if (options_.host_build) {
      run = run_program(dos);
    } else {
      PcOptions pc;
      pc.command_tail = options_.command_tail;
      auto played = run_on_pc(dos, program_.bytes, pc);
      if (!played) return Error{options_.exe.string() + ": " + played.error()};
      run = *played;
    }
    outcome.exit_status = run.exit_status;
    outcome.input_ran_out = run.input_ran_out;
    outcome.fault = run.fault;
  } catch (const RunInterrupted&) {
    outcome.interrupted = true;
    outcome.exit_status = 1;
  } catch (const SaveFailed& failed) {
    return Error{failed.message};
  }
  outcome.diskettes = saved_;
  return outcome;
}

Result<RunOutcome> run_packed_program(const RunOptions& options, std::unique_ptr<KeySource> keys, std::ostream& out) {
  auto run = PreparedRun::prepare(options, std::move(keys), out);
  if (!run) return Error{run.error()};
  return (*run)->play((*run)->machine());
}

}  // namespace sfx

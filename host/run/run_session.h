// One run of a packed .EXE on the emulated DOS machine, as `sfxdisk run`
// sets it up: the drives, the DOS version, and where each diskette written
// is saved.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/dos_machine/emulated_dos.h"
#include "host/inspect/payload_reader.h"
#include "host/util/files.h"
#include "host/util/result.h"

namespace sfx {

// A diskette taken out of a drive and saved as a raw image. A copy that did
// not complete (a damaged image, a track that could not be written, a cancel
// in the middle) is saved under a name that says so: "-incomplete" before
// the extension.
struct SavedDiskette {
  int number = 0;  // counts the diskettes of the run, from 1
  std::filesystem::path file;
  bool complete = false;
  std::string stopped_at;  // where an incomplete copy stopped: "cylinder 3 head 1"
};

struct RunOptions {
  std::filesystem::path exe;
  std::map<char, DriveSpec> drives;  // drives given; A: defaults to the image's kind
  std::string output_pattern;        // every "{n}" is the copy number; default "<name>-{n}.img"; .imd: ImageDisk files
  bool replace = false;              // existing regular files may be replaced (--force)
  uint16_t dos_version = 0x0616;
  char last_drive = 'E';
  // Plays the payload with this project's program code built for the host
  // instead of running the 16-bit program in the file.
  bool host_build = false;
  std::string command_tail;  // for the file's program, as DOS stores it
  std::function<void(const SavedDiskette&)> on_saved;  // as soon as each diskette is saved
};

struct RunOutcome {
  uint8_t exit_status = 0;
  bool input_ran_out = false;
  bool interrupted = false;  // Ctrl-C came as a key (code 3) and ended the run at once
  std::string fault;
  std::vector<SavedDiskette> diskettes;  // in the order they were taken out
};

// "6.22" is version 6.22; a single minor digit counts tens, as DOS writes
// 3.3 for 3.30. The major version is 1 to 255.
std::optional<uint16_t> parse_dos_version(const std::string& text);

// "A:1.44M" and the like (see drive_spec_named).
std::optional<std::pair<char, DriveSpec>> parse_drive_option(const std::string& text);

// The file for copy `number`: the pattern with every "{n}" replaced by the
// number; a pattern without "{n}" is used as it is for copy 1 and gets
// "-<number>" before its extension from copy 2 on. An incomplete copy gets
// "-incomplete" before the extension.
std::filesystem::path diskette_file_name(const RunOptions& options, int number, bool complete = true);

// A run set up and checked, not yet played: the .EXE read, the place of the
// first diskette checked, what an ImageDisk file cannot hold refused, and
// the machine configured. Each diskette the machine gives back is saved at
// once: raw images in the geometry of the image in the .EXE; ImageDisk files
// with every track formatted, its ids as formatted and its sectors never
// written as the format filler (formatted_diskette.h). A diskette that cannot
// be saved ends the run with that error.
class PreparedRun {
 public:
  // Sets up the run of `options` with `keys` as the keyboard and `out` as
  // the screen; nothing is written yet.
  static Result<std::unique_ptr<PreparedRun>> prepare(const RunOptions& options, std::unique_ptr<KeySource> keys,
                                                      std::ostream& out);
  PreparedRun(const PreparedRun&) = delete;
  PreparedRun& operator=(const PreparedRun&) = delete;

  EmulatedDos& machine() { return *machine_; }

  // Plays the program on `dos`, the machine or a wrapper around it: the
  // file's own 16-bit code on the emulated PC, or with `host_build` this
  // project's program code built for the host.
  Result<RunOutcome> play(MachineDos& dos);

 private:
  PreparedRun() = default;
  void save(const FinishedDiskette& done);

  RunOptions options_;
  InputFile program_;
  OutputRules rules_;
  std::optional<PayloadInfo> info_;  // when the packed image's header can be read
  MachineConfig config_;
  std::unique_ptr<EmulatedDos> machine_;
  std::vector<SavedDiskette> saved_;
};

// Prepares the run and plays it on the machine itself.
Result<RunOutcome> run_packed_program(const RunOptions& options, std::unique_ptr<KeySource> keys, std::ostream& out);

}  // namespace sfx

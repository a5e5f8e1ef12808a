// One run of a packed .EXE on the emulated DOS machine, as `sfxdisk run`
// sets it up: the drives, the DOS version, and where each diskette written
// is saved.
#pragma once
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/dos_machine/emulated_dos.h"
#include "host/util/result.h"

namespace sfx {

struct RunOptions {
  std::filesystem::path exe;
  std::map<char, DriveSpec> drives;  // drives given; A: defaults to the image's kind
  std::string output_pattern;        // "{n}" is the copy number; default "<name>-{n}.img"; .imd: ImageDisk files
  uint16_t dos_version = 0x0616;
  char last_drive = 'E';
  // Plays the payload with this project's program code built for the host
  // instead of running the 16-bit program in the file.
  bool host_build = false;
  std::string command_tail;  // for the file's program, as DOS stores it
};

// What tests ask of the machine beyond what a user's run does: failures to
// inject and the log of every request. A user's run uses none of it.
struct MachineTestHooks {
  std::vector<InjectedFailure> failures;
  bool resize_fails = false;    // the program's memory block cannot be resized
  bool allocate_fails = false;  // the buffer block cannot be allocated
  bool keep_log = false;
};

struct RunOutcome {
  uint8_t exit_status = 0;
  bool input_ran_out = false;
  std::string fault;
  std::vector<std::filesystem::path> diskettes;  // one raw image per copy, in order
  std::vector<FormattedTrack> formatted_tracks;
  std::vector<std::string> log;  // only with MachineTestHooks::keep_log
};

// "6.22" is version 6.22; a single minor digit counts tens, as DOS writes
// 3.3 for 3.30.
std::optional<uint16_t> parse_dos_version(const std::string& text);

// "A:1.44M" and the like (see drive_spec_named).
std::optional<std::pair<char, DriveSpec>> parse_drive_option(const std::string& text);

// The file for copy `number`.
std::filesystem::path diskette_file_name(const RunOptions& options, int number);

// Plays the program with `keys` as the keyboard and `out` as the screen: the
// file's own 16-bit code on the emulated PC, or with `host_build` this
// project's program code built for the host. Raw images are saved in the
// geometry of the image in the .EXE; ImageDisk files record every track
// formatted, with its ids as formatted and its sectors never written as the
// format filler (formatted_diskette.h).
Result<RunOutcome> run_packed_program(const RunOptions& options, std::unique_ptr<KeySource> keys, std::ostream& out,
                                      const MachineTestHooks& hooks = {});

}  // namespace sfx

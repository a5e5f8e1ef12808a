// The files the commands read, told apart the same way by every command, and
// each kind read within its own bound (input_limits.h): a packed program by
// its MZ signature, a TeleDisk or CopyQM file by its signature or extension,
// an ImageDisk file by the extension .imd, anything else as a raw image.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/util/files.h"
#include "host/util/result.h"

namespace sfx {

enum class InputKind { packed_program, imagedisk_file, teledisk_file, copyqm_file, raw_image };

// The kinds a command takes. A file of a kind it does not take is looked at
// as the next kind it does: `pack` reads a file starting with "MZ" as the
// image its name says it is.
struct InputKinds {
  bool packed_program = false;
  bool imagedisk_file = false;  // and the other files that record tracks: TeleDisk, CopyQM
  bool raw_image = false;
};
inline constexpr InputKinds PACKED_PROGRAMS{true, false, false};
inline constexpr InputKinds DISKETTE_IMAGES{false, true, true};
inline constexpr InputKinds ANY_DISKETTE_FILE{true, true, true};

// Whether `name` ends in ".imd", in any case.
bool has_imagedisk_extension(const std::string& name);

// A TeleDisk file by its first bytes ("TD", or "td" when compressed) or the
// extension .td0, a CopyQM file by "CQ" 14h or .cqm; nothing for any other.
std::optional<InputKind> track_file_kind(const std::string& name, std::span<const uint8_t> start);

InputLimit input_limit(InputKind kind);

struct CommandInput {
  InputFile file;
  InputKind kind;
};

// Reads `name` ("-": standard input, never an ImageDisk file) within the
// bound of its kind, told from its first bytes and its name. An empty input is
// refused; so is one of a kind the command does not take, as soon as its
// first bytes show it.
Result<CommandInput> read_command_input(const std::string& name, InputKinds taken);

}  // namespace sfx

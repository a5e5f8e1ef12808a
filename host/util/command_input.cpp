/*
 * Tells a command's input files apart and reads each within the bound of its kind.
 * `read_command_input` gives `read_input` a callback that sees the first three bytes, which is
 * enough for the CopyQM signature. The callback chooses the kind by a fixed priority and returns
 * that kind's limit. `read_input` then reads the rest under that limit, and the kind chosen by the
 * callback is returned with the file.
 */
#include "host/util/command_input.h"

#include <cctype>
#include <filesystem>

#include "host/util/input_limits.h"
#include "payload/mz_image.h"

namespace sfx {

namespace {

// Includes the dot and folds case with tolower: "X.IMD" gives ".imd", "a.imd.bak" gives ".bak",
// and a name with no extension gives an empty string.
std::string lower_extension(const std::string& name) {
  std::string extension = std::filesystem::path(name).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

bool has_imagedisk_extension(const std::string& name) { return lower_extension(name) == ".imd"; }

std::optional<InputKind> track_file_kind(const std::string& name, std::span<const uint8_t> start) {
  // Standard input has no name to go by, so only its first bytes count.
  const bool named = !is_standard_stream(name);
  // Either the signature or the name is enough, so a file named .td0 counts as TeleDisk whatever
  // its first bytes are.
  if ((start.size() >= 2 && ((start[0] == 'T' && start[1] == 'D') || (start[0] == 't' && start[1] == 'd'))) ||
      (named && lower_extension(name) == ".td0"))
    return InputKind::teledisk_file;
  if ((start.size() >= 3 && start[0] == 'C' && start[1] == 'Q' && start[2] == 0x14) ||
      (named && lower_extension(name) == ".cqm"))
    return InputKind::copyqm_file;
  return std::nullopt;
}

InputLimit input_limit(InputKind kind) {
  switch (kind) {
    case InputKind::packed_program: return PACKED_FILE_LIMIT;
    case InputKind::imagedisk_file: return IMAGE_DISK_FILE_LIMIT;
    case InputKind::teledisk_file:
    case InputKind::copyqm_file: return TRACK_FILE_LIMIT;
    case InputKind::raw_image: break;
  }
  // Raw images, and any value the switch does not list, get the image limit.
  return IMAGE_LIMIT;
}

Result<CommandInput> read_command_input(const std::string& name, InputKinds taken) {
  const std::string shown = is_standard_stream(name) ? "standard input" : name;
  InputKind kind = InputKind::raw_image;
  // Captures `kind` by reference, so the choice made here is what the function returns. It is
  // called once, with up to three bytes, or fewer when the input is shorter.
  auto limit_of_start = [&](std::span<const uint8_t> start) -> Result<InputLimit> {
    if (start.empty()) return Error{shown + " is empty"};
    const bool mz = start.size() >= 2 && has_mz_signature(start.data());
    const auto track_file = track_file_kind(name, start);
    // A program signature wins when programs are taken. Otherwise the check falls through to the
    // next kind, so with DISKETTE_IMAGES an MZ file named disk.img is read as a raw image.
    if (taken.packed_program && mz) kind = InputKind::packed_program;
    else if (taken.imagedisk_file && track_file) kind = *track_file;
    else if (taken.imagedisk_file && !is_standard_stream(name) && has_imagedisk_extension(name))
      kind = InputKind::imagedisk_file;
    else if (taken.raw_image) kind = InputKind::raw_image;
    else return Error{shown + ": not a DOS program (no MZ signature)"};
    return input_limit(kind);
  };
  auto file = read_input(name, 3, limit_of_start);
  if (!file) return Error{file.error()};
  return CommandInput{std::move(*file), kind};
}

}  // namespace sfx

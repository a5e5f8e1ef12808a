// The kinds of diskette file the commands read and write, in one table: what
// each is called, its extensions, how its first bytes show it, which commands
// read and write it, the bound of its size, and the reader of the files that
// record sectors with their ids. A file is told by its content first (the
// magic bytes a kind starts with, so that no extension can lie), then by its
// name's extension, and is otherwise a raw image. The MZ signature of a
// packed program is only two bytes, which a raw image may start with: it
// decides only for the commands that read packed programs.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/imd/imd_file.h"
#include "host/util/files.h"
#include "host/util/result.h"

namespace sfx {

enum class DiskFileType : uint8_t { packed_program, raw, imagedisk, hfe, teledisk, copyqm };

enum class DiskCommand : uint8_t { pack, info, test, list, extract, run };
using DiskCommands = uint8_t;  // bits of 1 << DiskCommand
inline constexpr DiskCommands commands_bit(DiskCommand c) { return static_cast<DiskCommands>(1u << static_cast<unsigned>(c)); }

struct DiskFileKind {
  DiskFileType type;
  const char* name;        // as a sentence names a file of it: "an HFE file"
  const char* plural;      // as help lists it: "HFE files"
  const char* format;      // the --format name of a kind written; "" for none
  std::vector<const char*> extensions;  // lower case, with the dot; the first is the one written
  bool (*starts_it)(std::span<const uint8_t> start);  // null: no magic bytes
  DiskCommands reads;      // given a reader where the kind needs one
  DiskCommands writes;
  // The tracks of such a file, in the model of disk_image_from_tracks; null
  // for raw images, packed programs and kinds not read yet.
  Result<ImdFile> (*read_tracks)(std::span<const uint8_t> bytes);
  InputLimit limit;
};

// Every kind, in the order help texts name them.
std::span<const DiskFileKind> disk_file_kinds();
const DiskFileKind& disk_file_kind(DiskFileType type);

// Whether `command` reads files of `kind`: the table says so and, for a
// kind of recorded tracks, its reader is there.
bool command_reads(const DiskFileKind& kind, DiskCommand command);

// The command's name as the messages give it ("pack").
const char* command_name(DiskCommand command);

// The kind of a file for `command`: by the first bytes `start`, else by
// `name`'s extension, else a raw image.
const DiskFileKind& disk_file_kind_of(std::span<const uint8_t> start, const std::string& name, DiskCommand command);

struct DiskFileInput {
  InputFile file;
  const DiskFileKind* kind;
};

// Reads `name` ("-": standard input) for `command` within the bound of its
// kind, told from its first bytes and its name. An empty input is refused,
// and so is a kind the command does not read, with one line naming what the
// file is, as soon as its first bytes show it.
Result<DiskFileInput> read_disk_file(const std::string& name, DiskCommand command);

// The kind `command` writes to `name`: the one `format` names when given,
// else the one of the name's extension; a name without one (or standard
// output) gets a raw image. An extension of a kind the command does not
// write, or of none, is refused unless `format` says what to write.
Result<const DiskFileKind*> output_kind(const std::string& name, const std::string& format, DiskCommand command);

// "packed programs (.exe), raw images (.img, .ima) and ImageDisk files
// (.imd)": the kinds `command` reads or writes, for help texts.
std::string kinds_read_text(DiskCommand command);
std::string kinds_written_text(DiskCommand command);
// "img, imd or hfe": the --format names of what `command` writes.
std::string format_names_text(DiskCommand command);

}  // namespace sfx

/*
 * Keeps one table of diskette file kinds and answers every question from it: which kind a file is
 * (magic bytes first, then extension, then raw), whether a command reads or writes a kind, and the
 * lists of kinds and format names that messages show. Each lookup walks the table in its order, so
 * the first matching row wins. read_disk_file decides the kind inside the callback it hands
 * read_input, from the first probe bytes, and returns that kind's size limit or a line naming what
 * the file is.
 */
#include "host/disk_image/disk_file_types.h"

#include <cctype>
#include <cstring>
#include <filesystem>

#include "host/hfe/hfe_file.h"
#include "host/libdsk/copyqm_tracks.h"
#include "host/libdsk/teledisk_tracks.h"
#include "host/util/input_limits.h"
#include "payload/mz_image.h"

namespace sfx {
namespace {

// The most magic bytes any kind looks at.
constexpr size_t PROBE_BYTES = 8;

// A start shorter than the magic never matches, so short files fall through to the extension.
bool starts_with(std::span<const uint8_t> start, const char* magic, size_t length) {
  return start.size() >= length && std::memcmp(start.data(), magic, length) == 0;
}

// The size check comes first because has_mz_signature reads two bytes.
bool starts_packed_program(std::span<const uint8_t> s) { return s.size() >= 2 && has_mz_signature(s.data()); }
bool starts_imagedisk(std::span<const uint8_t> s) { return starts_with(s, "IMD ", 4); }
bool starts_hfe(std::span<const uint8_t> s) { return starts_with(s, "HXCPICFE", 8) || starts_with(s, "HXCHFEV3", 8); }
// "TD" for normal compression, "td" for advanced.
bool starts_teledisk(std::span<const uint8_t> s) { return starts_with(s, "TD", 2) || starts_with(s, "td", 2); }
bool starts_copyqm(std::span<const uint8_t> s) { return starts_with(s, "CQ\x14", 3); }

constexpr DiskCommands of(std::initializer_list<DiskCommand> commands) {
  DiskCommands set = 0;
  // Each command sets bit 1 << its enum value: pack, list and extract give 1 + 8 + 16 = 25.
  for (DiskCommand c : commands) set = static_cast<DiskCommands>(set | commands_bit(c));
  return set;
}

constexpr DiskCommands IMAGE_READERS = of({DiskCommand::pack, DiskCommand::list, DiskCommand::extract});
constexpr DiskCommands IMAGE_WRITERS = of({DiskCommand::extract, DiskCommand::run});

// disk_file_kind indexes this table by DiskFileType, so the rows must stay in the enum's order.
const std::vector<DiskFileKind>& kinds() {
  // The packed-program row has no extensions, so only its MZ start selects it; the TeleDisk and
  // CopyQM rows are written by no command and have no --format name.
  static const std::vector<DiskFileKind> table = {
      {DiskFileType::packed_program, "a packed program", "packed programs (.EXE)", "", {}, starts_packed_program,
       of({DiskCommand::info, DiskCommand::test, DiskCommand::list, DiskCommand::extract, DiskCommand::run}),
       of({DiskCommand::pack}), nullptr, PACKED_FILE_LIMIT},
      {DiskFileType::raw, "a raw image", "raw images", "img", {".img", ".ima"}, nullptr, IMAGE_READERS, IMAGE_WRITERS,
       nullptr, IMAGE_LIMIT},
      {DiskFileType::imagedisk, "an ImageDisk file", "ImageDisk files (.imd)", "imd", {".imd"}, starts_imagedisk,
       IMAGE_READERS, IMAGE_WRITERS, parse_imd, IMAGE_DISK_FILE_LIMIT},
      {DiskFileType::hfe, "an HFE file", "HFE files (.hfe)", "hfe", {".hfe"}, starts_hfe, IMAGE_READERS,
       IMAGE_WRITERS, read_hfe, HFE_FILE_LIMIT},
      {DiskFileType::teledisk, "a TeleDisk image", "TeleDisk images (.td0)", "", {".td0"}, starts_teledisk,
       IMAGE_READERS, 0, read_teledisk_tracks, TELEDISK_FILE_LIMIT},
      {DiskFileType::copyqm, "a CopyQM image", "CopyQM images (.cqm)", "", {".cqm"}, starts_copyqm, IMAGE_READERS, 0,
       read_copyqm_tracks, COPYQM_FILE_LIMIT},
  };
  return table;
}

std::string lower_extension(const std::string& name) {
  std::string extension = std::filesystem::path(name).extension().string();
  // Lower-cased so that "DISK.IMD" matches ".imd".
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

const DiskFileKind* kind_of_extension(const std::string& name) {
  const std::string extension = lower_extension(name);
  // The first row that lists the extension wins.
  for (const DiskFileKind& k : kinds())
    for (const char* e : k.extensions)
      if (extension == e) return &k;
  return nullptr;
}

bool command_writes(const DiskFileKind& kind, DiskCommand command) { return kind.writes & commands_bit(command); }

std::string joined(const std::vector<std::string>& items, const char* last) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i)
    text += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
  return text;
}

}  // namespace

std::span<const DiskFileKind> disk_file_kinds() { return kinds(); }

const DiskFileKind& disk_file_kind(DiskFileType type) { return kinds()[static_cast<size_t>(type)]; }

bool command_reads(const DiskFileKind& kind, DiskCommand command) {
  // Kinds that record tracks also need a read_tracks function; raw images and packed programs are
  // read without one.
  const bool records_tracks = kind.type != DiskFileType::raw && kind.type != DiskFileType::packed_program;
  return (kind.reads & commands_bit(command)) && (!records_tracks || kind.read_tracks);
}

const char* command_name(DiskCommand command) {
  static const char* const names[] = {"pack", "info", "test", "list", "extract", "run"};
  // Listed in DiskCommand's order, which the index relies on.
  return names[static_cast<size_t>(command)];
}

const DiskFileKind& disk_file_kind_of(std::span<const uint8_t> start, const std::string& name, DiskCommand command) {
  for (const DiskFileKind& k : kinds()) {
    if (!k.starts_it || !k.starts_it(start)) continue;
    // An MZ start decides only for commands that read packed programs; for pack the search goes
    // on, so such a file can still be told by a later row or by its extension.
    if (k.type == DiskFileType::packed_program && !(k.reads & commands_bit(command))) continue;
    return k;
  }
  // A standard stream's name says nothing of its kind, so it skips the extension test and, without
  // magic bytes, is a raw image.
  if (!is_standard_stream(name))
    if (const DiskFileKind* k = kind_of_extension(name)) return *k;
  return disk_file_kind(DiskFileType::raw);
}

Result<DiskFileInput> read_disk_file(const std::string& name, DiskCommand command) {
  const std::string shown = is_standard_stream(name) ? "standard input" : name;
  const DiskFileKind* kind = nullptr;
  auto limit_of_start = [&](std::span<const uint8_t> start) -> Result<InputLimit> {
    // An empty input is refused before any kind is looked up.
    if (start.empty()) return Error{shown + " is empty"};
    kind = &disk_file_kind_of(start, name, command);
    // kind is set before this returns, so the DiskFileInput built below holds the kind that the
    // limit came from.
    if (command_reads(*kind, command)) return kind->limit;
    // A command that reads no raw images reports the file as not a DOS program.
    if (kind->type == DiskFileType::raw) return Error{shown + ": not a DOS program (no MZ signature)"};
    return Error{shown + " is " + kind->name + ", which " + command_name(command) + " cannot read; it reads " +
                 kinds_read_text(command)};
  };
  auto file = read_input(name, PROBE_BYTES, limit_of_start);
  if (!file) return Error{file.error()};
  return DiskFileInput{std::move(*file), kind};
}

Result<const DiskFileKind*> output_kind(const std::string& name, const std::string& format, DiskCommand command) {
  if (!format.empty()) {
    for (const DiskFileKind& k : kinds())
      if (format == k.format && command_writes(k, command)) return &k;
    return Error{"--format takes " + format_names_text(command) + ", not \"" + format + "\""};
  }
  // Standard output and names without an extension, such as "disk", get a raw image.
  if (is_standard_stream(name) || lower_extension(name).empty()) return &disk_file_kind(DiskFileType::raw);
  const DiskFileKind* kind = kind_of_extension(name);
  if (kind && command_writes(*kind, command)) return kind;
  // Only extract is told that --format can force a kind under this name.
  const std::string hint = command == DiskCommand::extract ? "; give --format to write one of them under this name" : "";
  return Error{name + ": " + command_name(command) + " writes " + kinds_written_text(command) +
               (kind ? std::string(", not ") + kind->plural : "") + hint};
}

std::string kinds_read_text(DiskCommand command) {
  std::vector<std::string> items;
  for (const DiskFileKind& k : kinds())
    if (command_reads(k, command)) items.push_back(k.plural);
  return joined(items, " and ");
}

std::string kinds_written_text(DiskCommand command) {
  std::vector<std::string> items;
  for (const DiskFileKind& k : kinds()) {
    if (!command_writes(k, command)) continue;
    // The raw row is worded to include names without an extension, which output_kind also accepts.
    items.push_back(k.type == DiskFileType::raw ? "raw images (.img, .ima or a name without extension)" : k.plural);
  }
  return joined(items, " or ");
}

std::string format_names_text(DiskCommand command) {
  std::vector<std::string> items;
  for (const DiskFileKind& k : kinds())
    if (command_writes(k, command) && *k.format) items.push_back(k.format);
  return joined(items, " or ");
}

}  // namespace sfx

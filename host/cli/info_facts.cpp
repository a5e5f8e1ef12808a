/*
 * Turns the parsed header and payload facts of a packed file into labelled text rows. info_rows
 * builds each row in a fixed order, using the file-local stored_text and the exported helpers for
 * drive names, density words, description lines, image size and packed ratio. The caller passes
 * `data`, which becomes the last row unchanged. The density tables are indexed directly by the
 * header's density, and drive names by drive_type less one.
 */
#include "host/cli/info_facts.h"

#include <algorithm>
#include <cstdio>

#include "diskette/drive_discovery.h"
#include "host/cli/file_arguments.h"
#include "host/inspect/fault_text.h"
#include "host/inspect/program_identity.h"
#include "host/text/cp437.h"

namespace sfx {
namespace {

// data_cylinders is clamped to format_cylinders, so a larger stored count still reads as "all".
// With 60 of 80 stored the text is "60 of 80 cylinders (the other 20 are formatted empty)"; with
// 79 of 80 it ends "the other 1 is formatted empty)".
std::string stored_text(const ImageHeader& h) {
  const unsigned stored = std::min(h.data_cylinders, h.format_cylinders);
  const unsigned all = h.format_cylinders;
  if (stored == all) return "all " + std::to_string(all) + " cylinders";
  if (stored == 0) return "none of the " + std::to_string(all) + " cylinders (all are formatted empty)";
  return std::to_string(stored) + " of " + std::to_string(all) + " cylinders (the other " + std::to_string(all - stored) +
         (all - stored == 1 ? " is" : " are") + " formatted empty)";
}

}  // namespace

const char* const DENSITY_ABBREVIATIONS[3] = {"DD", "HD", "ED"};
const char* const DENSITY_NAMES[3] = {"double density", "high density", "extra-high density"};

// drive_type_names is indexed from zero while types count from one. Spaces are stripped from both
// ends; a name of spaces only becomes empty, because erase(0, npos) clears it and npos + 1 wraps
// to 0 for the second erase.
std::string drive_type_name(uint8_t type) {
  std::string name = drive_type_names[type - 1];
  name.erase(0, name.find_first_not_of(' '));
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

std::vector<std::string> shown_description(const PayloadInfo& info) {
  std::vector<std::string> lines;
  for (const std::string& line : info.description_lines) lines.push_back(cp437_to_visible_utf8(line));
  return lines;
}

// Widened to 64 bits before multiplying, so the product of the three fields cannot overflow; 80
// cylinders x 2 heads x 4608 track bytes gives 737280.
uint64_t image_bytes_of(const ImageHeader& h) { return static_cast<uint64_t>(h.format_cylinders) * h.heads * h.track_bytes; }

// A 368640-byte file of a 737280-byte image gives 0.5, which info_rows prints as 50.0%.
double packed_ratio(const PackedFile& file) {
  return static_cast<double>(file.info.file_bytes) / static_cast<double>(image_bytes_of(file.info.header));
}

std::vector<std::pair<std::string, std::string>> info_rows(const PackedFile& file, const std::string& data) {
  const PayloadInfo& info = file.info;
  const ImageHeader& h = info.header;
  std::vector<std::pair<std::string, std::string>> rows;
  // One buffer is reused for every formatted row; snprintf cuts any row at 255 characters.
  char line[256];
  std::snprintf(line, sizeof line, " (%llu bytes, %.1f%% of the image)", static_cast<unsigned long long>(info.file_bytes),
                100.0 * packed_ratio(file));
  rows.emplace_back("File", shown_input(file.name) + line);
  std::snprintf(line, sizeof line, "%u cylinders x %u %s x %u sectors of 512 bytes (%llu bytes)", h.format_cylinders,
                h.heads, h.heads == 1 ? "head" : "heads", h.sectors_per_track,
                static_cast<unsigned long long>(image_bytes_of(h)));
  rows.emplace_back("Format", line);
  rows.emplace_back("Drive", drive_type_name(h.drive_type) + ", " + DENSITY_NAMES[h.density] + " (" +
                                 DENSITY_ABBREVIATIONS[h.density] + ")");
  rows.emplace_back("Stored", stored_text(h));
  // sector_base is shown plus one, so a base of 0 reads as first sector 1.
  std::snprintf(line, sizeof line, "interleave %u, skew %d, first sector %u", h.interleave, h.skew, h.sector_base + 1);
  rows.emplace_back("Layout", line);
  rows.emplace_back("Protected", info.is_protected() ? "yes, by a password" : "no");
  rows.emplace_back("Date", info.date_text);
  // A damaged description gets its own "Description" row first; any lines that were still read
  // follow it, and the first of them is labelled "Description" again.
  if (info.description_fault != Fault::none)
    rows.emplace_back("Description", "damaged: " + fault_reason(info.description_fault));
  const std::vector<std::string> description = shown_description(info);
  for (size_t i = 0; i < description.size(); ++i) rows.emplace_back(i == 0 ? "Description" : "", description[i]);
  std::snprintf(line, sizeof line, "%llu bytes at offset %u",
                static_cast<unsigned long long>(info.file_bytes - info.payload_offset), info.payload_offset);
  rows.emplace_back("Payload", line);
  // The program is identified only from the bytes before the payload; span::first requires
  // payload_offset not to exceed the file's size.
  rows.emplace_back("Program", describe_program(identify_program(std::span(file.bytes).first(info.payload_offset))));
  rows.emplace_back("Data", data);
  return rows;
}

}  // namespace sfx

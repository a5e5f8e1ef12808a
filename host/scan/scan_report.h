// How a scan reports what it found: a line of text or a JSON object for each
// record, a summary, and a catalogue of the good images as a Logiqx DAT file
// (the XML datafile that ROM and disk image managers read).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/scan/scan_record.h"
#include "host/util/result.h"

namespace sfx {

// "PATH: ok, 720K image, ..." in one line, control characters made harmless.
std::string record_line(const ScanRecord& record);

// One object: {"file", "status", "program", ...}, or {"file", "error"} for an
// input that could not be read.
nlohmann::json record_json(const ScanRecord& record);

struct ScanTotals {
  uint64_t files = 0;
  uint64_t bytes = 0;
  uint64_t packed = 0;
  uint64_t good = 0;
  uint64_t damaged = 0;
  uint64_t unchecked = 0;
  uint64_t unreadable = 0;
  uint64_t written = 0;
  uint64_t duplicates = 0;
  bool interrupted = false;
  void add(const ScanRecord& record);
};

std::string summary_line(const ScanTotals& totals);

// The name an image is catalogued and written under: the packed file's own
// name (its last part, inside an archive too) with `extension` for its own,
// made safe as one file name: no folders, no control characters, no leading
// dot; "image" when nothing is left.
std::string image_file_name(const std::string& packed_path, const std::string& extension);

// A DAT file with a game for each record that has hashes: named by the packed
// file's path, its rom the raw image.
std::string dat_text(const std::vector<ScanRecord>& records);

// Joins DAT files: the header of the first, every game of all, sorted by name,
// games that are the same in several files kept once.
Result<std::string> merge_dat_texts(const std::vector<std::string>& dats);

}  // namespace sfx

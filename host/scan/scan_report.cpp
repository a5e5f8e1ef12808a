/*
 * Turns scan records into what a user reads: one text line or JSON object per record, a tally
 * summarised in one line, and a DAT catalogue of every record whose image has hashes. Paths and
 * messages in the text forms pass through visible_utf8, so control bytes and stray bytes cannot
 * act on a terminal. image_file_name names both a catalogued rom and an extracted image, and
 * merge_dat_texts joins catalogues from separate runs into one sorted file.
 */
#include "host/scan/scan_report.h"

#include <algorithm>
#include <set>

#include "host/text/cp437.h"
#include "host/text/grouped_number.h"

namespace sfx {
namespace {

const char* status_word(PackedStatus status) {
  switch (status) {
    case PackedStatus::ok: return "ok";
    case PackedStatus::damaged: return "damaged";
    case PackedStatus::protected_unchecked: return "protected";
  }
  return "";
}

// Runs the text through visible_utf8 first, so control characters and bytes that are not UTF-8
// become printable characters that XML 1.0 allows. It then escapes the five characters markup
// gives meaning to, so "a<&b" becomes "a&lt;&amp;b".
std::string xml_escaped(const std::string& text) {
  std::string out;
  for (char c : visible_utf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

const std::string DAT_HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
    "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
    "<datafile>\n";
const std::string DAT_HEADER =
    "\t<header>\n"
    "\t\t<name>sfxdisk scan</name>\n"
    "\t\t<description>Diskette images found in packed files by sfxdisk scan</description>\n"
    "\t</header>\n";
const std::string DAT_TAIL = "</datafile>\n";

// Requires r.hashes to be set; dat_text calls this only for records that have them. The game's
// name and its description are both the escaped packed path.
std::string game_text(const ScanRecord& r) {
  const ImageHashes& h = *r.hashes;
  const std::string name = xml_escaped(r.path);
  return "\t<game name=\"" + name + "\">\n\t\t<description>" + name + "</description>\n\t\t<rom name=\"" +
         xml_escaped(image_file_name(r.path, ".img")) + "\" size=\"" + std::to_string(r.image_bytes) + "\" crc=\"" +
         h.crc32 + "\" md5=\"" + h.md5 + "\" sha1=\"" + h.sha1 + "\"/>\n\t</game>\n";
}

}  // namespace

std::string record_line(const ScanRecord& r) {
  const std::string path = visible_utf8(r.path);
  if (r.unreadable) return path + ": not read: " + visible_utf8(*r.unreadable);
  std::string line = path + ": " + status_word(r.status);
  if (!r.problem.empty()) line += " (" + r.problem + ")";
  if (r.image_bytes != 0) line += ", " + r.image_kind + " image";
  line += ", " + r.program;
  if (!r.date.empty()) line += ", " + r.date;
  if (r.hashes) line += ", crc32 " + r.hashes->crc32 + ", sha1 " + r.hashes->sha1 + ", layout " + r.hashes->layout_fingerprint;
  if (!r.description.empty()) line += ", \"" + r.description + "\"";
  if (!r.written_as.empty()) line += ", written as " + visible_utf8(r.written_as);
  if (!r.duplicate_of.empty()) line += ", the same image as " + visible_utf8(r.duplicate_of);
  if (!r.write_problem.empty()) line += ", not written: " + visible_utf8(r.write_problem);
  return line;
}

nlohmann::json record_json(const ScanRecord& r) {
  // An unreadable input gives only the path and the reason; none of the packed-file fields are
  // written.
  if (r.unreadable) return {{"file", r.path}, {"error", *r.unreadable}};
  nlohmann::json j;
  j["file"] = r.path;
  j["status"] = status_word(r.status);
  if (!r.problem.empty()) j["problem"] = r.problem;
  j["file_bytes"] = r.file_bytes;
  j["program"] = {{"own", r.own_program}, {"bytes", r.program_bytes}};
  if (r.own_program) j["program"]["version"] = r.program_version;
  if (r.image_bytes != 0) {
    j["image_bytes"] = r.image_bytes;
    j["image_kind"] = r.image_kind;
    j["date"] = r.date;
    j["description"] = r.description;
    j["layout"] = r.layout;
    j["protected"] = r.is_protected;
  }
  if (r.hashes) j["image_hashes"] = image_hashes_json(*r.hashes);
  if (!r.written_as.empty()) j["written_as"] = r.written_as;
  if (!r.duplicate_of.empty()) j["duplicate_of"] = r.duplicate_of;
  if (!r.write_problem.empty()) j["write_problem"] = r.write_problem;
  return j;
}

// An unreadable input counts only as unreadable. Any other record counts as packed and as exactly
// one of good, damaged or unchecked. files, bytes and interrupted are not changed here.
void ScanTotals::add(const ScanRecord& r) {
  if (r.unreadable) {
    ++unreadable;
    return;
  }
  ++packed;
  switch (r.status) {
    case PackedStatus::ok: ++good; break;
    case PackedStatus::damaged: ++damaged; break;
    case PackedStatus::protected_unchecked: ++unchecked; break;
  }
  if (!r.written_as.empty()) ++written;
  if (!r.duplicate_of.empty()) ++duplicates;
}

namespace {

// The singular is used only for exactly one: 1 gives "1 file", 0 gives "0 files".
std::string counted(uint64_t n, const std::string& one, const std::string& many) {
  return grouped_number(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string summary_line(const ScanTotals& t) {
  std::string line = std::string(t.interrupted ? "Interrupted after " : "Scanned ") + counted(t.files, "file", "files") +
                     " (" + counted(t.bytes, "byte", "bytes") + "): " +
                     counted(t.packed, "packed diskette", "packed diskettes") + ", " + grouped_number(t.good) +
                     " good, " + grouped_number(t.damaged) + " damaged, " + grouped_number(t.unchecked) +
                     " protected and not checked, " + counted(t.unreadable, "input", "inputs") + " not read";
  if (t.written != 0 || t.duplicates != 0)
    line += "; " + counted(t.written, "image", "images") + " written, " +
            counted(t.duplicates, "duplicate", "duplicates") + " not written again";
  return line;
}

std::string image_file_name(const std::string& packed_path, const std::string& extension) {
  // Keeps what follows the last '!', '/' or '\\'. With none of them, find_last_of gives npos and
  // npos + 1 wraps to 0, keeping the whole string. For "dir/sub/Disk 1.exe" this leaves "Disk
  // 1.exe".
  std::string name = packed_path.substr(packed_path.find_last_of("!/\\") + 1);
  // Drops the last extension unless its dot is the first character: "Disk 1.exe" becomes "Disk 1",
  // ".profile" stays whole, and ".." becomes ".".
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot != 0) name.resize(dot);
  std::string safe;
  for (char c : name) {
    // Anything outside this set, including each byte of a multi-byte UTF-8 character, becomes '_'.
    // So "Disk 1" gives "Disk_1" and "café" gives "caf__".
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '+' || c == '(' || c == ')';
    safe += plain ? c : '_';
  }
  if (safe.size() > 100) safe.resize(100);
  // A dot left in front, as from ".." or ".profile", is replaced, so the name is never "." or
  // hidden.
  if (!safe.empty() && safe[0] == '.') safe[0] = '_';
  if (safe.empty()) safe = "image";
  return safe + extension;
}

std::string dat_text(const std::vector<ScanRecord>& records) {
  std::string text = DAT_HEAD + DAT_HEADER;
  for (const ScanRecord& r : records)
    if (r.hashes) text += game_text(r);
  return text + DAT_TAIL;
}

// Works with plain string searches, not an XML parser. An input needs only "<datafile" and
// "</datafile>" somewhere in it, and each game runs from "<game " to the next "</game>".
Result<std::string> merge_dat_texts(const std::vector<std::string>& dats) {
  std::string header;
  std::set<std::pair<std::string, std::string>> games;  // (name, text), sorted
  for (size_t i = 0; i < dats.size(); ++i) {
    const std::string& dat = dats[i];
    if (dat.find("<datafile") == std::string::npos || dat.find("</datafile>") == std::string::npos)
      return Error{"input " + std::to_string(i + 1) + " is no DAT file: it has no whole <datafile> element"};
    if (header.empty()) {
      // The header comes from the first input with a "<header>" before a "</header>". 9 is the
      // length of "</header>", so the closing tag is kept, and the tab restores the indentation
      // the search cut off.
      const size_t begin = dat.find("<header>"), end = dat.find("</header>");
      if (begin != std::string::npos && end != std::string::npos && begin < end)
        header = "\t" + dat.substr(begin, end + 9 - begin) + "\n";
    }
    for (size_t at = dat.find("<game "); at != std::string::npos; at = dat.find("<game ", at)) {
      const size_t end = dat.find("</game>", at);
      if (end == std::string::npos) return Error{"input " + std::to_string(i + 1) + " has a <game> element with no end"};
      const std::string game = dat.substr(at, end + 7 - at);
      const size_t name_at = game.find("name=\"");
      const std::string name =
          name_at == std::string::npos ? "" : game.substr(name_at + 6, game.find('"', name_at + 6) - name_at - 6);
      // The set orders games by name, then by text. It keeps one copy of games equal in both name
      // and text; different games sharing a name are all kept.
      games.insert({name, "\t" + game + "\n"});
      at = end;
    }
  }
  std::string text = DAT_HEAD + (header.empty() ? DAT_HEADER : header);
  for (const auto& game : games) text += game.second;
  return text + DAT_TAIL;
}

}  // namespace sfx

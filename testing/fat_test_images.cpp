/*
 * Makes FAT diskette images for tests with mkfs.fat and mtools run through the shell, parses
 * mdir's text listing, and reads or edits image bytes. Every tool command goes through
 * run_fat_tool, which prefixes tool_environment so the command runs inside the given folder with
 * its own config file, UTF-8 names and UTC. mdir_listing and comparable reduce both kinds of
 * listing to the same path-sorted set of entries, so the two compare with ==. The byte helpers
 * find the FAT copies, the root folder and clusters from boot sector fields at their standard
 * offsets.
 */
#include "testing/fat_test_images.h"

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace sfx::testing {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Code page 437 for 8.3 names (mtools defaults to 850), names in UTF-8, no
// user settings, times in UTC.
std::string tool_environment(const fs::path& dir) {
  const fs::path rc = dir / "mtoolsrc";
  // Written only when absent, so later runs in the same folder reuse it.
  if (!fs::exists(rc)) std::ofstream(rc) << "default_codepage=437\n";
  // The prefix ends in "&& ", so the appended command runs only after the cd succeeds, with these
  // variables exported to it.
  return "cd " + quoted(dir) + " && export MTOOLSRC=" + quoted(rc) +
         " MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 TZ=UTC HOME=" + quoted(dir) + " && ";
}

std::string trimmed(std::string s) {
  // On an all-space string find_last_not_of gives npos, npos + 1 wraps to 0 and the string is
  // emptied; the second erase then leaves it empty.
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

unsigned le16(const std::vector<uint8_t>& image, size_t at) { return image[at] | (image[at + 1] << 8); }

bool is_date(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// An entry line: NAME [EXT] SIZE-or-<DIR> YYYY-MM-DD H:MM [LONG NAME]. Names
// are padded by characters, not bytes, so the line is read by its words.
std::optional<ListedEntry> entry_of_line(const std::string& line, const std::string& folder) {
  if (line.empty() || line[0] == ' ') return std::nullopt;
  std::vector<std::pair<size_t, std::string>> words;  // start, word
  // Each word keeps its start offset so the long name can later be cut from the raw line with its
  // inner spaces intact.
  for (size_t at = 0; at < line.size();) {
    const size_t start = line.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    const size_t end = std::min(line.find(' ', start), line.size());
    words.emplace_back(start, line.substr(start, end - start));
    at = end;
  }
  size_t date = 0;
  while (date < words.size() && !is_date(words[date].second)) ++date;
  // The first date-shaped word anchors the line: two words before it are NAME SIZE, three are NAME
  // EXT SIZE, and a word must follow it for the time. Example: "README   TXT   1234 2023-06-10
  // 14:05 readme.txt" puts the date at index 3, giving README.TXT and size 1234.
  if (date < 2 || date > 3 || date + 1 >= words.size()) return std::nullopt;
  const std::string short_name = date == 3 ? words[0].second + "." + words[1].second : words[0].second;
  if (short_name == "." || short_name == "..") return std::nullopt;
  const std::string& size = words[date - 1].second;
  const std::string& time = words[date + 1].second;
  // Everything after the time word, trimmed, is the long name; it is empty when mdir shows none,
  // and then the short name is used.
  const size_t after_time = words[date + 1].first + time.size();
  const std::string long_name = after_time < line.size() ? trimmed(line.substr(after_time)) : "";
  const std::string name = long_name.empty() ? short_name : long_name;
  const bool is_folder = size == "<DIR>";
  // A one-digit hour is padded, "9:05" becoming "09:05", to match the form that comparable gives.
  return ListedEntry{folder.empty() ? name : folder + "/" + name, is_folder,
                     is_folder ? 0u : static_cast<uint32_t>(std::stoul(size)),
                     words[date].second + " " + (time.size() == 4 ? "0" + time : time)};
}

}  // namespace

bool fat_tools_installed() {
  return std::system("command -v mkfs.fat >/dev/null 2>&1 && command -v mcopy >/dev/null 2>&1 && "
                     "command -v mdir >/dev/null 2>&1") == 0;
}

int run_fat_tool(const fs::path& dir, const std::string& command) {
  const int status = std::system((tool_environment(dir) + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> make_fat_image(const fs::path& dir, const std::string& name, unsigned kilobytes,
                                    const std::string& format_options, const std::string& mtools_commands) {
  const fs::path image = dir / name;
  fs::remove(image);
  std::string commands = mtools_commands;
  // Each "IMG" becomes the quoted image path, so "mcopy -i IMG a.txt ::" runs on this image.
  for (size_t at; (at = commands.find("IMG")) != std::string::npos;) commands.replace(at, 3, quoted(image));
  const std::string command = "mkfs.fat -C " + format_options + " " + quoted(image) + " " + std::to_string(kilobytes) +
                              " >/dev/null" + (commands.empty() ? "" : " && " + commands);
  if (run_fat_tool(dir, command) != 0) return {};
  std::ifstream in(image, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ComparableListing mdir_listing(const fs::path& dir, const fs::path& image) {
  const fs::path out = dir / "mdir.txt";
  // The recursive listing finds nothing on an empty diskette, not even its label.
  if (run_fat_tool(dir, "mdir -/ -a -i " + quoted(image) + " ::/ >" + quoted(out) + " 2>/dev/null") != 0)
    run_fat_tool(dir, "mdir -a -i " + quoted(image) + " :: >" + quoted(out) + " 2>/dev/null");
  std::ifstream in(out);
  ComparableListing listing;
  std::string folder;
  // The prefixes are 22 and 17 characters long; "Directory for ::/DOCS" sets the folder to "DOCS",
  // so a following A.TXT becomes "DOCS/A.TXT", while root entries keep bare names.
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(" Volume in drive : is ", 0) == 0) {
      listing.volume_label = trimmed(line.substr(22));
    } else if (line.rfind("Directory for ::/", 0) == 0) {
      folder = line.substr(17);
    } else if (const auto entry = entry_of_line(line, folder)) {
      listing.entries.insert(*entry);
    }
  }
  return listing;
}

ComparableListing comparable(const FatListing& listing) {
  ComparableListing c;
  c.volume_label = listing.volume_label;
  for (const FatFile& f : listing.files)
    c.entries.insert({f.path, f.is_folder, f.size, fat_time_text(f.date, f.time).substr(0, 16)});
  return c;
}

std::string describe(const ComparableListing& listing) {
  std::ostringstream s;
  s << "label \"" << listing.volume_label << "\"\n";
  for (const ListedEntry& e : listing.entries)
    s << "  " << e.path << (e.folder ? "/" : "") << " " << e.size << " " << e.minute << "\n";
  return s.str();
}

size_t root_offset(const std::vector<uint8_t>& image) {
  // (reserved sectors + FAT copies × sectors per FAT) × bytes per sector; with 1 reserved sector,
  // two 9-sector FATs and 512-byte sectors, (1 + 18) × 512 = 9728.
  return (le16(image, 14) + image[16] * le16(image, 22)) * le16(image, 11);
}

size_t cluster_offset(const std::vector<uint8_t>& image, uint32_t cluster) {
  // Root entries × 32 bytes, rounded up to whole sectors: 224 entries give 7168 bytes. Cluster 2
  // is the first data cluster, so on that diskette it starts at 9728 + 7168 = 16896.
  const size_t root_bytes = (le16(image, 17) * 32 + le16(image, 11) - 1) / le16(image, 11) * le16(image, 11);
  return root_offset(image) + root_bytes + (cluster - 2) * image[13] * le16(image, 11);
}

namespace {

bool is_fat16(const std::vector<uint8_t>& image) { return read_fat_layout(image)->fat_bits == 16; }

size_t fat_copy_offset(const std::vector<uint8_t>& image, unsigned copy) {
  return (le16(image, 14) + copy * le16(image, 22)) * le16(image, 11);
}

}  // namespace

void set_fat_entry(std::vector<uint8_t>& image, uint32_t cluster, uint32_t value) {
  for (unsigned copy = 0; copy < image[16]; ++copy) {
    uint8_t* fat = image.data() + fat_copy_offset(image, copy);
    if (is_fat16(image)) {
      fat[2 * cluster] = static_cast<uint8_t>(value);
      fat[2 * cluster + 1] = static_cast<uint8_t>(value >> 8);
      continue;
    }
    // FAT12 packs two 12-bit entries in three bytes, so cluster n starts at byte n + n/2: cluster
    // 2 sits in the low 12 bits of the word at byte 3, cluster 3 in the high 12 bits of the word
    // at byte 4. The mask keeps the neighbouring entry's nibble.
    uint8_t* p = fat + cluster + cluster / 2;
    unsigned pair = p[0] | (p[1] << 8);
    pair = cluster & 1 ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | (value & 0x0FFF);
    p[0] = static_cast<uint8_t>(pair);
    p[1] = static_cast<uint8_t>(pair >> 8);
  }
}

uint32_t fat_entry(const std::vector<uint8_t>& image, uint32_t cluster) {
  const size_t fat = fat_copy_offset(image, 0);
  if (is_fat16(image)) return le16(image, fat + 2 * cluster);
  const unsigned pair = le16(image, fat + cluster + cluster / 2);
  return cluster & 1 ? pair >> 4 : pair & 0x0FFF;
}

size_t find_entry(const std::vector<uint8_t>& image, size_t table_offset, size_t table_bytes, const char* name11) {
  // Steps through 32-byte entries; an attribute byte of 0x0F marks a long-name entry, skipped so
  // that only the 8.3 entry matches. No match gives npos.
  for (size_t at = table_offset; at + 32 <= table_offset + table_bytes; at += 32)
    if (std::memcmp(image.data() + at, name11, 11) == 0 && image[at + 11] != 0x0F) return at;
  return std::string::npos;
}

}  // namespace sfx::testing

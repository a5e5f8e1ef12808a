/*
 * Lists every file and folder of a FAT image depth-first from the root, and reads a listed file's
 * bytes back by its clusters. list_fat_files reads the layout and the root table, then hands the
 * root entries to TreeReader. TreeReader makes a FatFile of each entry, walks its cluster chain
 * and descends into folders. A file's `parent` is its folder's index in listing.files, so its path
 * is built from a parent already listed. Names are checked for what cannot be created in an output
 * folder. Parts lying on tracks a salvaged image lacks are masked and recorded as problems, and
 * the rest of the tree is still listed.
 */
#include "host/fat/fat_listing.h"

#include <algorithm>

#include "host/fat/fat_directory.h"
#include "host/text/cp437.h"
#include "host/text/date_text.h"
#include "host/util/unrecovered_sector.h"

namespace sfx {
namespace {

std::string utf8_of_utf16(const std::u16string& text) {
  std::string s;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one combines into one code point: D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    s += utf8_of(c);  // a lone surrogate becomes U+FFFD
  }
  return s;
}

// Why a name cannot be created as it stands inside the output folder.
std::string name_fault_of(const std::string& name, bool from_code_page) {
  // An empty result means the name raises no fault.
  if (name.empty()) return "it has no name";
  if (name == "." || name == "..") return "its name is \u201C" + name + "\u201D";
  for (size_t i = 0; i < name.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(name[i]);
    // C1 control characters U+0080 to U+009F are C2 80 to C2 9F in UTF-8. They are checked only in
    // names that came from UTF-16, because in code page 437 bytes 80h to 9Fh are letters.
    const bool c1_control = !from_code_page && b == 0xC2 && i + 1 < name.size() &&
                            static_cast<uint8_t>(name[i + 1]) >= 0x80 && static_cast<uint8_t>(name[i + 1]) < 0xA0;
    if (b < 32 || b == 0x7F || c1_control) return "its name holds a control character";
    size_t length = 0;
    if (const auto bidi = from_code_page ? std::nullopt : bidi_control_at(name, i, &length))
      return "its name holds " + escaped_code_point(*bidi) + ", a bidirectional control character";
    // A separator would place the file outside the folder it is listed in.
    if (b == '/' || b == '\\') return std::string("its name holds \u201C") + name[i] + "\u201D";
  }
  return {};
}

const std::string NOT_RECOVERED = "it lies in part on a track that was not recovered";

// Entries in the filler of a track not recovered are no entries: marked
// deleted, they are passed over and the rest of the table is still read.
bool mask_unrecovered(std::span<uint8_t> table) {
  bool masked = false;
  // Only whole units are checked. The first byte of each 32-byte entry in a lost unit is set to
  // E5h, so decode_folder skips it as deleted and drops any long name pending across it.
  for (size_t unit = 0; unit + UNRECOVERED_UNIT_BYTES <= table.size(); unit += UNRECOVERED_UNIT_BYTES) {
    if (!is_unrecovered_unit(table, unit)) continue;
    for (size_t entry = unit; entry < unit + UNRECOVERED_UNIT_BYTES; entry += 32) table[entry] = 0xE5;
    masked = true;
  }
  return masked;
}

class TreeReader {
 public:
  TreeReader(std::span<const uint8_t> image, const FatVolume& volume, FatListing& listing)
      : image_(image), volume_(volume), walker_(volume), listing_(listing) {}

  // A folder is pushed before its contents, so its index can serve as their parent. Each level
  // down adds 1 to `depth`.
  void read_folder(const std::vector<FatDirectoryEntry>& entries, int parent, unsigned depth) {
    for (const FatDirectoryEntry& e : entries) {
      FatFile f = file_of(e, parent, depth);
      if (!f.is_folder) {
        read_file_chain(e, f);
        listing_.files.push_back(std::move(f));
        continue;
      }
      std::vector<uint8_t> table;
      const bool readable = read_folder_chain(e, f, table);
      listing_.files.push_back(std::move(f));
      if (readable)
        read_folder(decode_folder(table).entries, static_cast<int>(listing_.files.size() - 1), depth + 1);
    }
  }

 private:
  FatFile file_of(const FatDirectoryEntry& e, int parent, unsigned depth) const {
    FatFile f;
    f.parent = parent;
    f.depth = depth;
    f.has_long_name = !e.long_name.empty();
    f.is_folder = e.is_folder();
    f.attributes = e.attributes;
    // Folders are listed with size 0, whatever their entry says.
    f.size = f.is_folder ? 0 : e.size;
    f.time = e.time;
    f.date = e.date;
    f.short_name = cp437_to_visible_utf8(e.short_name);
    if (f.has_long_name) {
      f.name = utf8_of_utf16(e.long_name);
      // A long name is checked in its UTF-8 form. A short name is checked on its stored code-page
      // bytes, before they are converted for display.
      f.name_fault = name_fault_of(f.name, false);
    } else {
      f.name_fault = name_fault_of(e.case_name, true);
      f.name = cp437_to_visible_utf8(e.case_name);
    }
    // The path uses the visible form of the name, joined to the path its parent already holds.
    const std::string shown = visible_utf8(f.name);
    f.path = parent < 0 ? shown : listing_.files[static_cast<size_t>(parent)].path + "/" + shown;
    return f;
  }

  void read_file_chain(const FatDirectoryEntry& e, FatFile& f) {
    // An empty file needs no clusters and keeps an empty cluster list.
    if (f.size == 0) return;
    if (e.first_cluster == 0) {
      f.problem = "it has no clusters for its " + std::to_string(f.size) + " bytes";
      return;
    }
    const uint64_t cluster_bytes = volume_.layout().cluster_bytes;
    // The walk is asked for the clusters that cover the size: 1025 bytes in 512-byte clusters need
    // 3. The first cluster is also checked on its own below, because a walk that fails may return
    // no clusters.
    ChainWalker::Walk walk = walker_.walk(e.first_cluster, (f.size + cluster_bytes - 1) / cluster_bytes);
    // A chain that breaks on a lost track breaks for that reason, said first.
    if (on_unrecovered_track(walk.clusters) || on_unrecovered_track({e.first_cluster}))
      f.problem = walk.problem.empty() ? NOT_RECOVERED : NOT_RECOVERED + "; " + walk.problem;
    else
      f.problem = std::move(walk.problem);
    // Clusters are kept only when there is no problem, so read_fat_file reads nothing for a file
    // with one.
    if (f.problem.empty()) f.clusters = std::move(walk.clusters);
  }

  // Whether a chain's clusters, or its links in the first allocation table
  // (the one the walk reads), lie on a track a salvaged image lacks.
  bool on_unrecovered_track(const std::vector<uint32_t>& clusters) const {
    const FatLayout& l = volume_.layout();
    for (uint32_t c : clusters) {
      // A number that is not a data cluster has no link or data here to check.
      if (!volume_.is_data_cluster(c)) continue;
      // A FAT12 link takes one and a half bytes and starts at byte c + c / 2, so cluster 5 starts
      // at byte 7. A FAT16 link starts at byte 2c. Both are checked as two bytes.
      const uint64_t link = l.fat_bits == 12 ? c + c / 2 : uint64_t{c} * 2;
      // Data clusters are numbered from 2, so cluster c starts (c - 2) cluster sizes into the data
      // area.
      if (touches_unrecovered(image_, l.fat_offset + link, 2) ||
          touches_unrecovered(image_, l.data_offset + uint64_t{c - 2} * l.cluster_bytes, l.cluster_bytes))
        return true;
    }
    return false;
  }

  // Gathers a folder's table; false when there is none to read.
  bool read_folder_chain(const FatDirectoryEntry& e, FatFile& f, std::vector<uint8_t>& table) {
    // Children would lie at depth + 1, so this stops before MAX_FOLDER_DEPTH is reached. It also
    // bounds the recursion when folders refer back to folders above them.
    if (f.depth + 1 >= MAX_FOLDER_DEPTH) {
      f.problem = "it lies deeper than " + std::to_string(MAX_FOLDER_DEPTH) + " folders; what it holds is not read";
      return false;
    }
    if (e.first_cluster == 0) {
      f.problem = "the folder has no clusters";
      return false;
    }
    // A folder has no size, so its chain is walked to its end.
    ChainWalker::Walk walk = walker_.walk(e.first_cluster);
    if (!walk.problem.empty())
      f.problem = walk.clusters.empty() ? walk.problem : walk.problem + "; only what comes before is listed";
    for (uint32_t c : walk.clusters) {
      const auto bytes = volume_.cluster(c);
      table.insert(table.end(), bytes.begin(), bytes.end());
    }
    if (on_unrecovered_track(walk.clusters) || on_unrecovered_track({e.first_cluster})) {
      // The table is this function's own copy, so masking changes nothing in the image.
      mask_unrecovered(table);
      f.problem = f.problem.empty() ? NOT_RECOVERED + "; what the rest holds is listed"
                                    : f.problem + "; " + NOT_RECOVERED;
    }
    return true;
  }

  std::span<const uint8_t> image_;
  const FatVolume& volume_;
  ChainWalker walker_;
  FatListing& listing_;
};

}  // namespace

Result<FatListing> list_fat_files(std::span<const uint8_t> image, bool* no_file_system) {
  // Cleared first, so the flag reads true only when the layout cannot be read. A damaged volume
  // leaves it false.
  if (no_file_system) *no_file_system = false;
  auto layout = read_fat_layout(image);
  if (!layout) {
    if (no_file_system) *no_file_system = true;
    return Error{"the diskette holds no FAT file system: " + layout.error()};
  }
  auto volume = FatVolume::open(image, *layout);
  if (!volume) return Error{volume.error()};

  FatListing listing;
  listing.layout = *layout;
  listing.file_system = volume->type_name();
  listing.serial_number = layout->serial_number;
  listing.free_bytes = volume->free_bytes();
  const auto root_table = volume->root_table();
  // The root table is copied because masking writes into it and the image is read-only.
  std::vector<uint8_t> root_copy(root_table.begin(), root_table.end());
  if (mask_unrecovered(root_copy))
    listing.root_problem = "the root folder lies in part on a track that was not recovered; what the rest holds is listed";
  const FatFolderEntries root = decode_folder(root_copy);
  if (root.volume_label) listing.volume_label = cp437_to_visible_utf8(*root.volume_label);
  // The root's entries have no parent (-1) and depth 0.
  TreeReader(image, *volume, listing).read_folder(root.entries, -1, 0);
  return listing;
}

std::vector<uint8_t> read_fat_file(std::span<const uint8_t> image, const FatListing& listing, const FatFile& file) {
  std::vector<uint8_t> bytes;
  bytes.reserve(file.size);
  const FatLayout& l = listing.layout;
  for (uint32_t c : file.clusters) {
    // Cluster c starts (c - 2) cluster sizes into the data area.
    const uint64_t at = l.data_offset + static_cast<uint64_t>(c - 2) * l.cluster_bytes;
    // The last cluster is cut to what remains of the file: 1300 bytes in 512-byte clusters take
    // 512, 512, then 276.
    const uint64_t take = std::min<uint64_t>(l.cluster_bytes, file.size - bytes.size());
    if (at + take > image.size()) break;  // walks check this; a listing from another image could differ
    bytes.insert(bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at),
                 image.begin() + static_cast<std::ptrdiff_t>(at + take));
  }
  return bytes;
}

// Time is passed before date, the order dos_date_time_text takes them in, with a blank between the
// two parts.
std::string fat_time_text(uint16_t date, uint16_t time) { return dos_date_time_text(time, date, ' '); }

}  // namespace sfx

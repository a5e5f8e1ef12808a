// For the tests: small FAT diskette images made with the Linux tools that
// users make them with (mkfs.fat, mtools), the listing mdir gives of them,
// and byte-level damage.
#pragma once
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/fat/fat_listing.h"

namespace sfx::testing {

// Whether mkfs.fat and mtools are installed.
bool fat_tools_installed();

// Runs `command` in `dir` with mtools set up for code page 437 and UTF-8
// names, in UTC; returns its exit status.
int run_fat_tool(const std::filesystem::path& dir, const std::string& command);

// A fresh image `name` in `dir` of `kilobytes` (mkfs.fat with `format_options`),
// then `mtools_commands` run on it; "IMG" in them stands for the image path.
std::vector<uint8_t> make_fat_image(const std::filesystem::path& dir, const std::string& name, unsigned kilobytes,
                                    const std::string& format_options, const std::string& mtools_commands);

// One line of a listing, in a form both listings give: path from the root
// (long names where present), folder or size, and the time to the minute.
struct ListedEntry {
  std::string path;
  bool folder;
  uint32_t size;
  std::string minute;  // "2023-06-10 14:05"
  bool operator<(const ListedEntry& o) const { return path < o.path; }
  bool operator==(const ListedEntry& o) const = default;
};

struct ComparableListing {
  std::string volume_label;
  std::set<ListedEntry> entries;
  bool operator==(const ComparableListing& o) const = default;
};

// What `mdir -/ -a` shows of the image file, parsed.
ComparableListing mdir_listing(const std::filesystem::path& dir, const std::filesystem::path& image);
ComparableListing comparable(const FatListing& listing);

std::string describe(const ComparableListing& listing);

// Byte-level access for damage: the FAT12 or FAT16 entry of a cluster in
// every copy of the table, and a root-folder entry's first cluster.
void set_fat_entry(std::vector<uint8_t>& image, uint32_t cluster, uint32_t value);
uint32_t fat_entry(const std::vector<uint8_t>& image, uint32_t cluster);
// The offset of the 8.3 entry named `name11` ("BIG     BIN") in the table at `table_offset`.
size_t find_entry(const std::vector<uint8_t>& image, size_t table_offset, size_t table_bytes, const char* name11);
size_t root_offset(const std::vector<uint8_t>& image);
size_t cluster_offset(const std::vector<uint8_t>& image, uint32_t cluster);

}  // namespace sfx::testing

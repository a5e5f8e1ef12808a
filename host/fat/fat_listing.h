// The whole tree of files and folders on a FAT12 or FAT16 diskette image,
// checked as it is read: every file's cluster chain is followed, and a file
// or folder that cannot be read whole is marked with the reason.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/fat/fat_volume.h"
#include "host/util/result.h"

namespace sfx {

struct FatFile {
  int parent = -1;          // index of the folder that holds it, -1 for the root folder
  unsigned depth = 0;       // 0 in the root folder
  std::string name;         // UTF-8: the long name, else the 8.3 name as DOS shows it
  std::string path;         // the names from the root, joined by "/", safe to show
  std::string short_name;   // the 8.3 name, UTF-8, safe to show
  bool has_long_name = false;
  bool is_folder = false;
  uint8_t attributes = 0;
  uint32_t size = 0;        // 0 for a folder
  uint16_t time = 0;        // DOS time and date words
  uint16_t date = 0;
  std::string problem;      // why it cannot be read whole, or empty
  std::string name_fault;   // why its name cannot become a Linux file name, or empty
  std::vector<uint32_t> clusters;  // a file's data, when it has no problem
};

struct FatListing {
  FatLayout layout;
  std::string file_system;  // "FAT12" or "FAT16"
  std::string volume_label;  // UTF-8, safe to show; empty when the volume has none
  std::optional<uint32_t> serial_number;
  uint64_t free_bytes = 0;
  std::vector<FatFile> files;  // depth first: a folder right before what it holds
  std::string root_problem;    // why the root folder cannot be read whole, or empty
};

// Folders nested deeper than this are marked and not read: DOS paths reach
// 32 levels, long names some 120.
inline constexpr unsigned MAX_FOLDER_DEPTH = 128;

// Reads the tree. A file or folder that lies in part in the filler of a track
// a salvaged image lacks (host/util/unrecovered_sector.h) has that problem;
// the filler's entries in a folder are passed over. Fails only when the image holds no FAT file system, or one
// too damaged to have a root folder; damage below that is marked per entry.
// `no_file_system` tells the first case from the second.
Result<FatListing> list_fat_files(std::span<const uint8_t> image, bool* no_file_system = nullptr);

// A file's bytes (size bytes of its clusters); for a file without a problem.
std::vector<uint8_t> read_fat_file(std::span<const uint8_t> image, const FatListing& listing, const FatFile& file);

// "2023-06-10 14:05:32", the date and time words as stored.
std::string fat_time_text(uint16_t date, uint16_t time);

}  // namespace sfx

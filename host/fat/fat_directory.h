// The 32-byte entries of a FAT folder: 8.3 names in code page 437, the long
// names that precede them (VFAT), attributes, sizes and dates.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sfx {

inline constexpr uint8_t FAT_READ_ONLY = 0x01;
inline constexpr uint8_t FAT_HIDDEN = 0x02;
inline constexpr uint8_t FAT_SYSTEM = 0x04;
inline constexpr uint8_t FAT_VOLUME_LABEL = 0x08;
inline constexpr uint8_t FAT_FOLDER = 0x10;
inline constexpr uint8_t FAT_ARCHIVE = 0x20;

struct FatDirectoryEntry {
  std::string short_name;     // "README.TXT": code page 437 bytes, as stored
  std::string case_name;      // the same with the lower-case flags applied ("readme.txt")
  std::u16string long_name;   // empty when no valid long name precedes the entry
  uint8_t attributes = 0;
  uint32_t first_cluster = 0;
  uint32_t size = 0;
  uint16_t time = 0;  // DOS time and date words of the last change
  uint16_t date = 0;
  bool is_folder() const { return (attributes & FAT_FOLDER) != 0; }
};

struct FatFolderEntries {
  std::vector<FatDirectoryEntry> entries;  // without deleted ones, "." and ".."
  std::optional<std::string> volume_label;  // code page 437, trailing blanks removed
};

// Decodes a folder's table up to its end mark or its last byte. A long name
// counts only when its pieces come complete, in order, and match the 8.3
// name's checksum; otherwise the 8.3 name stands, as DOS shows it.
FatFolderEntries decode_folder(std::span<const uint8_t> table);

// The checksum of an 11-byte 8.3 name that each piece of its long name holds.
uint8_t short_name_checksum(const uint8_t* name11);

}  // namespace sfx

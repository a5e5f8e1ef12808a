/*
 * Reads a FAT folder's table one 32-byte entry at a time. Long-name pieces are gathered by
 * LongNameCollector as they come. They are attached to the following 8.3 entry only when complete,
 * in order and matching its checksum. A deleted entry, a broken sequence or any 8.3 entry clears
 * them. Volume labels go to the folder's label, "." and ".." are skipped, and short names lose
 * their blank padding and get a lower-case form built from the flags in byte 12.
 */
#include "host/fat/fat_directory.h"

#include "common/bytes.h"

namespace sfx {
namespace {

constexpr size_t ENTRY_BYTES = 32;
constexpr uint8_t END_OF_FOLDER = 0x00;
constexpr uint8_t DELETED = 0xE5;
constexpr uint8_t STANDS_FOR_E5 = 0x05;  // a first name byte E5h is stored as 05h
constexpr uint8_t LONG_NAME_ATTRIBUTES = 0x0F;
constexpr uint8_t LAST_LONG_NAME_PIECE = 0x40;
constexpr size_t LONG_NAME_PIECE_CHARS = 13;
constexpr size_t MAX_LONG_NAME_PIECES = 20;  // 255 characters
constexpr uint8_t LOWER_CASE_BASE = 0x08;    // in the reserved byte 12, as Windows NT and later set it
constexpr uint8_t LOWER_CASE_EXTENSION = 0x10;

// Where a piece of a long name keeps its 13 UTF-16 characters.
constexpr size_t PIECE_CHAR_OFFSETS[LONG_NAME_PIECE_CHARS] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Code page 437 letters with a lower-case form in the code page.
char lower_case(char c) {
  static const struct {
    uint8_t upper, lower;
  } ACCENTED[] = {{0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82},
                  {0x92, 0x91}, {0x99, 0x94}, {0x9A, 0x81}, {0xA5, 0xA4}};
  // Only ASCII letters shift by 32. The accented letters are looked up in the table.
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  for (const auto& pair : ACCENTED)
    if (static_cast<uint8_t>(c) == pair.upper) return static_cast<char>(pair.lower);
  return c;
}

std::string trimmed(const uint8_t* bytes, size_t count) {
  std::string s(reinterpret_cast<const char*>(bytes), count);
  // For an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
  // empty.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Long-name pieces come before their 8.3 entry, last piece first.
class LongNameCollector {
 public:
  void take_piece(const uint8_t* e) {
    // The low five bits give the piece's place in the name: piece 1 holds the first 13 characters.
    const uint8_t order = e[0] & 0x1F;
    if (e[0] & LAST_LONG_NAME_PIECE) {
      if (order == 0 || order > MAX_LONG_NAME_PIECES) return reset();
      // The piece flagged as last comes first and starts a new name. Its order sets the buffer
      // size, so order 2 gives 26 characters, with FFFFh in every slot until a piece fills it.
      chars_.assign(order * LONG_NAME_PIECE_CHARS, 0xFFFF);
      expected_ = order;
      checksum_ = e[13];
    } else if (expected_ == 0 || order != expected_ || e[13] != checksum_) {
      return reset();
    }
    for (size_t i = 0; i < LONG_NAME_PIECE_CHARS; ++i)
      chars_[(order - 1) * LONG_NAME_PIECE_CHARS + i] = load_le16(e + PIECE_CHAR_OFFSETS[i]);
    --expected_;
    // The name is complete once piece 1 has arrived.
    complete_ = expected_ == 0;
  }

  // The long name for the 8.3 entry `e`, if one was collected for it.
  std::u16string finish(const uint8_t* e) {
    std::u16string name;
    if (complete_ && checksum_ == short_name_checksum(e)) {
      for (uint16_t c : chars_) {
        // A 0 ends the name, and the slots after it are not taken.
        if (c == 0) break;
        name += static_cast<char16_t>(c);
      }
    }
    // Cleared after every 8.3 entry, so a long name is used by at most one entry.
    reset();
    return name;
  }

  void reset() {
    chars_.clear();
    expected_ = 0;
    complete_ = false;
  }

 private:
  std::u16string chars_;
  size_t expected_ = 0;
  bool complete_ = false;
  uint8_t checksum_ = 0;
};

}  // namespace

uint8_t short_name_checksum(const uint8_t* name11) {
  uint8_t sum = 0;
  // Rotates the sum right by one bit, then adds the next name byte, modulo 256.
  for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
  return sum;
}

FatFolderEntries decode_folder(std::span<const uint8_t> table) {
  FatFolderEntries folder;
  LongNameCollector long_name;
  // A trailing part shorter than 32 bytes is not read.
  for (size_t at = 0; at + ENTRY_BYTES <= table.size(); at += ENTRY_BYTES) {
    const uint8_t* e = table.data() + at;
    const uint8_t attributes = e[11];
    if (e[0] == END_OF_FOLDER) break;
    if (e[0] == DELETED) {
      long_name.reset();
      continue;
    }
    // The top two attribute bits are ignored when testing for a long-name piece.
    if ((attributes & 0x3F) == LONG_NAME_ATTRIBUTES) {
      long_name.take_piece(e);
      continue;
    }
    // Taken before the label check, so a label entry also uses up and clears any pending pieces.
    std::u16string long_form = long_name.finish(e);
    if (attributes & FAT_VOLUME_LABEL) {
      // Only the first label counts, and an entry that also has the folder bit is not taken as
      // one.
      if (!folder.volume_label && !(attributes & FAT_FOLDER)) folder.volume_label = trimmed(e, 11);
      continue;
    }
    uint8_t name[11];
    copy_bytes(name, e, 11);
    if (name[0] == STANDS_FOR_E5) name[0] = DELETED;
    const std::string base = trimmed(name, 8);
    const std::string extension = trimmed(name + 8, 3);
    // "." is skipped whatever its extension, ".." only with an empty one.
    if (base == "." || (base == ".." && extension.empty())) continue;

    FatDirectoryEntry entry;
    entry.short_name = extension.empty() ? base : base + "." + extension;
    std::string lower_base = base;
    std::string lower_extension = extension;
    if (e[12] & LOWER_CASE_BASE)
      for (char& c : lower_base) c = lower_case(c);
    if (e[12] & LOWER_CASE_EXTENSION)
      for (char& c : lower_extension) c = lower_case(c);
    entry.case_name = lower_extension.empty() ? lower_base : lower_base + "." + lower_extension;
    entry.long_name = std::move(long_form);
    entry.attributes = attributes;
    // Only the 16-bit word at offset 26 is read as the first cluster.
    entry.first_cluster = load_le16(e + 26);
    // The size is built from two little-endian 16-bit halves, the low half at 28.
    entry.size = load_le16(e + 28) | (static_cast<uint32_t>(load_le16(e + 30)) << 16);
    entry.time = load_le16(e + 22);
    entry.date = load_le16(e + 24);
    folder.entries.push_back(std::move(entry));
  }
  return folder;
}

}  // namespace sfx

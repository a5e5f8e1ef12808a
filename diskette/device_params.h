// DOS's device parameter block (Get and Set Device Parameters) and format
// block (Format Track), as the generic IOCTL for block devices defines them.
// The program's blocks have room for a track layout of 36 entries.
#pragma once
#include <stdint.h>

namespace sfx {

// Device parameter block.
enum : uint8_t {
  DP_SPECIAL = 0,       // special functions
  DP_DEVICE_TYPE = 1,
  DP_ATTRIBUTES = 2,    // word
  DP_CYLINDERS = 4,     // word
  DP_MEDIA_TYPE = 6,
  DP_BPB = 7,           // 31 bytes
  DP_LAYOUT_COUNT = 38, // word
  DP_LAYOUT = 40,       // entries of a sector number word and a sector size word
};

// Fields of the BPB, from its first byte.
enum : uint8_t {
  BPB_BYTES_PER_SECTOR = 0,  // word
  BPB_SECTORS_PER_CLUSTER = 2,
  BPB_RESERVED_SECTORS = 3,  // word
  BPB_FATS = 5,
  BPB_ROOT_ENTRIES = 6,      // word
  BPB_TOTAL_SECTORS = 8,     // word
  BPB_MEDIA = 10,
  BPB_SECTORS_PER_FAT = 11,  // word
  BPB_SECTORS_PER_TRACK = 13,  // word
  BPB_HEADS = 15,            // word
};

inline constexpr uint8_t BPB_BYTES = 31;
inline constexpr uint8_t FORMAT_BPB_BYTES = 17;  // bytes per sector up to heads
inline constexpr uint8_t LAYOUT_ENTRY_BYTES = 4;
inline constexpr uint8_t MAX_LAYOUT_ENTRIES = 36;
inline constexpr uint16_t DEVICE_PARAMS_BYTES = DP_LAYOUT + MAX_LAYOUT_ENTRIES * LAYOUT_ENTRY_BYTES;  // 184

// Special functions of Set Device Parameters.
enum : uint8_t {
  SF_MEDIUM_BPB = 0x01,  // the BPB is the medium's, not the drive's default
  SF_LAYOUT_ONLY = 0x02,
  SF_SAME_SIZE = 0x04,   // all sectors of a track have one size
};

// Format/verify block of Format Track.
enum : uint8_t {
  FT_SPECIAL = 0,
  FT_HEAD = 1,      // word
  FT_CYLINDER = 3,  // word
};
inline constexpr uint8_t FORMAT_BLOCK_BYTES = 5;

// DOS device types that Get Device Parameters reports.
enum : uint8_t {
  DEVICE_360K = 0,
  DEVICE_1200K = 1,
  DEVICE_720K = 2,
  DEVICE_8INCH_SD = 3,
  DEVICE_8INCH_DD = 4,
  DEVICE_FIXED = 5,
  DEVICE_TAPE = 6,
  DEVICE_OTHER = 7,  // 1.44M drives, and 2.88M ones on older DOS
  DEVICE_OPTICAL = 8,
  DEVICE_2880K = 9,
};

}  // namespace sfx

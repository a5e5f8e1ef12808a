// The 33-byte header that opens every payload, and the limits within which the
// program can act on it.
#pragma once
#include <stdint.h>

#include "common/fault.h"

namespace sfx {

inline constexpr uint16_t HEADER_BYTES = 33;
inline constexpr uint16_t HEADER_CRC_SPAN = 31;  // bytes covered by header_crc
inline constexpr uint16_t MAX_DESCRIPTION_BYTES = 1024;
inline constexpr uint16_t SECTOR_BYTES = 512;
inline constexpr uint8_t MAX_SECTORS_PER_TRACK = 36;
inline constexpr uint8_t MAX_CYLINDERS = 128;  // the 8-bit track index (2 x cylinder + head)
inline constexpr uint8_t HEADER_MAGIC_0 = 'Q';
inline constexpr uint8_t HEADER_MAGIC_1 = 'V';

struct ImageHeader {
  uint8_t reserved_02;
  uint16_t track_bytes;
  uint8_t sectors_per_track;
  uint8_t heads;
  uint8_t format_cylinders;
  uint8_t data_cylinders;
  uint8_t sector_base;
  uint8_t interleave;
  int8_t skew;
  uint8_t reserved_0c;
  uint8_t drive_type;
  uint8_t density;
  uint16_t key_word;
  uint16_t password_check;
  uint16_t comment_length;
  uint16_t comment_crc;
  uint8_t reserved_17[4];
  uint16_t image_time;
  uint16_t image_date;
  uint16_t header_crc;
};

// Fills every field from the raw bytes; checks nothing.
void decode_header_fields(const uint8_t* raw, ImageHeader& header);

// Writes every field, magic included, but not header_crc (bytes 31-32).
void encode_header_fields(const ImageHeader& header, uint8_t* raw);

bool has_header_magic(const uint8_t* raw);

// The limits that hold whatever drive the image is written to. A header beyond
// them is treated as damaged rather than letting the copy write garbage.
// Returns the first limit the header breaks (Fault::header_*), or Fault::none.
Fault check_header_limits(const ImageHeader& header);

}  // namespace sfx

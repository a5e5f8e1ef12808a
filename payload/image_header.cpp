/*
 * Converts the 33-byte raw header to and from ImageHeader field by field at fixed offsets, with
 * 16-bit fields little-endian. Decoding and encoding mirror each other, except that encoding also
 * writes the magic and leaves header_crc to the caller. The magic test and the limit check are
 * kept apart from decoding, so a caller can order them itself. The limits are checked in a fixed
 * order, so only the first broken one is reported.
 */
#include "payload/image_header.h"

#include "common/bytes.h"

namespace sfx {
namespace {

// Field offsets within the raw header.
enum : uint8_t {
  // Two-byte fields start at 03h, 0Fh, 11h, 13h, 15h, 1Bh, 1Dh and 1Fh. Reserved 17h spans four
  // bytes up to 1Ah, and header_crc at 1Fh follows the 31 bytes it covers.
  OFF_MAGIC = 0x00,
  OFF_RESERVED_02 = 0x02,
  OFF_TRACK_BYTES = 0x03,
  OFF_SECTORS = 0x05,
  OFF_HEADS = 0x06,
  OFF_FORMAT_CYLINDERS = 0x07,
  OFF_DATA_CYLINDERS = 0x08,
  OFF_SECTOR_BASE = 0x09,
  OFF_INTERLEAVE = 0x0A,
  OFF_SKEW = 0x0B,
  OFF_RESERVED_0C = 0x0C,
  OFF_DRIVE_TYPE = 0x0D,
  OFF_DENSITY = 0x0E,
  OFF_KEY_WORD = 0x0F,
  OFF_PASSWORD_CHECK = 0x11,
  OFF_COMMENT_LENGTH = 0x13,
  OFF_COMMENT_CRC = 0x15,
  OFF_RESERVED_17 = 0x17,
  OFF_IMAGE_TIME = 0x1B,
  OFF_IMAGE_DATE = 0x1D,
  OFF_HEADER_CRC = 0x1F,
};

}  // namespace

bool has_header_magic(const uint8_t* raw) {
  return raw[OFF_MAGIC] == HEADER_MAGIC_0 && raw[OFF_MAGIC + 1] == HEADER_MAGIC_1;
}

void decode_header_fields(const uint8_t* raw, ImageHeader& h) {
  h.reserved_02 = raw[OFF_RESERVED_02];
  h.track_bytes = load_le16(raw + OFF_TRACK_BYTES);
  h.sectors_per_track = raw[OFF_SECTORS];
  h.heads = raw[OFF_HEADS];
  h.format_cylinders = raw[OFF_FORMAT_CYLINDERS];
  h.data_cylinders = raw[OFF_DATA_CYLINDERS];
  h.sector_base = raw[OFF_SECTOR_BASE];
  h.interleave = raw[OFF_INTERLEAVE];
  // The byte is taken as signed, e.g. FDh gives -3.
  h.skew = static_cast<int8_t>(raw[OFF_SKEW]);
  h.reserved_0c = raw[OFF_RESERVED_0C];
  h.drive_type = raw[OFF_DRIVE_TYPE];
  h.density = raw[OFF_DENSITY];
  h.key_word = load_le16(raw + OFF_KEY_WORD);
  h.password_check = load_le16(raw + OFF_PASSWORD_CHECK);
  h.comment_length = load_le16(raw + OFF_COMMENT_LENGTH);
  h.comment_crc = load_le16(raw + OFF_COMMENT_CRC);
  copy_bytes(h.reserved_17, raw + OFF_RESERVED_17, 4);
  h.image_time = load_le16(raw + OFF_IMAGE_TIME);
  h.image_date = load_le16(raw + OFF_IMAGE_DATE);
  h.header_crc = load_le16(raw + OFF_HEADER_CRC);
}

// header_crc is not written; callers compute the CRC over the first HEADER_CRC_SPAN bytes and
// store it at that offset.
void encode_header_fields(const ImageHeader& h, uint8_t* raw) {
  raw[OFF_MAGIC] = HEADER_MAGIC_0;
  raw[OFF_MAGIC + 1] = HEADER_MAGIC_1;
  raw[OFF_RESERVED_02] = h.reserved_02;
  store_le16(raw + OFF_TRACK_BYTES, h.track_bytes);
  raw[OFF_SECTORS] = h.sectors_per_track;
  raw[OFF_HEADS] = h.heads;
  raw[OFF_FORMAT_CYLINDERS] = h.format_cylinders;
  raw[OFF_DATA_CYLINDERS] = h.data_cylinders;
  raw[OFF_SECTOR_BASE] = h.sector_base;
  raw[OFF_INTERLEAVE] = h.interleave;
  raw[OFF_SKEW] = static_cast<uint8_t>(h.skew);
  raw[OFF_RESERVED_0C] = h.reserved_0c;
  raw[OFF_DRIVE_TYPE] = h.drive_type;
  raw[OFF_DENSITY] = h.density;
  store_le16(raw + OFF_KEY_WORD, h.key_word);
  store_le16(raw + OFF_PASSWORD_CHECK, h.password_check);
  store_le16(raw + OFF_COMMENT_LENGTH, h.comment_length);
  store_le16(raw + OFF_COMMENT_CRC, h.comment_crc);
  copy_bytes(raw + OFF_RESERVED_17, h.reserved_17, 4);
  store_le16(raw + OFF_IMAGE_TIME, h.image_time);
  store_le16(raw + OFF_IMAGE_DATE, h.image_date);
}

// data_cylinders is not checked, so 0 data cylinders passes.
Fault check_header_limits(const ImageHeader& h) {
  if (h.drive_type < 1 || h.drive_type > 6) return Fault::header_drive_type;
  if (h.density > 2) return Fault::header_density;
  if (h.heads < 1 || h.heads > 2) return Fault::header_heads;
  // Up to MAX_CYLINDERS (128) cylinders are accepted; 129 is refused.
  if (h.format_cylinders < 1 || h.format_cylinders > MAX_CYLINDERS) return Fault::header_cylinders;
  if (h.sectors_per_track < 1 || h.sectors_per_track > MAX_SECTORS_PER_TRACK) return Fault::header_sectors_per_track;
  // The track size must equal the sector count times 512 exactly, e.g. 18 sectors need 9216; the
  // product is computed in int, so 36 x 512 = 18432 cannot wrap.
  if (h.track_bytes != h.sectors_per_track * SECTOR_BYTES) return Fault::header_track_bytes;
  return Fault::none;
}

}  // namespace sfx

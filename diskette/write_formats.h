// The diskette formats the program writes, which one a drive gets for an
// image's density, and the image sizes a payload holds: the one table of them
// for the program and the host tools.
#pragma once
#include <stdint.h>

#include "common/fault.h"
#include "diskette/device_params.h"
#include "payload/image_header.h"

namespace sfx {

// The first 17 bytes of a BPB, then the cylinder count.
struct FormatParams {
  uint8_t bpb[FORMAT_BPB_BYTES];
  uint8_t cylinders;
};

enum : uint8_t {
  FORMAT_360K,
  FORMAT_720K,
  FORMAT_1200K,
  FORMAT_1440K,
  FORMAT_2880K,
  FORMAT_COUNT,
};

extern const FormatParams format_params[FORMAT_COUNT];

// What formatting leaves in every sector: the bytes of sectors and cylinders
// that an image does not store.
inline constexpr uint8_t FORMAT_FILLER = 0xF6;

// The standard image sizes. Single-sided and 8-sector sizes are written in
// the 360K format, with one head or the last sector of each track formatted
// and left empty.
struct ImageSize {
  char name[6];  // "1.44M"
  uint8_t cylinders;
  uint8_t heads;
  uint8_t sectors_per_track;
  uint8_t drive_type;  // the drive it needs (DRIVE_* of drive_discovery.h)
  uint8_t density;     // 0 low (double density on the disk box), 1 high, 2 extended
  uint8_t format;      // FORMAT_* a drive of that type writes it in
};

inline constexpr uint8_t IMAGE_SIZE_COUNT = 8;
extern const ImageSize image_sizes[IMAGE_SIZE_COUNT];

inline constexpr uint32_t image_bytes_of(const ImageSize& size) {
  return static_cast<uint32_t>(size.cylinders) * size.heads * size.sectors_per_track * SECTOR_BYTES;
}

// Indexed by (drive type - 1) x 3 + density.
extern const uint8_t format_choice[18];

inline uint8_t format_sectors_per_track(const FormatParams& f) { return f.bpb[BPB_SECTORS_PER_TRACK]; }

// Puts the format for a drive of `drive_type` and an image of `density` into
// `format`; Fault::no_format where the table has no entry (no usable drive,
// density above 2).
Fault choose_format(uint8_t drive_type, uint8_t density, uint8_t& format);

// Whether the image can be laid out in the format: its tracks fit in the
// format's tracks and cylinders, and its interleave, sector numbers and skew
// stay within what the sector order and the layout arithmetic cover. Gives
// the first rule the header breaks.
Fault check_image_fits_format(const ImageHeader& header, const FormatParams& format);

// The format each drive type has as its own, indexed by type 1..6 (the 8-inch
// type by the 1.2M drive that stands in for it): a drive formats tracks of at
// most that format's sectors and at most its cylinders. The program leaves
// this to DOS (a format request beyond the drive fails); the host tools check
// it so that they say in advance what the drive will refuse.
extern const uint8_t drive_own_format[7];

// Fault::beyond_drive when a drive of `drive_type` cannot format the
// header's cylinders in `format`.
Fault check_format_in_drive(const ImageHeader& header, uint8_t format, uint8_t drive_type);

// What the program checks before it writes a copy in a drive of `drive_type`:
// that the drive's type and the image's density name a format and that the
// image fits it. `format` gets the format.
Fault check_image_for_drive(const ImageHeader& header, uint8_t drive_type, uint8_t& format);

}  // namespace sfx

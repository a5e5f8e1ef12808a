// The diskette formats the program writes, which one a drive gets for an
// image's density, and the image sizes a payload holds: the one table of them
// for the program and the host tools.
#pragma once
#include <stdint.h>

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

// The format for a drive of `drive_type` and an image of `density`, or -1
// where the table has no entry (no usable drive, density above 2).
int8_t choose_format(uint8_t drive_type, uint8_t density);

// Whether the image can be laid out in the format: its tracks fit in the
// format's tracks and cylinders, and its interleave, sector numbers and skew
// stay within what the sector order and the layout arithmetic cover.
bool image_fits_format(const ImageHeader& header, const FormatParams& format);

}  // namespace sfx

// The five diskette formats the program writes, and which one a drive gets
// for an image's density.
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

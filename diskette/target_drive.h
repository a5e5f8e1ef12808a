// The drive that receives the image, as the diskette code keeps it from
// preparation to restoration. Its letter is the caller's, for messages only.
#pragma once
#include <stdint.h>

#include "diskette/device_params.h"
#include "payload/image_header.h"

namespace sfx {

struct TargetDrive {
  uint8_t number;  // for the generic IOCTL: A = 1 (the absolute disk write takes number - 1)
  uint8_t format;  // FORMAT_* chosen at the last preparation (while params_saved)
  bool params_saved;  // whether saved_params holds what the last preparation fetched
  // The drive's parameters as fetched at preparation (sent back after the
  // copy), the same with the image's format, and the sector ids of one track
  // in physical order.
  uint8_t saved_params[DEVICE_PARAMS_BYTES];
  uint8_t working_params[DEVICE_PARAMS_BYTES];
  uint8_t sector_order[MAX_SECTORS_PER_TRACK];
};

inline constexpr uint8_t drive_number_of(uint8_t letter) { return static_cast<uint8_t>(letter - 0x40); }

}  // namespace sfx

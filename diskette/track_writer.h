// Formatting one track of the target diskette and writing one decoded track
// onto it.
#pragma once
#include <stdint.h>

#include "diskette/target_drive.h"
#include "payload/image_header.h"
#include "platform/dos.h"

namespace sfx {

// Logical sector of the first sector of a track, counted in the geometry of
// the parameter block (its sectors per track and heads).
uint16_t first_logical_sector(const uint8_t* params, uint8_t cylinder, uint8_t head);

// Formats the track (after sending its layout when the image has a skew) and,
// when `data` is not null, writes the header's sectors_per_track sectors of it.
// Fault::drive_refused when DOS refuses the format or the write.
Fault format_and_write_track(Dos& dos, TargetDrive& drive, const ImageHeader& header, uint8_t cylinder,
                               uint8_t head, const uint8_t* data);

}  // namespace sfx

// Setting the target drive up for the image's format and sector layout before
// a copy, and giving it its own parameters back afterwards.
#pragma once
#include <stdint.h>

#include "diskette/target_drive.h"
#include "payload/image_header.h"
#include "platform/dos.h"

namespace sfx {

// Fetches the drive's default parameters into saved_params, builds
// working_params with the chosen format and the sector order, and installs the
// format with the first track's layout. Returns -1, touching nothing, when the
// drive's type can no longer be told or the image does not fit its format.
int16_t prepare_drive(Dos& dos, TargetDrive& drive, const ImageHeader& header);

// Resets the disk system and sends saved_params back as the drive's default.
void restore_drive(Dos& dos, TargetDrive& drive);

// Puts the layout of one track (sector_order turned by the header's skew)
// into working_params and installs it with Set Device Parameters.
void set_track_layout(Dos& dos, TargetDrive& drive, const ImageHeader& header, uint8_t cylinder, uint8_t head);

// The two volume locks that formatting needs under Windows; the second
// request only follows a successful first one. Return 0 or -1.
int16_t lock_volume(Dos& dos, const TargetDrive& drive);
int16_t unlock_volume(Dos& dos, const TargetDrive& drive);

}  // namespace sfx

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
// format with the first track's layout. Touches nothing and gives the reason
// when the drive's type no longer names a format that holds the image.
Fault prepare_drive(Dos& dos, TargetDrive& drive, const ImageHeader& header);

// Resets the disk system and sends saved_params back as the drive's default.
void restore_drive(Dos& dos, TargetDrive& drive);

// Puts the layout of one track (sector_order turned by the header's skew)
// into working_params and installs it with Set Device Parameters.
void set_track_layout(Dos& dos, TargetDrive& drive, const ImageHeader& header, uint8_t cylinder, uint8_t head);

// The two volume locks that formatting needs under Windows; the second
// request only follows a successful first one. Fault::drive_refused when DOS
// refuses one (DOS versions without volume locks do).
Fault lock_volume(Dos& dos, const TargetDrive& drive);
Fault unlock_volume(Dos& dos, const TargetDrive& drive);

}  // namespace sfx

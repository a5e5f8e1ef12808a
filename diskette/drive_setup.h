// Setting the target drive up for the image's format and sector layout before
// a copy, and giving it its own parameters back afterwards.
#pragma once
#include <stdint.h>

namespace sfx {

struct ProgramState;

// Fetches the drive's default parameters into saved_params, builds
// working_params with the chosen format and the sector order, and installs the
// format with the first track's layout. Returns -1, touching nothing, when the
// drive's type can no longer be told or the image does not fit its format.
int16_t prepare_drive(ProgramState& state);

// Resets the disk system and sends saved_params back as the drive's default.
int16_t restore_drive(ProgramState& state);

// sector_order from the header's sector base and interleave, for the sectors
// per track of working_params.
void build_sector_order(ProgramState& state);

// Puts the layout of one track (sector_order turned by the header's skew)
// into working_params and installs it with Set Device Parameters.
void set_track_layout(ProgramState& state, uint8_t drive_number, uint8_t cylinder, uint8_t head);

// The two volume locks that formatting needs under Windows; the second
// request only follows a successful first one. Return 0 or -1.
int16_t lock_volume(ProgramState& state, uint8_t letter);
int16_t unlock_volume(ProgramState& state, uint8_t letter);

}  // namespace sfx

// The tracks of a TeleDisk file (.TD0), plain or with advanced compression,
// in the model every reader of recorded tracks fills (host/imd/imd_file.h).
#pragma once
#include <cstdint>
#include <span>

#include "host/imd/imd_file.h"
#include "host/util/result.h"

namespace sfx {

// Checks the header and walks the records within the bounds of
// input_limits.h before libdsk reads the sectors; an advanced file is
// expanded first, within MAX_TRACK_FILE_BYTES. Errors name the track.
Result<ImdFile> read_teledisk_tracks(std::span<const uint8_t> bytes);

}  // namespace sfx

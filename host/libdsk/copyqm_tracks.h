// The tracks of a CopyQM file (.CQM) in the model every reader of recorded
// tracks fills (host/imd/imd_file.h).
#pragma once
#include <cstdint>
#include <span>

#include "host/imd/imd_file.h"
#include "host/util/result.h"

namespace sfx {

// Checks the header's geometry within the bounds of input_limits.h before
// libdsk reads the sectors. Errors name the track.
Result<ImdFile> read_copyqm_tracks(std::span<const uint8_t> bytes);

}  // namespace sfx

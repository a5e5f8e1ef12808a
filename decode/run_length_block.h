// Run-length coded track blocks: items of a signed 16-bit count n and then one
// byte repeated -n times (n < 0), or n literal bytes (n >= 0).
#pragma once
#include <stdint.h>

#include "common/fault.h"

namespace sfx {

// Decodes items until the track is complete. Fault::track_undecodable when an
// item overfills the track or reaches beyond the block.
Fault decode_run_length_block(const uint8_t* block, uint16_t block_length, uint8_t* track, uint16_t track_bytes);

}  // namespace sfx

// Track records: CRC word, signed block length, block. A negative length
// means a run-coded block, a non-negative one an LZ block.
#pragma once
#include <stdint.h>

namespace sfx {

struct ProgramState;

inline constexpr uint16_t TRACK_RECORD_HEAD_BYTES = 4;

// Decodes a run-coded block: items of a signed 16-bit count n and then one
// byte repeated -n times (n < 0), or n literal bytes (n >= 0), until the track
// is complete. Returns 0, or -1 when an item overfills the track or reaches
// beyond the block.
int16_t decode_run_length_block(const uint8_t* block, uint16_t block_length, uint8_t* track, uint16_t track_bytes);

// Reads the next record from the payload stream and decodes it into the track
// buffer; the record's CRC word is left in `track_crc` for the caller to check.
// Returns 0 or -1.
int16_t next_track(ProgramState& state);

}  // namespace sfx

// Encodes one track as an LZ block for the track decoder.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/lz_format.h"

namespace sfx {

// The window bytes at positions WINDOW_START..WINDOW_SIZE-1 when a track
// starts: what the previous LZ-coded track of the copy left there (zero for
// the first). Positions below WINDOW_START are zero at every track start.
using LzCarry = std::array<uint8_t, MAX_MATCH>;

std::vector<uint8_t> encode_lz_track(std::span<const uint8_t> track, const LzCarry& carry);

// What the decoder's window holds at WINDOW_START.. after decoding `track`.
LzCarry carry_after_track(const LzCarry& before, std::span<const uint8_t> track);

}  // namespace sfx

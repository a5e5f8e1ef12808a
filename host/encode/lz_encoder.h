// Encodes one track as an LZ block for the track decoder: the cheapest parse
// found by pricing every literal and every match length against what the
// adaptive code learns from the track, refined over a few passes, each
// candidate coded exactly and the smallest block kept.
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

// A track of (near) incompressible bytes, whose quick greedy parse already
// codes to more than its bytes stored as they are in a run-coded block (track
// size + 2), keeps that parse: the block is valid but not refined, as it is
// not going to be stored. Returns an empty block for an empty track.
std::vector<uint8_t> encode_lz_track(std::span<const uint8_t> track, const LzCarry& carry);

// What the decoder's window holds at WINDOW_START.. after decoding `track`.
LzCarry carry_after_track(const LzCarry& before, std::span<const uint8_t> track);

}  // namespace sfx

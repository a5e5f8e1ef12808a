// How one track is stored: run-length coded, or LZ coded where that is
// shorter. The one place that choice is made, for the packer and the
// benchmarks.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "host/encode/lz_encoder.h"

namespace sfx {

struct CodedTrack {
  std::vector<uint8_t> block;
  bool run_length_coded;
};

// Codes `track`; `carry` holds the window bytes carried over from the last
// LZ-coded track of the payload and moves on when this track is LZ-coded.
CodedTrack code_track(std::span<const uint8_t> track, LzCarry& carry);

}  // namespace sfx

// Encodes one track as a run-coded block: the shortest sequence of fill items
// (a count and one byte) and literal items (a count and the bytes).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace sfx {

std::vector<uint8_t> encode_run_length_block(std::span<const uint8_t> track);

}  // namespace sfx

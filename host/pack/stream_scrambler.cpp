/*
 * Scrambles the stream chunk by chunk with scramble_continue, carrying each chunk's end state into
 * the next and stopping once the state is 0.
 */
#include "host/pack/stream_scrambler.h"

#include <algorithm>

namespace sfx {

void scramble_data_stream(std::span<uint8_t> stream, CipherState state, uint16_t chunk_size) {
  for (size_t at = 0; at < stream.size() && state != 0; at += chunk_size) {
    const size_t n = std::min<size_t>(chunk_size, stream.size() - at);
    state = scramble_continue(state, stream.data() + at, static_cast<uint16_t>(n));
  }
}

}  // namespace sfx

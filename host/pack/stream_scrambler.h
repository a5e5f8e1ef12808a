// Scrambles a data stream so that the program's chunked reader gets it back.
#pragma once
#include <cstdint>
#include <span>

#include "payload/cipher.h"

namespace sfx {

// Chunks start at the first byte and every `chunk_size` bytes after it. A chunk
// that starts with the state 0 is stored as it is, and so is everything after
// it, because the reader then passes it through unchanged.
void scramble_data_stream(std::span<uint8_t> stream, CipherState start, uint16_t chunk_size);

}  // namespace sfx

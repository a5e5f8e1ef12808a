// The buffer block: the decoded track at its start, the stored track block
// after it, and the payload stream's buffer in what is left.
#pragma once
#include <stdint.h>

#include "payload/track_reader.h"

namespace sfx {

// Lays out `block` (`block_bytes` long) for the reader's track size. A block
// smaller than a stream chunk gets the chunks read in pieces, at the same
// boundaries. Fault::no_memory when the block cannot hold the two track
// buffers and some stream.
Fault lay_out_buffers(TrackReader& reader, uint8_t* block, uint32_t block_bytes);

}  // namespace sfx

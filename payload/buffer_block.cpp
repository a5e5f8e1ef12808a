/*
 * Divides one block into a TrackReader's track buffer, block buffer and stream buffer, in that
 * order, and refuses a block too small to hold them.
 */
#include "payload/buffer_block.h"

namespace sfx {

Fault lay_out_buffers(TrackReader& r, uint8_t* block, uint32_t block_bytes) {
  const uint16_t track_bytes = r.track_bytes;
  // Each of the first two buffers takes track_bytes + 2 bytes: with 512, the block buffer starts
  // at 514 and the stream at 1028, and a block of 1028 bytes or fewer gives Fault::no_memory.
  const uint32_t stream_at = 2u * track_bytes + 4u;
  if (block_bytes <= stream_at) return Fault::no_memory;
  r.track_buffer = block;
  r.block_buffer = block + track_bytes + 2;
  r.stream.buffer = block + stream_at;
  r.stream.chunk_size = chunk_size_for(track_bytes);
  const uint32_t stream_room = block_bytes - stream_at;
  // The stream holds one chunk, or whatever room is left when that is smaller.
  r.stream.capacity = stream_room < r.stream.chunk_size ? static_cast<uint16_t>(stream_room) : r.stream.chunk_size;
  return Fault::none;
}

}  // namespace sfx

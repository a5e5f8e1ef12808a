/*
 * Splits one memory block into a track buffer and a coded-block buffer of track_bytes + 2 bytes
 * each, then the stream buffer. With 9,216-byte tracks the stream starts at 18,436, and its
 * capacity is the smaller of one chunk and the room left.
 */
#include "control/buffer_block.h"

#include "control/program_state.h"
#include "payload/payload_stream.h"

namespace sfx {

bool lay_out_buffers(ProgramState& s, uint8_t* block, uint32_t block_bytes) {
  const uint16_t track_bytes = s.header.track_bytes;
  const uint32_t stream_at = 2u * track_bytes + 4u;
  if (block_bytes <= stream_at) return false;
  s.track_buffer = block;
  s.block_buffer = block + track_bytes + 2;
  s.stream.buffer = block + stream_at;
  s.stream.chunk_size = chunk_size_for(track_bytes);
  const uint32_t stream_room = block_bytes - stream_at;
  s.stream.capacity = stream_room < s.stream.chunk_size ? static_cast<uint16_t>(stream_room) : s.stream.chunk_size;
  return true;
}

}  // namespace sfx

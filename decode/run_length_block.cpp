/*
 * Expands a run-length block into exactly track_bytes bytes: each record is a little-endian signed
 * 16-bit count, negative for one byte repeated, otherwise that many literal bytes; a record that
 * overruns the block or the remaining track gives Fault::track_undecodable.
 */
#include "decode/run_length_block.h"

#include "common/bytes.h"

namespace sfx {

Fault decode_run_length_block(const uint8_t* block, uint16_t block_length, uint8_t* track, uint16_t track_bytes) {
  const uint8_t* in = block;
  const uint8_t* const end = block + block_length;
  uint16_t remaining = track_bytes;
  do {
    if (end - in < 2) return Fault::track_undecodable;
    const int16_t n = static_cast<int16_t>(load_le16(in));
    in += 2;
    if (n < 0) {
      // Negating through int32_t turns -32768 into 32768 without overflow.
      const uint16_t k = static_cast<uint16_t>(-static_cast<int32_t>(n));
      if (k > remaining || in == end) return Fault::track_undecodable;
      fill_bytes(track, *in++, k);
      track += k;
      remaining = static_cast<uint16_t>(remaining - k);
    } else {
      const uint16_t k = static_cast<uint16_t>(n);
      if (k > remaining || end - in < k) return Fault::track_undecodable;
      copy_bytes(track, in, k);
      in += k;
      track += k;
      remaining = static_cast<uint16_t>(remaining - k);
    }
  } while (remaining != 0);
  return Fault::none;
}

}  // namespace sfx

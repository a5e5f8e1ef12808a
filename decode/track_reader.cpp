/*
 * next_track reads a record's four-byte head, keeps its CRC word in the state, reads the block by
 * the length's magnitude and decodes it into the track buffer: LZ for a non-negative length,
 * run-length for a negative one.
 */
#include "decode/track_reader.h"

#include "common/bytes.h"
#include "control/program_state.h"

namespace sfx {

int16_t decode_run_length_block(const uint8_t* block, uint16_t block_length, uint8_t* track, uint16_t track_bytes) {
  const uint8_t* in = block;
  const uint8_t* const end = block + block_length;
  uint16_t remaining = track_bytes;
  // At least one item is always read; with track_bytes 0 only a zero-count literal item passes the
  // checks.
  do {
    if (end - in < 2) return -1;
    const int16_t n = static_cast<int16_t>(load_le16(in));
    in += 2;
    if (n < 0) {
      // Widened before negating, so n = -32768 gives k = 32768 instead of overflowing.
      const uint16_t k = static_cast<uint16_t>(-static_cast<int32_t>(n));
      if (k > remaining || in == end) return -1;
      fill_bytes(track, *in++, k);
      track += k;
      remaining = static_cast<uint16_t>(remaining - k);
    } else {
      const uint16_t k = static_cast<uint16_t>(n);
      if (k > remaining || end - in < k) return -1;
      copy_bytes(track, in, k);
      in += k;
      track += k;
      remaining = static_cast<uint16_t>(remaining - k);
    }
  } while (remaining != 0);
  return 0;
}

int16_t next_track(ProgramState& s) {
  uint8_t head[TRACK_RECORD_HEAD_BYTES];
  if (stream_read(s.stream, *s.dos, s.payload_handle, s.cipher, head, TRACK_RECORD_HEAD_BYTES) != 0) return -1;
  s.track_crc = load_le16(head);
  s.block_length = static_cast<int16_t>(load_le16(head + 2));
  const uint16_t magnitude =
      s.block_length < 0 ? static_cast<uint16_t>(-static_cast<int32_t>(s.block_length)) : static_cast<uint16_t>(s.block_length);
  const uint16_t track_bytes = s.header.track_bytes;
  // A block up to two bytes longer than the track is accepted: a track of 9216 bytes allows a
  // block of up to 9218, and anything larger is refused before it is read.
  if (magnitude > static_cast<uint32_t>(track_bytes) + 2) return -1;
  if (stream_read(s.stream, *s.dos, s.payload_handle, s.cipher, s.block_buffer, magnitude) != 0) return -1;
  if (s.block_length >= 0) return decode_track(s.decoder, s.block_buffer, magnitude, s.track_buffer, track_bytes);
  return decode_run_length_block(s.block_buffer, magnitude, s.track_buffer, track_bytes);
}

}  // namespace sfx

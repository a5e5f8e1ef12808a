/*
 * Reads the 4-byte record head through the descrambling stream, bounds the block length and reads
 * the block. It then decodes the block by LZ (non-negative length) or run-length (negative) and
 * compares the track's CRC with the head's. Mark and rewind save and restore the stream position
 * and cipher state.
 */
#include "payload/track_reader.h"

#include "common/bytes.h"
#include "decode/run_length_block.h"

namespace sfx {

Fault next_track(TrackReader& r) {
  uint8_t head[TRACK_RECORD_HEAD_BYTES];
  if (Fault f = stream_read(r.stream, *r.source, r.cipher, head, TRACK_RECORD_HEAD_BYTES); f != Fault::none) return f;
  r.track_crc = load_le16(head);
  r.block_length = static_cast<int16_t>(load_le16(head + 2));
  // Negating in int32_t turns -32768 into 32768, which then fails the bound.
  const uint16_t magnitude =
      r.block_length < 0 ? static_cast<uint16_t>(-static_cast<int32_t>(r.block_length)) : static_cast<uint16_t>(r.block_length);
  // Checked before the block is read, so a refused record consumes only its head.
  if (magnitude > max_block_bytes(r.track_bytes)) return Fault::track_undecodable;
  if (Fault f = stream_read(r.stream, *r.source, r.cipher, r.block_buffer, magnitude); f != Fault::none) return f;
  const Fault decoded = r.block_length >= 0
                            ? decode_track(r.decoder, r.block_buffer, magnitude, r.track_buffer, r.track_bytes)
                            : decode_run_length_block(r.block_buffer, magnitude, r.track_buffer, r.track_bytes);
  if (decoded != Fault::none) return decoded;
  return crc16(*r.crc_table, r.track_buffer, r.track_bytes) == r.track_crc ? Fault::none : Fault::track_check;
}

void mark_first_track(TrackReader& r) { stream_mark(r.stream, *r.source, r.cipher); }

void rewind_to_first_track(TrackReader& r) { stream_rewind(r.stream, *r.source, r.cipher); }

}  // namespace sfx

// Reading the data stream track by track: each track record (CRC word, signed
// block length, block) is read through the descrambling stream, decoded by
// run-length or LZ decoding into the track buffer, and checked. A negative
// block length means a run-length coded block, a non-negative one an LZ block.
#pragma once
#include <stdint.h>

#include "common/crc16.h"
#include "decode/lz_decoder.h"
#include "payload/byte_source.h"
#include "payload/cipher.h"
#include "payload/payload_stream.h"

namespace sfx {

inline constexpr uint16_t TRACK_RECORD_HEAD_BYTES = 4;  // CRC word and block length

// The largest block a record may carry: one literal item of the whole track.
inline constexpr uint32_t max_block_bytes(uint16_t track_bytes) { return static_cast<uint32_t>(track_bytes) + 2; }

struct TrackReader {
  ByteSource* source;
  Crc16Table* crc_table;
  uint16_t track_bytes;
  CipherState cipher;  // the data stream's, once the password (if any) is in
  PayloadStream stream;
  uint8_t* track_buffer;  // track_bytes bytes
  uint8_t* block_buffer;  // up to max_block_bytes(track_bytes)
  uint16_t track_crc;     // CRC word of the record read last
  int16_t block_length;   // its signed block length
  DecoderState decoder;
};

// Reads, decodes and checks the next record into the track buffer:
// Fault::data_cut when the stream ends inside it, Fault::track_undecodable
// for a block that cannot give the track, Fault::track_check for a track that
// decodes to other bytes than its CRC word names.
Fault next_track(TrackReader& reader);

// The stream's place and cipher state where the first track's record starts,
// remembered before the first copy and returned to before each further one.
void mark_first_track(TrackReader& reader);
void rewind_to_first_track(TrackReader& reader);

}  // namespace sfx

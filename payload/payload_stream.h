// The data stream of track records, read from the payload file in chunks and
// descrambled chunk by chunk. Chunk boundaries fall at the start of the data
// stream and every `chunk_size` bytes after it; the cipher's zero test is made
// at each boundary, so a writer must scramble with the same boundaries.
#pragma once
#include <stdint.h>

#include "common/fault.h"

#include "payload/byte_source.h"
#include "payload/cipher.h"

namespace sfx {

// 65,536-byte buffer block less the two track buffers (track_bytes + 2 each)
// and 16 spare bytes.
inline constexpr uint16_t chunk_size_for(uint16_t track_bytes) {
  return static_cast<uint16_t>(65516u - 2u * track_bytes);
}

struct PayloadStream {
  uint8_t* buffer;     // where chunks are read to
  uint16_t capacity;   // bytes the buffer holds; a chunk is read in pieces when smaller
  uint16_t chunk_size;
  uint16_t read_pos;
  uint16_t bytes_left;  // descrambled bytes in the buffer not yet handed out
  uint16_t chunk_left;  // bytes of the current chunk not yet read from the file
  bool chunk_plain;     // the current chunk started with the state 0: it is stored as it is
  uint32_t mark_position;
  CipherState mark_cipher;
};

// Copies `count` descrambled bytes to `dst`. Fault::data_cut when the file
// ends or a read fails on the way.
Fault stream_read(PayloadStream& stream, ByteSource& source, CipherState& cipher, uint8_t* dst, uint16_t count);

// Remembers the current file position and cipher state as the stream's start.
void stream_mark(PayloadStream& stream, ByteSource& source, CipherState cipher);

// Goes back to the mark, cipher state included, with an empty buffer.
void stream_rewind(PayloadStream& stream, ByteSource& source, CipherState& cipher);

}  // namespace sfx

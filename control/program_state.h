// The program's one state record: everything it keeps lives here, in fixed
// arrays, so that nothing is allocated. Zero at start.
#pragma once
#include <stdint.h>

#include "common/crc16.h"
#include "decode/lz_decoder.h"
#include "payload/cipher.h"
#include "payload/image_header.h"
#include "payload/payload_stream.h"

namespace sfx {

class Dos;

struct ProgramState {
  Dos* dos;
  Crc16Table crc_table;

  uint16_t payload_handle;
  uint8_t own_letter;
  uint8_t header_bytes[HEADER_BYTES];
  ImageHeader header;
  CipherState cipher;

  // The buffer block: the decoded track, then the stored track block.
  uint8_t* track_buffer;  // track_bytes bytes
  uint8_t* block_buffer;  // up to track_bytes + 2 bytes
  PayloadStream stream;

  uint16_t track_crc;    // CRC word of the track record read last
  int16_t block_length;  // its signed block length
  DecoderState decoder;
};

}  // namespace sfx

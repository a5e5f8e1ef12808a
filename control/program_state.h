// The program's one state record: everything it keeps lives here, in fixed
// arrays, so that nothing is allocated. Zero at start.
#pragma once
#include <stdint.h>

#include "common/crc16.h"
#include "decode/lz_decoder.h"
#include "diskette/device_params.h"
#include "payload/cipher.h"
#include "payload/image_header.h"
#include "payload/payload_stream.h"

namespace sfx {

class Dos;

inline constexpr uint16_t LINE_BUFFER_BYTES = 129;  // 128 characters and a NUL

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

  // Every message is expanded here; short texts are built here too.
  char line_buffer[LINE_BUFFER_BYTES];
  uint8_t description[MAX_DESCRIPTION_BYTES + 1];  // and the NUL after the last line

  uint8_t target_letter;  // 'A'..'Z'
  uint8_t target_drive;   // A = 1

  // The target drive's parameters as fetched at preparation (sent back after
  // the copy), the same with the image's format, and the sector ids of one
  // track in physical order.
  uint8_t saved_params[DEVICE_PARAMS_BYTES];
  uint8_t working_params[DEVICE_PARAMS_BYTES];
  uint8_t sector_order[MAX_SECTORS_PER_TRACK];
  bool params_saved;  // whether saved_params holds what the last preparation fetched
};

}  // namespace sfx

// The program's one state record: it composes the records that each layer
// owns, in fixed arrays, so that nothing is allocated. Zero at start. Only the
// program's control code sees all of it; the layers below get their part.
#pragma once
#include <stdint.h>

#include "common/crc16.h"
#include "diskette/target_drive.h"
#include "payload/image_header.h"
#include "payload/track_reader.h"

namespace sfx {

class Dos;

inline constexpr uint16_t LINE_BUFFER_BYTES = 129;  // 128 characters and a NUL

struct ProgramState {
  Dos* dos;
  Crc16Table crc_table;

  uint8_t own_letter;  // the drive the program was started from
  ImageHeader header;
  // The payload file, its cipher state, the stream and the decoder; the
  // cipher state starts at key_word and takes the password's key.
  TrackReader reader;

  // Every message is expanded here; short texts are built here too.
  char line_buffer[LINE_BUFFER_BYTES];
  uint8_t description[MAX_DESCRIPTION_BYTES + 1];  // and the NUL after the last line

  uint8_t target_letter;  // 'A'..'Z', for messages
  TargetDrive target;
};

}  // namespace sfx

// Finding the payload in the program's own executable and reading its header.
#pragma once
#include <stdint.h>

#include "common/crc16.h"
#include "payload/byte_source.h"
#include "payload/cipher.h"
#include "payload/image_header.h"
#include "platform/dos.h"

namespace sfx {

inline constexpr uint16_t MAX_PROGRAM_PATH = 128;  // DOS paths are far shorter
inline constexpr uint16_t MAX_ENVIRONMENT = 32768;

// The program's own file, opened through DOS.
class DosFileSource final : public ByteSource {
 public:
  DosFileSource(Dos& dos, uint16_t handle) : dos_(dos), handle_(handle) {}
  int32_t read(uint8_t* buffer, uint16_t count) override;
  uint32_t seek(uint8_t method, uint32_t offset) override;

 private:
  Dos& dos_;
  uint16_t handle_;
};

// Opens the program's own file (path from the environment block), checks the
// MZ signature and moves to the end of the load image. Puts the letter of the
// drive the program was started from into `own_letter` and the open file's
// handle into `handle`.
Fault open_payload(Dos& dos, uint8_t& own_letter, uint16_t& handle);

// Reads and checks the header (magic, CRC, and the limits the program can act
// on) and starts the cipher state at key_word. The one reading of a header,
// for the program and the host tools alike.
Fault read_header(ByteSource& source, Crc16Table& crc_table, ImageHeader& header, CipherState& cipher);

}  // namespace sfx

// Finding the payload in the program's own executable and reading its header.
#pragma once
#include <stdint.h>

namespace sfx {

struct ProgramState;

inline constexpr uint16_t MAX_PROGRAM_PATH = 128;  // DOS paths are far shorter
inline constexpr uint16_t MAX_ENVIRONMENT = 32768;

// Opens the program's own file (path from the environment block), checks the
// MZ signature and moves to the end of the load image. Sets own_letter.
// Returns the handle, or -1.
int32_t open_payload(ProgramState& state);

// Reads exactly `count` bytes from the payload file. Returns 0 or -1.
int16_t read_exact(ProgramState& state, uint8_t* buffer, uint16_t count);

// Reads and checks the header (magic, CRC, and the limits the program can act
// on) and starts the cipher state at key_word. Returns 0 or -1.
int16_t read_header(ProgramState& state);

}  // namespace sfx

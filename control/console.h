// All text output and keyboard input of the program.
#pragma once
#include <stdint.h>

#include "control/message_ids.h"

namespace sfx {

struct ProgramState;

inline constexpr uint8_t KEY_ENTER = 13;
inline constexpr uint8_t KEY_ESC = 27;
inline constexpr uint8_t KEY_BACKSPACE = 8;
inline constexpr uint8_t KEY_EXTENDED = 0;  // a second code follows
inline constexpr char BELL = 7;

enum : uint8_t {
  LINE_UPPERCASE = 0x01,  // fold a..z to A..Z
  LINE_MASKED = 0x02,     // echo "*" for each character
};

// Writes a NUL-terminated text to standard output in one request.
void write_text(ProgramState& state, const char* text);

// Expands the message into the line buffer and writes it.
void show_message(ProgramState& state, MessageId id);

// Discards the keys typed ahead, then reads one key without echo.
uint8_t read_fresh_key(ProgramState& state);

// Reads an edited line of at most max - 1 characters into `buffer` (NUL
// added) and returns its length, or -1 for Esc on an empty line.
int16_t read_line(ProgramState& state, uint8_t* buffer, uint16_t max, uint8_t flags);

// Removes the last echoed character from the screen.
void erase_char(ProgramState& state);

}  // namespace sfx

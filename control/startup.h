// Where the program begins and ends.
#pragma once
#include <stdint.h>

namespace sfx {

class Dos;
struct ProgramState;

// The program's own memory block: its prefix, its code and a 64 KB data
// segment. Only the link knows the code's size, so the figure asked for counts
// the prefix and the data segment; the real-mode platform adds the code.
inline constexpr uint16_t PREFIX_PARAGRAPHS = 16;
inline constexpr uint16_t DATA_SEGMENT_PARAGRAPHS = 4096;
inline constexpr uint16_t PROGRAM_PARAGRAPHS = PREFIX_PARAGRAPHS + DATA_SEGMENT_PARAGRAPHS;
// The buffer block: decoded track, stored track block, payload chunks.
inline constexpr uint16_t BUFFER_BLOCK_PARAGRAPHS = 4096;
inline constexpr uint16_t OLDEST_DOS = 0x031E;  // 3.30

// Checks the DOS version and the program's memory, zeroes the state and runs
// the main sequence. Ends the process; on the host, where the platform may
// come back from ending the process, it returns once the program has ended.
void startup(ProgramState& state, Dos& dos);

// The program's steps in order; ends the process with status 1 at the first
// failure, otherwise with the copy loop's result.
void main_sequence(ProgramState& state);

// The copyright line written after the banner.
extern const char COPYRIGHT_LINE[];

}  // namespace sfx

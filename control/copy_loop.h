// Writing the image onto one diskette after another.
#pragma once
#include <stdint.h>

namespace sfx {

struct ProgramState;

inline constexpr uint8_t TRACK_ATTEMPTS = 3;

// The words of the insert prompt for the image's density (0 low, 1 high,
// 2 extended).
extern const char density_words[3][9];

// Puts "\r" and the percentage, right-aligned in three places, and " percent"
// into `text`.
void format_progress(uint8_t percent, char* text);

// Makes copies until the user declines another one. Returns 0 when the last
// copy was completed, 1 when it failed or the user cancelled at the prompt.
uint16_t copy_loop(ProgramState& state);

}  // namespace sfx

// The password of a protected image.
#pragma once
#include <stdint.h>

namespace sfx {

struct ProgramState;

inline constexpr uint16_t PASSWORD_LINE_BYTES = 19;  // 18 characters and a NUL

// Asks until a password passes both checks, then keys the cipher state with
// it. Returns 0 at once for an image without password, 0 for an accepted
// password, and a negative value when the user gave up with Esc.
int16_t ask_password(ProgramState& state);

}  // namespace sfx

// The password of a protected image.
#pragma once
#include <stdint.h>

#include "common/fault.h"

namespace sfx {

struct ProgramState;

inline constexpr uint16_t PASSWORD_LINE_BYTES = 19;  // 18 characters and a NUL

// Asks until a password passes both checks, then keys the cipher state with
// it. Fault::none at once for an image without password and for an accepted
// password; Fault::cancelled when the user gave up with Esc.
Fault ask_password(ProgramState& state);

}  // namespace sfx

// Checking the MZ programs that carry a payload.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "host/util/result.h"

namespace sfx {

// Checks that `stub` can carry a payload: an MZ file whose load image ends
// exactly at its last byte.
Status check_stub(std::span<const uint8_t> stub);

}  // namespace sfx

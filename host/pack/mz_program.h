// Writing and checking the MZ executables that carry a payload.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "host/util/result.h"

namespace sfx {

// A small MZ program: a 32-byte header, then `code`, entered at its first
// byte, with a stack of `stack_bytes` right above it.
std::vector<uint8_t> make_mz_program(std::span<const uint8_t> code, uint16_t stack_bytes);

// The program `pack` uses when no DOS program is built in: it prints one line
// saying the file needs a newer sfxdisk and exits with status 1.
std::vector<uint8_t> placeholder_stub();

// Checks that `stub` can carry a payload: an MZ file whose load image ends
// exactly at its last byte.
Status check_stub(std::span<const uint8_t> stub);

}  // namespace sfx

// The DOS program built for 16-bit real mode, as an MZ executable whose load
// image ends at its last byte: the default stub in front of a payload.
#pragma once
#include <cstddef>

namespace sfx {

extern const unsigned char dos_program[];
extern const std::size_t dos_program_size;

}  // namespace sfx

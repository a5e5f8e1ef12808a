// Little-endian field access and plain byte moves for the DOS program's code.
// Written by hand because that code may not rely on the C library.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace sfx {

inline uint16_t load_le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline void store_le16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

// The compiler turns these into its own block moves (or calls to memcpy and
// memset, which the real-mode build supplies).
inline void copy_bytes(uint8_t* dst, const uint8_t* src, uint16_t count) { __builtin_memcpy(dst, src, count); }

inline void fill_bytes(uint8_t* dst, uint8_t value, uint16_t count) { __builtin_memset(dst, value, count); }

// a..z become A..Z; every other code stays. Passwords are compared this way.
inline uint8_t upper_case_letter(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

}  // namespace sfx

// The payload cipher: a byte-wise scrambler whose 16-bit state holds the key
// byte (high) and a flag byte (low) that selects the steps for the next byte.
// After each byte the flag byte becomes that byte's stored value.
#pragma once
#include <stdint.h>

#include "common/crc16.h"

namespace sfx {

using CipherState = uint16_t;

// Descrambles `count` stored bytes in place and returns the state after them.
// A state of 0 means "not scrambled": the bytes are left alone and 0 returned.
// The zero test is made once, for the state the call starts from.
CipherState descramble(CipherState state, uint8_t* data, uint16_t count);

// The same without the zero test, for a run that continues one started by
// `descramble` (a chunk read in several pieces).
CipherState descramble_continue(CipherState state, uint8_t* data, uint16_t count);

// The inverse of `descramble_continue`: turns plain bytes into stored bytes.
// The caller applies the zero rule (a zero state stores bytes as they are).
CipherState scramble_continue(CipherState state, uint8_t* data, uint16_t count);

inline constexpr uint16_t MAX_PASSWORD_CHARS = 18;

struct PasswordValues {
  uint16_t crc;    // must equal the header's key_word
  uint16_t check;  // must equal the header's password_check
  uint16_t key;    // XORed into the cipher state for the data stream
};

// `chars` are the password as typed, a..z already folded to upper case.
PasswordValues password_values(Crc16Table& crc_table, const uint8_t* chars, uint16_t count);

}  // namespace sfx

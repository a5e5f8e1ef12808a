/*
 * Implements the byte-wise payload cipher and the three password values. In each byte, the
 * previous stored byte acts as the flag byte that picks the steps. Descrambling runs the eight
 * steps in the reverse order of scrambling, and each step undoes its counterpart. Both directions
 * return the key and the last stored byte, so a run split into pieces gives the same bytes as one
 * pass.
 */
#include "payload/cipher.h"

namespace sfx {
namespace {

// The byte is promoted to int, so bits shifted out land above bit 7 and the cast drops them;
// callers pass 1 or 2.
inline uint8_t rotate_right(uint8_t v, int bits) { return static_cast<uint8_t>((v >> bits) | (v << (8 - bits))); }
inline uint8_t rotate_left(uint8_t v, int bits) { return static_cast<uint8_t>((v << bits) | (v >> (8 - bits))); }

// Steps run from bit 7 down to bit 0, the reverse of scramble_byte, so the last step scrambled is
// the first undone; e.g. flags 01h, key 35h: stored 02h becomes 37h.
inline uint8_t descramble_byte(uint8_t v, uint8_t flags, uint8_t key) {
  if (flags & 0x80) v = static_cast<uint8_t>(-v);
  if (flags & 0x40) v = static_cast<uint8_t>(~v);
  if (flags & 0x20) v = static_cast<uint8_t>((v << 4) | (v >> 4));
  // 2 * key is computed in int and cut to 8 bits by the cast, e.g. key 35h subtracts 6Ah.
  if (flags & 0x10) v = static_cast<uint8_t>(v - 2 * key);
  if (flags & 0x08) v = static_cast<uint8_t>(v - key);
  if (flags & 0x04) v = rotate_right(v, 2);
  if (flags & 0x02) v = rotate_right(v, 1);
  if (flags & 0x01) v = static_cast<uint8_t>(v ^ key);
  return v;
}

inline uint8_t scramble_byte(uint8_t v, uint8_t flags, uint8_t key) {
  if (flags & 0x01) v = static_cast<uint8_t>(v ^ key);
  if (flags & 0x02) v = rotate_left(v, 1);
  if (flags & 0x04) v = rotate_left(v, 2);
  if (flags & 0x08) v = static_cast<uint8_t>(v + key);
  if (flags & 0x10) v = static_cast<uint8_t>(v + 2 * key);
  if (flags & 0x20) v = static_cast<uint8_t>((v << 4) | (v >> 4));
  if (flags & 0x40) v = static_cast<uint8_t>(~v);
  if (flags & 0x80) v = static_cast<uint8_t>(-v);
  return v;
}

}  // namespace

// With count 0 the state comes back unchanged.
CipherState descramble_continue(CipherState state, uint8_t* data, uint16_t count) {
  const uint8_t key = static_cast<uint8_t>(state >> 8);
  uint8_t flags = static_cast<uint8_t>(state);
  while (count--) {
    // The stored value must be kept before the overwrite, because the next byte's flags are the
    // stored byte, not the plain one.
    const uint8_t stored = *data;
    *data++ = descramble_byte(stored, flags, key);
    flags = stored;
  }
  return static_cast<CipherState>((key << 8) | flags);
}

CipherState descramble(CipherState state, uint8_t* data, uint16_t count) {
  // Only the starting state is tested; a run whose state reaches 0 midway goes on, and flag byte
  // 00h then applies no step.
  if (state == 0) return 0;
  return descramble_continue(state, data, count);
}

CipherState scramble_continue(CipherState state, uint8_t* data, uint16_t count) {
  const uint8_t key = static_cast<uint8_t>(state >> 8);
  uint8_t flags = static_cast<uint8_t>(state);
  while (count--) {
    // Here the flag byte for the next byte is the output of this one, matching what
    // descramble_continue reads back.
    const uint8_t stored = scramble_byte(*data, flags, key);
    *data++ = stored;
    flags = stored;
  }
  return static_cast<CipherState>((key << 8) | flags);
}

PasswordValues password_values(Crc16Table& crc_table, const uint8_t* chars, uint16_t count) {
  PasswordValues values;
  values.crc = crc16(crc_table, chars, count);
  uint16_t check = 0;
  // First to last, shift left and XOR; bits above 16 are dropped, e.g. "AB" gives (41h << 1) ^ 42h
  // = C0h.
  for (uint16_t i = 0; i < count; ++i) check = static_cast<uint16_t>((check << 1) ^ chars[i]);
  values.check = check;
  uint16_t key = 0;
  // Last to first, complement before the shift; from 0 a single "A" gives FFFEh ^ 41h = FFBFh.
  for (uint16_t i = count; i-- > 0;) key = static_cast<uint16_t>((static_cast<uint16_t>(~key) << 1) ^ chars[i]);
  values.key = key;
  return values;
}

}  // namespace sfx

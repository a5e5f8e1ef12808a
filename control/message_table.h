// The stored form of the messages. Each message is compacted (runs of one
// character as "`", a count digit and the character) and then scrambled with a
// chained XOR: stored(k) = plain(k) XOR stored(k-1), stored(0) being the seed.
// The encoding runs at compile time, so the program carries no plain text.
#pragma once
#include <stdint.h>

#include "control/message_ids.h"
#include "control/message_texts.h"

namespace sfx {

inline constexpr uint8_t MESSAGE_SEED = 0x6B;
inline constexpr char RUN_MARK = '`';
inline constexpr uint8_t MAX_RUN = 9;
inline constexpr uint8_t MIN_COMPACTED_RUN = 4;  // shorter runs cost no more as they stand

// Compacts `text` into `out` (when not null) and returns the number of plain
// characters, the closing NUL included. A grave accent in the text becomes a
// run of one; line feeds are never put into runs, since a run of them would
// lose the carriage returns.
constexpr uint16_t compact_message(const char* text, char* out) {
  uint16_t n = 0;
  auto put = [&](char c) {
    if (out) out[n] = c;
    ++n;
  };
  for (const char* p = text; *p;) {
    const char c = *p;
    uint8_t run = 1;
    while (run < MAX_RUN && p[run] == c) ++run;
    if (c == RUN_MARK || (c != '\n' && run >= MIN_COMPACTED_RUN)) {
      if (c == RUN_MARK) run = 1;
      put(RUN_MARK);
      put(static_cast<char>('0' + run));
      put(c);
      p += run;
    } else {
      put(c);
      ++p;
    }
  }
  put('\0');
  return n;
}

// Scrambles `count` plain characters in place.
constexpr void scramble_message(char* text, uint16_t count, uint8_t seed) {
  uint8_t state = seed;
  for (uint16_t i = 0; i < count; ++i) {
    state = static_cast<uint8_t>(static_cast<uint8_t>(text[i]) ^ state);
    text[i] = static_cast<char>(state);
  }
}

// Characters that a message puts into the line buffer: carriage returns added,
// the closing NUL included.
constexpr uint16_t expanded_message_length(const char* text) {
  uint16_t n = 1;
  for (const char* p = text; *p; ++p) n = static_cast<uint16_t>(n + (*p == '\n' ? 2 : 1));
  return n;
}

constexpr uint16_t stored_message_bytes() {
  uint16_t total = 0;
  for (const char* text : MESSAGE_TEXTS) total = static_cast<uint16_t>(total + compact_message(text, nullptr));
  return total;
}

struct MessageTable {
  uint16_t offset[MESSAGE_COUNT];
  uint8_t bytes[stored_message_bytes()];
};

extern const MessageTable message_table;

// Decodes one stored message into `out`, which must hold what the message
// expands to. Output ends at the first NUL, which is stored too.
void expand_message(const uint8_t* stored, uint8_t seed, char* out);

}  // namespace sfx

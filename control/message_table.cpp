/*
 * Builds the stored message table at compile time and decodes one message at run time. Each text
 * is compacted, scrambled and appended to one byte array, and its start offset is recorded;
 * expand_message undoes both steps. The static_assert stops the build if any message could expand
 * past the line buffer.
 */
#include "control/message_table.h"

#include "control/program_state.h"

namespace sfx {
namespace {

constexpr MessageTable build_message_table() {
  MessageTable table{};
  uint16_t at = 0;
  for (uint8_t id = 0; id < MESSAGE_COUNT; ++id) {
    char plain[LINE_BUFFER_BYTES * 2] = {};
    const uint16_t n = compact_message(MESSAGE_TEXTS[id], plain);
    scramble_message(plain, n, MESSAGE_SEED);
    table.offset[id] = at;
    for (uint16_t i = 0; i < n; ++i) table.bytes[at++] = static_cast<uint8_t>(plain[i]);
  }
  return table;
}

constexpr bool every_message_fits_line_buffer() {
  for (const char* text : MESSAGE_TEXTS)
    if (expanded_message_length(text) > LINE_BUFFER_BYTES) return false;
  return true;
}
static_assert(every_message_fits_line_buffer(), "a message is longer than the line buffer");

}  // namespace

constinit const MessageTable message_table = build_message_table();

void expand_message(const uint8_t* stored, uint8_t seed, char* out) {
  uint8_t state = seed;
  auto next = [&]() {
    const char c = static_cast<char>(*stored ^ state);
    // The chain runs on stored bytes, not on decoded ones, as in scramble_message.
    state = *stored++;
    return c;
  };
  for (;;) {
    char c = next();
    if (c == '\n') {
      *out++ = '\r';
      *out++ = c;
    } else if (c == RUN_MARK) {
      uint8_t count = static_cast<uint8_t>(next() - '0');
      c = next();
      while (count--) *out++ = c;
    } else {
      *out++ = c;
    }
    // A run of NULs ends the message too, once the run has been written.
    if (c == '\0') return;
  }
}

}  // namespace sfx

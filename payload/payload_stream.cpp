#include "payload/payload_stream.h"

#include "common/bytes.h"

namespace sfx {
namespace {

bool stream_refill(PayloadStream& s, ByteSource& source, CipherState& cipher) {
  if (s.chunk_left == 0) {
    s.chunk_left = s.chunk_size;
    s.chunk_plain = cipher == 0;
  }
  const uint16_t want = s.chunk_left < s.capacity ? s.chunk_left : s.capacity;
  const int32_t got = source.read(s.buffer, want);
  if (got <= 0) return false;
  const uint16_t count = static_cast<uint16_t>(got);
  // A short read means the end of the file; the chunk ends there.
  s.chunk_left = count < want ? 0 : static_cast<uint16_t>(s.chunk_left - count);
  s.bytes_left = count;
  s.read_pos = 0;
  // Within a chunk the state may pass through 0 and descrambling goes on;
  // only a chunk that starts at 0 is left as it is.
  if (!s.chunk_plain) cipher = descramble_continue(cipher, s.buffer, count);
  return true;
}

}  // namespace

Fault stream_read(PayloadStream& s, ByteSource& source, CipherState& cipher, uint8_t* dst, uint16_t count) {
  while (count != 0) {
    if (s.bytes_left == 0 && !stream_refill(s, source, cipher)) return Fault::data_cut;
    const uint16_t n = count < s.bytes_left ? count : s.bytes_left;
    copy_bytes(dst, s.buffer + s.read_pos, n);
    dst += n;
    s.read_pos = static_cast<uint16_t>(s.read_pos + n);
    s.bytes_left = static_cast<uint16_t>(s.bytes_left - n);
    count = static_cast<uint16_t>(count - n);
  }
  return Fault::none;
}

void stream_mark(PayloadStream& s, ByteSource& source, CipherState cipher) {
  s.mark_cipher = cipher;
  s.mark_position = source.seek(SOURCE_FROM_CURRENT, 0);
}

void stream_rewind(PayloadStream& s, ByteSource& source, CipherState& cipher) {
  cipher = s.mark_cipher;
  source.seek(SOURCE_FROM_START, s.mark_position);
  s.bytes_left = 0;
  s.chunk_left = 0;
}

}  // namespace sfx

#include "decode/lz_decoder.h"

#include "common/bytes.h"

namespace sfx {
namespace {

// Hands out the block's bits, most significant first. Bytes are fetched ahead
// into a 32-bit buffer; past the end of the block zeros are fed in instead of
// reading memory, and the count of bits consumed tells afterwards whether the
// track needed more bits than the block holds.
class BitReader {
 public:
  BitReader(const uint8_t* block, uint16_t length)
      : block_(block), length_(length), padded_bits_((static_cast<uint32_t>(length) + (length & 1)) * 8) {}

  uint16_t bit() {
    if (count_ == 0) refill();
    const uint16_t b = static_cast<uint16_t>(bits_ >> 31);
    bits_ <<= 1;
    --count_;
    return b;
  }

  uint16_t bits(uint8_t n) {  // n from 1 to 16
    if (count_ < n) refill();
    const uint16_t v = static_cast<uint16_t>(bits_ >> (32 - n));
    bits_ <<= n;
    count_ = static_cast<uint8_t>(count_ - n);
    return v;
  }

  bool overran() const { return static_cast<uint32_t>(fetched_) * 8 - count_ > padded_bits_; }

 private:
  void refill() {
    while (count_ <= 24) {
      const uint8_t byte = fetched_ < length_ ? block_[fetched_] : 0;
      if (fetched_ < 0xFFFF) ++fetched_;
      bits_ |= static_cast<uint32_t>(byte) << (24 - count_);
      count_ = static_cast<uint8_t>(count_ + 8);
    }
  }

  const uint8_t* block_;
  uint16_t length_;
  uint32_t padded_bits_;
  uint32_t bits_ = 0;
  uint8_t count_ = 0;
  uint16_t fetched_ = 0;
};

uint16_t decode_symbol(HuffmanTree& tree, BitReader& in) {
  uint16_t k = tree.node_child[ROOT_NODE];
  while (k < NODE_COUNT) k = tree.node_child[k + in.bit()];
  const uint16_t symbol = static_cast<uint16_t>(k - NODE_COUNT);
  tree_update(tree, symbol);
  return symbol;
}

uint16_t decode_position(const PositionTables& positions, BitReader& in) {
  const uint8_t first8 = static_cast<uint8_t>(in.bits(8));
  const uint8_t extra = positions.extra_bits(first8);
  const uint16_t low = static_cast<uint16_t>(((first8 << extra) | in.bits(extra)) & 0x3F);
  return static_cast<uint16_t>((positions.upper_bits(first8) << 6) | low);
}

}  // namespace

void reset_decoder(DecoderState& d) {
  fill_bytes(reinterpret_cast<uint8_t*>(&d), 0, sizeof d);
  expand_position_tables(d.positions);
}

int16_t decode_track(DecoderState& d, const uint8_t* block, uint16_t block_length, uint8_t* track,
                     uint16_t track_bytes) {
  if (track_bytes == 0 || block_length == 0) return -1;
  BitReader in(block, block_length);
  tree_init(d.tree);
  fill_bytes(d.window, 0, WINDOW_START);
  uint16_t pos = WINDOW_START;
  uint8_t* const window = d.window;
  uint16_t remaining = track_bytes;
  do {
    const uint16_t symbol = decode_symbol(d.tree, in);
    if (symbol < FIRST_MATCH_SYMBOL) {
      window[pos] = static_cast<uint8_t>(symbol);
      pos = (pos + 1) & (WINDOW_SIZE - 1);
      *track++ = static_cast<uint8_t>(symbol);
      --remaining;
    } else {
      uint16_t length = match_length(symbol);
      if (length > remaining) length = remaining;
      uint16_t source = (pos - decode_position(d.positions, in) - 1) & (WINDOW_SIZE - 1);
      remaining = static_cast<uint16_t>(remaining - length);
      while (length--) {
        const uint8_t b = window[source];
        window[pos] = b;
        *track++ = b;
        source = (source + 1) & (WINDOW_SIZE - 1);
        pos = (pos + 1) & (WINDOW_SIZE - 1);
      }
    }
  } while (remaining != 0);
  d.window_pos = pos;
  return in.overran() ? -1 : 0;
}

}  // namespace sfx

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

  uint16_t bits(uint8_t n) {  // n from 1 to 16
    if (count_ < n) refill();
    const uint16_t v = static_cast<uint16_t>(bits_ >> (32 - n));
    bits_ <<= n;
    count_ = static_cast<uint8_t>(count_ - n);
    return v;
  }

  // Walks the code tree from the root to a leaf. The tree's depth stays
  // below 24 (a Huffman tree of total weight under 2^15), so one refill
  // serves the whole walk.
  uint16_t leaf(const uint16_t* child) {
    if (count_ < 24) refill();
    // A marker bit just below the valid bits tells afterwards how many the
    // walk used, without counting them one by one.
    uint32_t bits = bits_ | (0x80000000u >> count_);
    uint16_t k = child[ROOT_NODE];
    while (k < NODE_COUNT) {
      k = child[k + (bits >> 31)];
      bits <<= 1;
    }
    if (bits == 0) {  // the walk ran past the marker: more bits than a tree can be deep
      count_ = 0;
      fetched_ = 0xFFFF;
      bits_ = 0;
      return k;
    }
    count_ = static_cast<uint8_t>(31 - __builtin_ctz(bits));
    bits_ = bits & (bits - 1);
    return k;
  }

  bool overran() const { return static_cast<uint32_t>(fetched_) * 8 - count_ > padded_bits_; }

 private:
  // Leaves 24 to 31 bits, so that the walk's marker bit always has a place.
  void refill() {
    if (count_ <= 15 && length_ - fetched_ >= 2) {  // the usual case, a word at once
      bits_ |= static_cast<uint32_t>(block_[fetched_] << 8 | block_[fetched_ + 1]) << (16 - count_);
      fetched_ = static_cast<uint16_t>(fetched_ + 2);
      count_ = static_cast<uint8_t>(count_ + 16);
    }
    while (count_ <= 23) {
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
  const uint16_t symbol = static_cast<uint16_t>(in.leaf(tree.node_child) - NODE_COUNT);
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
  uint16_t produced = 0;
  do {
    const uint16_t symbol = decode_symbol(d.tree, in);
    if (symbol < FIRST_MATCH_SYMBOL) {
      track[produced++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint16_t length = match_length(symbol);
    if (length > track_bytes - produced) length = static_cast<uint16_t>(track_bytes - produced);
    const uint16_t distance = static_cast<uint16_t>(decode_position(d.positions, in) + 1);
    uint8_t* out = track + produced;
    produced = static_cast<uint16_t>(produced + length);
    if (distance <= out - track) {
      const uint8_t* from = out - distance;
      // Eight bytes at a time where the source lies at least that far back and
      // the track has room for the last piece's overshoot (bytes past the
      // match are written again before anything reads them); otherwise byte
      // by byte, so that an overlapping source repeats what it copies.
      if (distance >= 8 && track_bytes - produced >= 8) {
        for (uint16_t n = 0; n < length; n = static_cast<uint16_t>(n + 8)) __builtin_memcpy(out + n, from + n, 8);
      } else {
        while (length--) *out++ = *from++;
      }
      continue;
    }
    // The source starts before the track: in the window as the track found
    // it, the carried bytes lie farthest back, then the zero area.
    for (uint16_t back = static_cast<uint16_t>(distance - (out - track)); length; --length, --back) {
      if (back == 0) {
        const uint8_t* from = out - distance;
        while (length--) *out++ = *from++;
        break;
      }
      const uint16_t oldest = static_cast<uint16_t>(WINDOW_SIZE - back);  // 0 is the oldest window byte
      *out++ = oldest < MAX_MATCH ? d.carried[oldest] : 0;
    }
  } while (produced < track_bytes);
  // What the window holds at WINDOW_START + j: the last track byte i with
  // i = j modulo the window size.
  for (uint16_t j = 0; j < MAX_MATCH && j < track_bytes; ++j)
    d.carried[j] = track[j + (track_bytes - 1 - j) / WINDOW_SIZE * WINDOW_SIZE];
  return in.overran() ? -1 : 0;
}

}  // namespace sfx

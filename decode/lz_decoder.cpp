#include "decode/lz_decoder.h"

#include "common/bytes.h"

namespace sfx {
namespace {

// Hands out the block's bits, most significant first, from a 32-bit buffer.
// A marker bit sits just below the valid bits, so the buffer tells by itself
// how many it holds: whenever fewer than 16 are left (the marker is in the
// upper half), a 16-bit word tops it up. Past the end of the block zeros are
// fed in instead of reading memory, and the count of bits consumed tells
// afterwards whether the track needed more bits than the block holds.
class BitReader {
 public:
  BitReader(const uint8_t* block, uint16_t length)
      : block_(block), next_(block), whole_words_end_(block + (length & ~1u)), length_(length) {}

  // Leaves 16 to 31 bits: enough for a position code.
  void top_up() {
    if ((bits_ & 0xFFFF) == 0) add_word();
  }

  // The next 32 bits, of which the valid ones (at least 16 after top_up)
  // are the upper ones.
  uint32_t peek() const { return bits_; }

  void skip(unsigned n) { bits_ <<= n; }

  // Walks the code tree from the root to a leaf. A walk that runs past the
  // valid bits shifts the marker out; a code that long, which only a deep
  // tree has, is walked again bit by bit.
  size_t leaf(const HuffmanTree& tree) {
    top_up();
    uint32_t bits = bits_;
    size_t k = ROOT_FIRST_CHILD;
    do {
      // The bit shifted out is the carry of bits + bits: one add with carry
      // where a shift and an add would do.
      uint32_t rest;
      const bool bit = __builtin_add_overflow(bits, bits, &rest);
      bits = rest;
      k = tree.node_child[k + bit];
    } while (k < NODE_COUNT);
    if (bits == 0) return deep_leaf(tree);
    bits_ = bits;
    return k;
  }

  bool overran() const {
    const uint32_t padded_bytes = static_cast<uint32_t>(length_) + (length_ & 1);
    const uint32_t fetched_bytes = static_cast<uint32_t>(next_ - block_) + 2 * words_past_end_;
    return fetched_bytes * 8 - valid_bits() > padded_bytes * 8;
  }

 private:
  unsigned valid_bits() const { return 31 - static_cast<unsigned>(__builtin_ctz(bits_)); }

  void add_word() {  // with at most 15 bits in the buffer
    uint32_t word;
    if (next_ != whole_words_end_) {
      word = static_cast<uint32_t>(next_[0]) << 8 | next_[1];
      next_ += 2;
    } else {
      // The odd last byte with a zero behind it, then zeros.
      word = words_past_end_ == 0 && (length_ & 1) ? static_cast<uint32_t>(*next_) << 8 : 0;
      ++words_past_end_;
    }
    // The word goes where the marker is, the marker 16 bits further down.
    const unsigned marker = static_cast<unsigned>(__builtin_ctz(bits_));
    bits_ = (bits_ & (bits_ - 1)) | (word << 1 | 1) << (marker - 16);
  }

  size_t deep_leaf(const HuffmanTree& tree) {
    size_t k = tree.node_child[ROOT_NODE];
    do {
      if (bits_ == 0x80000000u) add_word();
      k = tree.node_child[k + (bits_ >> 31)];
      bits_ <<= 1;
    } while (k < NODE_COUNT);
    return k;
  }

  const uint8_t* const block_;
  const uint8_t* next_;
  const uint8_t* const whole_words_end_;
  const uint16_t length_;
  uint32_t words_past_end_ = 0;
  uint32_t bits_ = 0x80000000u;  // no valid bits yet
};

// A position code is 9 to 14 bits: its first eight tell how many follow.
size_t decode_position(const PositionCode* positions, BitReader& in) {
  in.top_up();
  const uint32_t bits = in.peek();
  const PositionCode& code = positions[bits >> 24];
  in.skip(code.code_bits);
  return code.upper | ((bits >> code.low_shift) & 0x3F);
}

// The root gains one with every symbol and every symbol makes at least one
// byte, so a track of FREQ_LIMIT - SYMBOL_COUNT bytes or fewer never fills the
// root: its symbols skip the test for a rebuild. Longer tracks than any
// diskette format has call the full update instead of copying it in.
template <bool root_may_be_full>
inline void update(HuffmanTree& t, size_t entry) {
  if constexpr (root_may_be_full) {
    tree_update_leaf_call(t, entry);
  } else {
    tree_update_leaf<false>(t, entry);
  }
}

// The symbols of one track, from a fresh tree, until `track_bytes` bytes are
// in `track`.
template <bool root_may_be_full>
void decode_symbols(DecoderState& d, BitReader& in, uint8_t* const track, size_t track_bytes) {
  uint8_t* out = track;
  size_t remaining = track_bytes;
  do {
    const size_t entry = in.leaf(d.tree);
    update<root_may_be_full>(d.tree, entry);
    if (entry < leaf_entry(FIRST_MATCH_SYMBOL)) {
      *out++ = static_cast<uint8_t>(entry >> 1);  // LEAF_BASE / 2 is a multiple of 256
      --remaining;
      continue;
    }
    size_t length = match_length(symbol_of_leaf(entry));
    if (length > remaining) length = remaining;
    remaining -= length;
    const size_t distance = decode_position(d.positions, in) + 1;
    if (distance <= static_cast<size_t>(out - track)) {
      const uint8_t* from = out - distance;
      // Eight bytes at a time where the source lies at least that far back and
      // the track has room for the last piece's overshoot (bytes past the
      // match are written again before anything reads them); otherwise byte
      // by byte, so that an overlapping source repeats what it copies.
      if (distance >= 8 && remaining >= 8) {
        for (size_t n = 0; n < length; n += 8) __builtin_memcpy(out + n, from + n, 8);
        out += length;
      } else {
        do *out++ = *from++;
        while (--length);
      }
      continue;
    }
    // The source starts before the track: in the window as the track found
    // it, the carried bytes lie farthest back, then the zero area.
    for (size_t back = distance - static_cast<size_t>(out - track); length; --length, --back) {
      if (back == 0) {
        const uint8_t* from = out - distance;
        while (length--) *out++ = *from++;
        break;
      }
      const size_t oldest = WINDOW_SIZE - back;  // 0 is the oldest window byte
      *out++ = oldest < MAX_MATCH ? d.carried[oldest] : 0;
    }
  } while (remaining != 0);
}

}  // namespace

void reset_decoder(DecoderState& d) {
  fill_bytes(reinterpret_cast<uint8_t*>(&d), 0, sizeof d);
  tree_init(d.fresh_tree);
  PositionTables tables;
  expand_position_tables(tables);
  for (unsigned first8 = 0; first8 < 256; ++first8) {
    const uint8_t extra = tables.extra_bits(static_cast<uint8_t>(first8));
    d.positions[first8] = {static_cast<uint16_t>(tables.upper_bits(static_cast<uint8_t>(first8)) << 6),
                           static_cast<uint8_t>(24 - extra), static_cast<uint8_t>(8 + extra)};
  }
}

Fault decode_track(DecoderState& d, const uint8_t* block, uint16_t block_length, uint8_t* track,
                     uint16_t track_bytes) {
  if (track_bytes == 0 || block_length == 0) return Fault::track_undecodable;
  BitReader in(block, block_length);
  d.tree = d.fresh_tree;
  if (track_bytes <= FREQ_LIMIT - SYMBOL_COUNT) {
    decode_symbols<false>(d, in, track, track_bytes);
  } else {
    decode_symbols<true>(d, in, track, track_bytes);
  }
  for (size_t j = 0; j < MAX_MATCH && j < track_bytes; ++j) d.carried[j] = track[carried_track_index(track_bytes, j)];
  return in.overran() ? Fault::track_undecodable : Fault::none;
}

}  // namespace sfx

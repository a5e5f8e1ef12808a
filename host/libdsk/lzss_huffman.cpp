#include "host/libdsk/lzss_huffman.h"

#include <algorithm>
#include <array>

namespace sfx {

AdaptiveHuffmanTree::AdaptiveHuffmanTree() {
  for (unsigned i = 0; i < LZSS_SYMBOLS; ++i) {
    count_[i] = 1;
    child_[i] = static_cast<uint16_t>(i + NODES);
    parent_[i + NODES] = static_cast<uint16_t>(i);
  }
  for (unsigned i = 0, j = LZSS_SYMBOLS; j <= ROOT; i += 2, ++j) {
    count_[j] = static_cast<uint16_t>(count_[i] + count_[i + 1]);
    child_[j] = static_cast<uint16_t>(i);
    parent_[i] = parent_[i + 1] = static_cast<uint16_t>(j);
  }
  count_[NODES] = 0xFFFF;  // stops the search for a place to move a node to
  parent_[ROOT] = 0;
}

// Halves every leaf's count and builds the inner nodes again, each inserted
// where its count keeps the positions in ascending order.
void AdaptiveHuffmanTree::rebuild() {
  unsigned leaves = 0;
  for (unsigned i = 0; i < NODES; ++i) {
    if (child_[i] >= NODES) {
      count_[leaves] = static_cast<uint16_t>((count_[i] + 1) / 2);
      child_[leaves] = child_[i];
      ++leaves;
    }
  }
  for (unsigned i = 0, j = LZSS_SYMBOLS; j < NODES; i += 2, ++j) {
    const uint16_t sum = static_cast<uint16_t>(count_[i] + count_[i + 1]);
    unsigned at = j;
    while (sum < count_[at - 1]) --at;
    std::copy_backward(count_ + at, count_ + j, count_ + j + 1);
    std::copy_backward(child_ + at, child_ + j, child_ + j + 1);
    count_[at] = sum;
    child_[at] = static_cast<uint16_t>(i);
  }
  for (unsigned i = 0; i < NODES; ++i) {
    const unsigned c = child_[i];
    parent_[c] = static_cast<uint16_t>(i);
    if (c < NODES) parent_[c + 1] = static_cast<uint16_t>(i);
  }
}

void AdaptiveHuffmanTree::count(unsigned symbol) {
  if (count_[ROOT] == MAX_COUNT) rebuild();
  unsigned c = parent_[symbol + NODES];
  do {
    const uint16_t k = ++count_[c];
    // A node whose count passes its right neighbour's changes place with
    // the last node of a lower count, keeping the positions ordered.
    if (k > count_[c + 1]) {
      unsigned l = c + 1;
      while (k > count_[l + 1]) ++l;
      count_[c] = count_[l];
      count_[l] = k;
      const unsigned i = child_[c];
      parent_[i] = static_cast<uint16_t>(l);
      if (i < NODES) parent_[i + 1] = static_cast<uint16_t>(l);
      const unsigned j = child_[l];
      child_[l] = static_cast<uint16_t>(i);
      parent_[j] = static_cast<uint16_t>(c);
      if (j < NODES) parent_[j + 1] = static_cast<uint16_t>(c);
      child_[c] = static_cast<uint16_t>(j);
      c = l;
    }
    c = parent_[c];
  } while (c != 0);
}

std::vector<uint8_t> AdaptiveHuffmanTree::code_of(unsigned symbol) const {
  std::vector<uint8_t> bits;
  for (unsigned at = parent_[symbol + NODES]; at != ROOT; at = parent_[at]) bits.push_back(at & 1);
  std::reverse(bits.begin(), bits.end());
  return bits;
}

namespace {

// How many codes of each length (3 to 8 bits) the distance code has; the
// codes are assigned in ascending order, shortest first.
constexpr std::array<uint8_t, 6> DISTANCE_CODES_OF_LENGTH = {1, 3, 8, 12, 24, 16};
constexpr unsigned SHORTEST_DISTANCE_CODE = 3;

std::array<DistanceCode, 64> make_distance_codes() {
  std::array<DistanceCode, 64> codes{};
  unsigned next = 0;  // the next code, left-aligned in a byte
  unsigned upper = 0;
  for (unsigned n = 0; n < DISTANCE_CODES_OF_LENGTH.size(); ++n) {
    const unsigned length = SHORTEST_DISTANCE_CODE + n;
    for (unsigned k = 0; k < DISTANCE_CODES_OF_LENGTH[n]; ++k) {
      codes[upper++] = {static_cast<uint8_t>(next), static_cast<uint8_t>(length)};
      next += 0x100u >> length;
    }
  }
  return codes;
}

const std::array<DistanceCode, 64> distance_codes = make_distance_codes();

// For each first byte of a distance, the code it starts with.
std::array<uint8_t, 256> make_distance_of_first_byte() {
  std::array<uint8_t, 256> table{};
  for (unsigned upper = 0; upper < 64; ++upper) {
    const DistanceCode c = distance_codes[upper];
    for (unsigned b = 0; b < (0x100u >> c.length); ++b) table[c.bits + b] = static_cast<uint8_t>(upper);
  }
  return table;
}

const std::array<uint8_t, 256> distance_of_first_byte = make_distance_of_first_byte();

class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // The next bit, or -1 past the end.
  int bit() {
    if (at_ >= bytes_.size() * 8) return -1;
    const int b = (bytes_[at_ / 8] >> (7 - at_ % 8)) & 1;
    ++at_;
    return b;
  }
  // The next `n` bits, or -1 when fewer are left.
  int bits(unsigned n) {
    int value = 0;
    for (unsigned i = 0; i < n; ++i) {
      const int b = bit();
      if (b < 0) return -1;
      value = value << 1 | b;
    }
    return value;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

}  // namespace

DistanceCode distance_code(unsigned upper_six_bits) { return distance_codes[upper_six_bits & 63]; }

Result<std::vector<uint8_t>> expand_lzss_huffman(std::span<const uint8_t> input, size_t max_output) {
  AdaptiveHuffmanTree tree;
  std::array<uint8_t, LZSS_WINDOW> window{};
  std::fill(window.begin(), window.end() - LZSS_LONGEST_MATCH, ' ');
  size_t r = LZSS_WINDOW - LZSS_LONGEST_MATCH;
  std::vector<uint8_t> out;
  BitReader in(input);
  auto put = [&](uint8_t byte) {
    out.push_back(byte);
    window[r] = byte;
    r = (r + 1) % LZSS_WINDOW;
  };
  // The stream has no length of its own: it ends where a symbol runs out of
  // bits, the padding of the last byte included.
  for (;;) {
    unsigned node = tree.child(AdaptiveHuffmanTree::ROOT);
    while (node < AdaptiveHuffmanTree::NODES) {
      const int b = in.bit();
      if (b < 0) return out;
      node = tree.child(node + static_cast<unsigned>(b));
    }
    const unsigned symbol = node - AdaptiveHuffmanTree::NODES;
    tree.count(symbol);
    if (symbol < 256) {
      if (out.size() >= max_output) return Error{"it expands to more than " + std::to_string(max_output) + " bytes"};
      put(static_cast<uint8_t>(symbol));
      continue;
    }
    const int first = in.bits(8);
    if (first < 0) return out;
    const unsigned upper = distance_of_first_byte[static_cast<unsigned>(first)];
    const int rest = in.bits(distance_codes[upper].length - 2u);
    if (rest < 0) return out;
    const unsigned lower = (static_cast<unsigned>(first) << (distance_codes[upper].length - 2u) | static_cast<unsigned>(rest)) & 63;
    const size_t distance = upper << 6 | lower;
    const size_t length = symbol - 256 + LZSS_SHORTEST_MATCH;
    if (out.size() + length > max_output)
      return Error{"it expands to more than " + std::to_string(max_output) + " bytes"};
    const size_t from = (r + LZSS_WINDOW - distance - 1) % LZSS_WINDOW;
    for (size_t k = 0; k < length; ++k) put(window[(from + k) % LZSS_WINDOW]);
  }
}

}  // namespace sfx

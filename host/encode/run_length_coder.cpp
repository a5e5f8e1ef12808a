#include "host/encode/run_length_coder.h"

#include <algorithm>
#include <limits>

#include "common/bytes.h"

namespace sfx {
namespace {

constexpr size_t FILL_ITEM_BYTES = 3;
constexpr size_t LITERAL_ITEM_HEAD = 2;
constexpr size_t MAX_ITEM_COUNT = 32767;  // literal counts are positive 16-bit values

enum class Item : uint8_t { literal, fill };

}  // namespace

std::vector<uint8_t> encode_run_length_block(std::span<const uint8_t> track) {
  const size_t n = track.size();
  constexpr size_t NONE = std::numeric_limits<size_t>::max();
  // best[j]: fewest bytes for the first j track bytes; from[j], kind[j]: the last item.
  std::vector<size_t> best(n + 1, NONE), from(n + 1, 0);
  std::vector<Item> kind(n + 1, Item::literal);
  best[0] = 0;
  size_t literal_start = 0;  // the i < j minimising best[i] - i, for a literal item i..j
  size_t fill_start = 0;     // the i in the run of equal bytes ending at j minimising best[i], for a fill item i..j
  for (size_t j = 1; j <= n; ++j) {
    const size_t i = j - 1;  // track[i] is the byte that item ends with
    if (i > 0 && best[i] + literal_start < best[literal_start] + i) literal_start = i;  // best[i] - i is smaller
    if (j - literal_start > MAX_ITEM_COUNT) literal_start = j - MAX_ITEM_COUNT;  // never met on real tracks
    if (i == 0 || track[i] != track[i - 1]) {
      fill_start = i;
    } else if (best[i] < best[fill_start]) {
      fill_start = i;
    }
    best[j] = best[literal_start] + LITERAL_ITEM_HEAD + (j - literal_start);
    from[j] = literal_start;
    kind[j] = Item::literal;
    if (best[fill_start] + FILL_ITEM_BYTES < best[j] && j - fill_start <= MAX_ITEM_COUNT) {
      best[j] = best[fill_start] + FILL_ITEM_BYTES;
      from[j] = fill_start;
      kind[j] = Item::fill;
    }
  }
  std::vector<size_t> cuts;
  for (size_t j = n; j > 0; j = from[j]) cuts.push_back(j);
  std::vector<uint8_t> block;
  block.reserve(best[n]);
  size_t start = 0;
  for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
    const size_t end = *it;
    const size_t count = end - start;
    uint8_t head[2];
    if (kind[end] == Item::fill) {
      store_le16(head, static_cast<uint16_t>(-static_cast<int32_t>(count)));
      block.insert(block.end(), head, head + 2);
      block.push_back(track[start]);
    } else {
      store_le16(head, static_cast<uint16_t>(count));
      block.insert(block.end(), head, head + 2);
      block.insert(block.end(), track.begin() + static_cast<std::ptrdiff_t>(start), track.begin() + static_cast<std::ptrdiff_t>(end));
    }
    start = end;
  }
  return block;
}

}  // namespace sfx

#include "host/encode/lz_encoder.h"

#include <algorithm>

#include "host/encode/lz_symbol_coder.h"

namespace sfx {
namespace {

// The decoder's view of a track: the window as it stands when the track
// starts, laid out so that index i + WINDOW_SIZE is track byte i and a match
// at distance d copies from index i + WINDOW_SIZE - d. The carried bytes sit
// farthest back, then the zero area.
std::vector<uint8_t> window_then_track(std::span<const uint8_t> track, const LzCarry& carry) {
  std::vector<uint8_t> v(WINDOW_SIZE + track.size(), 0);
  std::copy(carry.begin(), carry.end(), v.begin());
  std::copy(track.begin(), track.end(), v.begin() + WINDOW_SIZE);
  return v;
}

}  // namespace

LzCarry carry_after_track(const LzCarry& before, std::span<const uint8_t> track) {
  LzCarry after = before;
  for (size_t j = 0; j < MAX_MATCH; ++j) {
    if (track.size() <= j) break;
    after[j] = track[j + (track.size() - 1 - j) / WINDOW_SIZE * WINDOW_SIZE];
  }
  return after;
}

std::vector<uint8_t> encode_lz_track(std::span<const uint8_t> track, const LzCarry& carry) {
  const std::vector<uint8_t> v = window_then_track(track, carry);
  constexpr size_t HASH_SIZE = 1 << 14;
  std::vector<int32_t> head(HASH_SIZE, -1), prev(v.size(), -1);
  auto hash = [&](size_t i) { return ((v[i] << 6) ^ (v[i + 1] << 3) ^ v[i + 2]) & (HASH_SIZE - 1); };
  auto insert = [&](size_t i) {
    if (i + 2 >= v.size()) return;
    const size_t h = hash(i);
    prev[i] = head[h];
    head[h] = static_cast<int32_t>(i);
  };
  for (size_t i = 0; i < WINDOW_SIZE; ++i) insert(i);

  LzSymbolCoder coder;
  size_t i = WINDOW_SIZE;
  while (i < v.size()) {
    size_t best_length = 0, best_distance = 0;
    if (i + MIN_MATCH <= v.size()) {
      const size_t limit = std::min<size_t>(MAX_MATCH, v.size() - i);
      int chain = 256;
      for (int32_t c = head[hash(i)]; c >= 0 && chain-- > 0; c = prev[c]) {
        const size_t distance = i - static_cast<size_t>(c);
        if (distance > WINDOW_SIZE) break;
        size_t n = 0;
        while (n < limit && v[c + n] == v[i + n]) ++n;
        if (n > best_length) {
          best_length = n;
          best_distance = distance;
          if (n == limit) break;
        }
      }
    }
    const size_t step = best_length >= MIN_MATCH ? best_length : 1;
    if (step == 1) coder.put_literal(v[i]);
    else coder.put_match(static_cast<uint16_t>(best_length), static_cast<uint16_t>(best_distance));
    for (size_t k = 0; k < step; ++k) insert(i + k);
    i += step;
  }
  return coder.finish();
}

}  // namespace sfx

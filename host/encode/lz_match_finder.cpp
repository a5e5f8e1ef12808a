#include "host/encode/lz_match_finder.h"

#include <algorithm>

namespace sfx {
namespace {

constexpr int HASH_BITS = 15;
constexpr int32_t NONE = -1;
// How many earlier strings one search may visit. The window is small enough
// for the search to be near-exhaustive on real tracks.
constexpr int SEARCH_DEPTH = 64;

uint32_t hash3(const uint8_t* p) {
  const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  return (v * 2654435761u) >> (32 - HASH_BITS);
}

}  // namespace

// Earlier strings with the same first three bytes form a binary search tree,
// ordered by their bytes and with the newest string at the root (each string
// is inserted by splitting the tree at it). Walking it from the root for the
// new string visits, for every length, the newest (nearest) string that
// shares that many bytes with it: exactly the matches worth keeping. A string
// that shares all MAX_MATCH bytes with the new one takes no further part: the
// new one stands in for it, nearer.
void LzMatchFinder::insert_and_find(size_t p, size_t length_limit, bool record) {
  const uint8_t* const v = history_.data();
  const uint32_t h = hash3(v + p);
  int32_t node = head_[h];
  head_[h] = static_cast<int32_t>(p);
  int32_t* smaller_slot = &smaller_[p];
  int32_t* larger_slot = &larger_[p];
  size_t smaller_length = 0, larger_length = 0;
  size_t best = MIN_MATCH - 1;
  for (int depth = SEARCH_DEPTH;; --depth) {
    if (node == NONE || p - static_cast<size_t>(node) > WINDOW_SIZE || depth == 0) {
      *smaller_slot = *larger_slot = NONE;
      return;
    }
    const size_t n = static_cast<size_t>(node);
    size_t length = std::min(smaller_length, larger_length);
    while (length < length_limit && v[n + length] == v[p + length]) ++length;
    if (length > best) {
      best = length;
      if (record) matches_.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(p - n)});
      if (length == length_limit) {
        *smaller_slot = smaller_[n];
        *larger_slot = larger_[n];
        return;
      }
    }
    if (v[n + length] < v[p + length]) {
      *smaller_slot = node;
      smaller_slot = &larger_[n];
      node = larger_[n];
      smaller_length = length;
    } else {
      *larger_slot = node;
      larger_slot = &smaller_[n];
      node = smaller_[n];
      larger_length = length;
    }
  }
}

void LzMatchFinder::add_short_final_match(size_t p, size_t length) {
  const uint8_t* const v = history_.data();
  for (size_t distance = 1; distance <= WINDOW_SIZE && distance <= p; ++distance) {
    if (std::equal(v + p, v + p + length, v + p - distance)) {
      matches_.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
      return;
    }
  }
}

void LzMatchFinder::find(std::span<const uint8_t> history) {
  history_ = history;
  const size_t size = history.size();
  const size_t track_size = size - WINDOW_SIZE;
  head_.assign(size_t{1} << HASH_BITS, NONE);
  smaller_.resize(size);
  larger_.resize(size);
  first_.resize(track_size + 1);
  matches_.clear();
  matches_.reserve(track_size * 2);

  // The window before the track: the carried bytes, then zeros. Of the zero
  // area only its last MAX_MATCH strings matter; every earlier one starts with
  // the same MAX_MATCH zeros and lies farther back.
  auto insert_range = [&](size_t from, size_t to) {
    for (size_t p = from; p < to && p + MIN_MATCH <= size; ++p)
      insert_and_find(p, std::min<size_t>(MAX_MATCH, size - p), false);
  };
  insert_range(0, MAX_MATCH);
  insert_range(WINDOW_START, WINDOW_SIZE);

  for (size_t i = 0; i < track_size; ++i) {
    const size_t p = WINDOW_SIZE + i;
    first_[i] = static_cast<uint32_t>(matches_.size());
    const size_t left = size - p;
    if (left >= MIN_MATCH) insert_and_find(p, std::min<size_t>(MAX_MATCH, left), true);
    else add_short_final_match(p, left);
  }
  first_[track_size] = static_cast<uint32_t>(matches_.size());
}

}  // namespace sfx

// Finds, for every byte of a track, the matches worth considering: for each
// length the nearest source that gives it (the nearer a source, the fewer bits
// its position takes). Found once per track and shared by every parse tried.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/lz_format.h"

namespace sfx {

struct LzMatch {
  uint16_t length;    // bytes copied, up to MAX_MATCH or what is left of the track
  uint16_t distance;  // 1 (the byte just written) to WINDOW_SIZE
};

class LzMatchFinder {
 public:
  // `history` is the window as it stands when the track starts (WINDOW_SIZE
  // bytes, oldest first) followed by the track. Near the end of the track,
  // lengths are limited to what is left; the last one or two bytes also get a
  // match of that short length when the window holds them, for a final match
  // that the decoder cuts.
  void find(std::span<const uint8_t> history);

  // The matches at track byte i, lengths increasing and distances increasing:
  // each is the nearest source for every length above the previous entry's.
  std::span<const LzMatch> at(size_t i) const {
    return {matches_.data() + first_[i], matches_.data() + first_[i + 1]};
  }
  size_t track_size() const { return first_.empty() ? 0 : first_.size() - 1; }

 private:
  void insert_and_find(size_t p, size_t length_limit, bool record);
  void add_short_final_match(size_t p, size_t length);

  std::span<const uint8_t> history_;
  std::vector<int32_t> head_;        // newest position by hash of its first three bytes
  std::vector<int32_t> smaller_;     // per position: subtree of strings that sort before it
  std::vector<int32_t> larger_;      // per position: subtree of strings that sort after it
  std::vector<uint32_t> first_;      // per track byte: its first entry in matches_
  std::vector<LzMatch> matches_;
};

}  // namespace sfx

/*
 * Checks LzMatchFinder against a brute-force search that tries every distance from 1 to
 * WINDOW_SIZE at each track byte. For each byte the finder must report the same lengths with the
 * same distances. Each history is a window of carried bytes padded with zeros, followed by the
 * track, so a match can reach back into the carried bytes or into the zero padding. The cases are
 * repetitive word text, zero runs inside and at the end of a long track, random carried bytes that
 * reappear in the track, and a short track whose only repeats are zeros.
 */
#include "host/encode/lz_match_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace sfx {
namespace {

// The window at a track's start (carried bytes, then zeros), then the track.
std::vector<uint8_t> history_of(const std::vector<uint8_t>& carry, const std::vector<uint8_t>& track) {
  // Track byte i sits at index WINDOW_SIZE + i, which is the index nearest_sources and the finder
  // both count from.
  std::vector<uint8_t> v(WINDOW_SIZE + track.size(), 0);
  std::copy(carry.begin(), carry.end(), v.begin());
  std::copy(track.begin(), track.end(), v.begin() + WINDOW_SIZE);
  return v;
}

// For every length, the nearest source, by trying every distance. The last
// one or two bytes of a track get their nearest whole copy.
std::vector<LzMatch> nearest_sources(const std::vector<uint8_t>& history, size_t i) {
  const size_t p = WINDOW_SIZE + i;
  const size_t left = history.size() - p;
  const size_t limit = std::min<size_t>(MAX_MATCH, left);
  std::vector<LzMatch> out;
  // Only lengths above `longest` are recorded, so matches shorter than MIN_MATCH are skipped. With
  // fewer than MIN_MATCH bytes left it starts at left - 1, so a copy of everything left still
  // counts: with 2 bytes left, longest is 1, and the first distance that matches both bytes gives
  // length 2.
  size_t longest = left < MIN_MATCH ? left - 1 : MIN_MATCH - 1;
  // Distances are tried nearest first, so the first distance to reach a length is the nearest
  // source for it. The search stops once a match covers `limit`.
  for (size_t d = 1; d <= WINDOW_SIZE && longest < limit; ++d) {
    size_t n = 0;
    while (n < limit && history[p - d + n] == history[p + n]) ++n;
    if (n > longest) {
      longest = n;
      // Each entry is longer than the one before it and has a larger distance.
      out.push_back({static_cast<uint16_t>(n), static_cast<uint16_t>(d)});
    }
  }
  return out;
}

std::vector<uint8_t> words(size_t size, uint32_t seed) {  // few letters, many repeats at all distances
  std::mt19937 rng(seed);
  std::vector<uint8_t> t;
  while (t.size() < size) {
    // Words of 2 to 8 letters drawn from 12 letters, separated by spaces. The fixed seeds make
    // every run of the test see the same bytes.
    const size_t length = 2 + rng() % 7;
    for (size_t k = 0; k < length && t.size() < size; ++k) t.push_back(static_cast<uint8_t>('a' + rng() % 12));
    if (t.size() < size) t.push_back(' ');
  }
  return t;
}

TEST(LzMatchFinder, FindsTheNearestSourceForEveryLength) {
  std::mt19937 rng(5);
  std::vector<uint8_t> random_carry(MAX_MATCH);
  for (auto& b : random_carry) b = static_cast<uint8_t>(rng());
  auto starts_with_carry = words(700, 3);
  // Writes the random carried bytes into the track as well, from byte 2 on, so the same bytes
  // appear both in the history before the track and inside it.
  std::copy(random_carry.begin(), random_carry.end(), starts_with_carry.begin() + 2);
  auto zeros_inside = words(5000, 4);
  // Two zero runs, 200 bytes in the middle and 70 at the end, which the finder can match against
  // the zero padding as well as against each other.
  std::fill(zeros_inside.begin() + 100, zeros_inside.begin() + 300, 0);
  std::fill(zeros_inside.end() - 70, zeros_inside.end(), 0);

  struct Case {
    const char* name;
    std::vector<uint8_t> carry;
    std::vector<uint8_t> track;
  };
  const Case cases[] = {
      {"words", {}, words(6000, 1)},
      {"track longer than the window, zero runs reaching the zero area", {}, zeros_inside},
      {"copies from the carried bytes", random_carry, starts_with_carry},
      {"no repeats but the zero area", random_carry, std::vector<uint8_t>{0, 0, 0, 0, 7, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto history = history_of(c.carry, c.track);
    LzMatchFinder finder;
    // The finder is given the whole history. The track size it reports must equal the history size
    // less the window.
    finder.find(history);
    ASSERT_EQ(finder.track_size(), c.track.size());
    for (size_t i = 0; i < c.track.size(); ++i) {
      const auto found = finder.at(i);
      const auto expected = nearest_sources(history, i);
      // The counts are asserted first so that the loop below indexes both lists in range. Each
      // message names the case and the byte.
      ASSERT_EQ(found.size(), expected.size()) << c.name << ", byte " << i;
      for (size_t k = 0; k < found.size(); ++k) {
        EXPECT_EQ(found[k].length, expected[k].length) << c.name << ", byte " << i;
        EXPECT_EQ(found[k].distance, expected[k].distance) << c.name << ", byte " << i;
      }
    }
  }
}

}  // namespace
}  // namespace sfx

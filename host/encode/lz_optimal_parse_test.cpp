#include "host/encode/lz_optimal_parse.h"

#include <gtest/gtest.h>

#include <random>

namespace sfx {
namespace {

std::vector<uint8_t> history_of(const std::vector<uint8_t>& track) {
  std::vector<uint8_t> v(WINDOW_SIZE + track.size(), 0);
  std::copy(track.begin(), track.end(), v.begin() + WINDOW_SIZE);
  return v;
}

// Bytes each step puts out, the last one cut to what is left.
std::vector<size_t> step_bytes(const LzParse& parse, size_t track_bytes) {
  std::vector<size_t> out;
  size_t t = 0;
  for (const LzStep& step : parse) {
    const size_t n = std::min<size_t>(step.length, track_bytes - t);
    out.push_back(n);
    t += n;
  }
  return out;
}

// One optimal pass, priced from a greedy parse of the same track.
LzParse optimal_parse_of(const std::vector<uint8_t>& track, const std::vector<uint8_t>& history) {
  LzMatchFinder matches;
  matches.find(history);
  LzParse parse;
  greedy_parse(track, matches, parse);
  LzPrices prices;
  prices.learn(track, parse);
  LzOptimalParser parser;
  parser.parse(track, matches, prices, parse);
  return parse;
}

TEST(LzOptimalParser, EndsWithTheCheapestLengthWhenTheDecoderCutsTheLastCopy) {
  // After a short head the track is one byte repeated: many copies of the
  // longest length, and 7 bytes left for the last one, cheaper coded as the
  // longest length than as a length used once.
  std::mt19937 rng(9);
  std::vector<uint8_t> track(20 + 1 + 60 * 70 + 7, 0xF6);
  for (size_t i = 0; i < 20; ++i) track[i] = static_cast<uint8_t>(rng());
  const auto history = history_of(track);
  const LzParse parse = optimal_parse_of(track, history);

  const auto bytes = step_bytes(parse, track.size());
  size_t covered = 0;
  for (size_t n : bytes) covered += n;
  EXPECT_EQ(covered, track.size());
  EXPECT_EQ(bytes.back(), 7u);
  EXPECT_EQ(parse.back().length, MAX_MATCH);
}

TEST(LzOptimalParser, TakesOnlyCopiesThatTheMatchFinderVouchesFor) {
  std::mt19937 rng(10);
  std::vector<uint8_t> track(3000);
  for (size_t i = 0; i < track.size(); ++i) track[i] = static_cast<uint8_t>("abcdefgh  \n"[rng() % 11]);
  const auto history = history_of(track);
  const LzParse parse = optimal_parse_of(track, history);

  size_t t = 0;
  for (const LzStep& step : parse) {
    const size_t n = std::min<size_t>(step.length, track.size() - t);
    if (!step.is_literal()) {
      ASSERT_GE(step.distance, 1u);
      ASSERT_LE(step.distance, WINDOW_SIZE);
      for (size_t k = 0; k < n; ++k) ASSERT_EQ(history[WINDOW_SIZE + t + k - step.distance], track[t + k]) << t;
    }
    t += n;
  }
  EXPECT_EQ(t, track.size());
}

}  // namespace
}  // namespace sfx

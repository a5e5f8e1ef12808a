#include "host/encode/lz_encoder.h"

#include <algorithm>
#include <cmath>

#include "host/encode/lz_match_finder.h"
#include "host/encode/lz_optimal_parse.h"
#include "host/encode/lz_price_model.h"
#include "host/encode/lz_symbol_coder.h"

namespace sfx {
namespace {

// Each parse is priced by what the one before it used, starting from the
// greedy parse. The later parses are nearly always the better ones, so only
// the last few are coded and compared. Once a parse has been coded, the next
// prices also carry what the exact code spent per symbol beyond its share.
constexpr int PARSE_PASSES = 4;
constexpr int CODED_PASSES = 2;

// A track whose greedy parse costs more than storing its bytes as they are
// (track size + 2 in a run-coded block) is already-compressed data: the best
// parse gains well under one percent there. Such a track keeps its greedy
// parse. The priced estimate falls short of the exact size by the cost of
// learning the code, a few percent, hence the first, looser test.
constexpr size_t ESTIMATE_PERCENT_OF_STORED = 96;
constexpr size_t CODED_PERCENT_OF_STORED = 101;

// The decoder's view of a track: the window as it stands when the track
// starts, laid out so that index i + WINDOW_SIZE is track byte i and a match
// at distance d copies from index i + WINDOW_SIZE - d. The carried bytes sit
// farthest back, then the zero area.
void window_then_track(std::span<const uint8_t> track, const LzCarry& carry, std::vector<uint8_t>& v) {
  v.assign(WINDOW_SIZE + track.size(), 0);
  std::copy(carry.begin(), carry.end(), v.begin());
  std::copy(track.begin(), track.end(), v.begin() + WINDOW_SIZE);
}

// A track of one repeated byte: that byte (or, for zeros, a copy from the
// zero area), then the longest copies of the byte just written, the last one
// cut by the decoder.
void uniform_parse(std::span<const uint8_t> track, LzParse& out) {
  out.clear();
  size_t t = 0;
  if (track[0] != 0) {
    out.push_back({1, 0});
    t = 1;
  }
  for (; t < track.size(); t += MAX_MATCH) out.push_back({MAX_MATCH, 1});
}

// What `parse` costs under `prices`, in 1/PRICE_SCALE bits.
size_t price_of(std::span<const uint8_t> track, const LzParse& parse, const LzPrices& prices) {
  size_t price = 0, t = 0;
  for (const LzStep& step : parse) {
    if (step.is_literal()) {
      price += prices.symbol[track[t]];
      t += 1;
    } else {
      price += prices.symbol[match_symbol(step.length)] + prices.distance[step.distance];
      t += step.length;
    }
  }
  return price;
}

// Codes `parse` of `track` exactly. With `excess_bits`, also measures per
// symbol what the code spent on it per use beyond its share under a code that
// counts exactly (the share that LzPrices learns).
std::vector<uint8_t> code_parse(std::span<const uint8_t> track, const LzParse& parse,
                                std::array<double, SYMBOL_COUNT>* excess_bits = nullptr) {
  LzSymbolCoder coder;
  std::array<uint32_t, SYMBOL_COUNT> uses{};
  if (excess_bits) excess_bits->fill(0);
  size_t t = 0, coded = 0;
  for (const LzStep& step : parse) {
    const size_t bits_before = coder.bit_count();
    uint16_t symbol;
    if (step.is_literal()) {
      symbol = track[t];
      coder.put_literal(track[t]);
      t += 1;
    } else {
      symbol = match_symbol(step.length);
      coder.put_match(step.length, step.distance);
      t += step.length;
    }
    if (!excess_bits) continue;
    size_t symbol_bits = coder.bit_count() - bits_before;
    if (!step.is_literal()) symbol_bits -= static_cast<size_t>(position_bits(static_cast<uint16_t>(step.distance - 1)));
    const double share = std::log2(static_cast<double>(coded + SYMBOL_COUNT) / (uses[symbol] + 1));
    (*excess_bits)[symbol] += static_cast<double>(symbol_bits) - share;
    ++uses[symbol];
    ++coded;
  }
  if (excess_bits)
    for (size_t s = 0; s < SYMBOL_COUNT; ++s)
      if (uses[s] > 0) (*excess_bits)[s] /= uses[s];
  std::vector<uint8_t> block = coder.finish();
  // The decoder reads an odd-length block as if a zero byte followed it.
  if (block.size() % 2 == 0 && !block.empty() && block.back() == 0) block.pop_back();
  return block;
}

// Buffers kept from one track to the next.
struct Workspace {
  std::vector<uint8_t> history;
  LzMatchFinder matches;
  LzPrices prices;
  LzOptimalParser parser;
  LzParse parse;
};

}  // namespace

LzCarry carry_after_track(const LzCarry& before, std::span<const uint8_t> track) {
  LzCarry after = before;
  for (size_t j = 0; j < MAX_MATCH && j < track.size(); ++j) after[j] = track[carried_track_index(track.size(), j)];
  return after;
}

std::vector<uint8_t> encode_lz_track(std::span<const uint8_t> track, const LzCarry& carry) {
  if (track.empty()) return {};
  thread_local Workspace w;
  if (std::all_of(track.begin(), track.end(), [&](uint8_t b) { return b == track[0]; })) {
    uniform_parse(track, w.parse);
    return code_parse(track, w.parse);
  }
  window_then_track(track, carry, w.history);
  w.matches.find(w.history);
  greedy_parse(track, w.matches, w.parse);
  w.prices.learn(track, w.parse);

  const size_t stored_bytes = track.size() + 2;
  std::vector<uint8_t> best;
  if (price_of(track, w.parse, w.prices) > stored_bytes * 8 * PRICE_SCALE * ESTIMATE_PERCENT_OF_STORED / 100) {
    best = code_parse(track, w.parse);
    if (best.size() * 100 > stored_bytes * CODED_PERCENT_OF_STORED) return best;
  }
  std::array<double, SYMBOL_COUNT> excess_bits;
  bool excess_known = false;
  for (int pass = 0; pass < PARSE_PASSES; ++pass) {
    if (pass > 0) w.prices.learn(track, w.parse);
    if (excess_known) w.prices.add_code_excess(excess_bits);
    w.parser.parse(track, w.matches, w.prices, w.parse);
    if (pass + CODED_PASSES < PARSE_PASSES) continue;
    excess_known = pass + 1 < PARSE_PASSES;
    std::vector<uint8_t> block = code_parse(track, w.parse, excess_known ? &excess_bits : nullptr);
    if (best.empty() || block.size() < best.size()) best = std::move(block);
  }
  return best;
}

}  // namespace sfx

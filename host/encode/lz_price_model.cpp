/*
 * Turns how often a parse uses each symbol into prices in 1/PRICE_SCALE bits, and builds the
 * distance prices once from the fixed position code. learn sets the symbol prices from counts, and
 * add_code_excess shifts them. Both end in price_final_matches, so the final-match tables always
 * follow the current symbol prices.
 */
#include "host/encode/lz_price_model.h"

#include <algorithm>
#include <cmath>

#include "host/encode/lz_symbol_coder.h"

namespace sfx {
namespace {

struct DistancePrices {
  std::array<uint32_t, WINDOW_SIZE + 1> price{};
  DistancePrices() {
    // Distance d is coded as position d - 1. Index 0 stays 0 and stands for no distance.
    for (uint32_t d = 1; d <= WINDOW_SIZE; ++d)
      price[d] = static_cast<uint32_t>(position_bits(static_cast<uint16_t>(d - 1))) * PRICE_SCALE;
  }
};

}  // namespace

const uint32_t* distance_prices() {
  static const DistancePrices prices;
  return prices.price.data();
}

void LzPrices::learn(std::span<const uint8_t> track, const LzParse& parse) {
  std::array<uint32_t, SYMBOL_COUNT> count;
  // Every symbol starts at 1, so an unused symbol still gets a finite price. `total` adds
  // SYMBOL_COUNT to match these starting counts.
  count.fill(1);
  size_t t = 0;
  for (const LzStep& step : parse) {
    if (step.is_literal()) {
      ++count[track[t]];
      t += 1;
    } else {
      ++count[match_symbol(step.length)];
      t += step.length;
    }
  }
  const double total = static_cast<double>(parse.size() + SYMBOL_COUNT);
  for (size_t s = 0; s < SYMBOL_COUNT; ++s)
    symbol[s] = static_cast<uint32_t>(std::lround(std::log2(total / count[s]) * PRICE_SCALE));
  price_final_matches();
}

void LzPrices::add_code_excess(const std::array<double, SYMBOL_COUNT>& excess_bits) {
  for (size_t s = 0; s < SYMBOL_COUNT; ++s) {
    const double price = symbol[s] + excess_bits[s] * PRICE_SCALE;
    // Clamped to at least 1 so that a large negative excess never makes a symbol free.
    symbol[s] = static_cast<uint32_t>(std::lround(std::max(1.0, price)));
  }
  price_final_matches();
}

void LzPrices::price_final_matches() {
  uint32_t cheapest = UINT32_MAX;
  uint8_t cheapest_length = MAX_MATCH;
  // Going down from MAX_MATCH keeps the minimum over all lengths >= l, and `<=` lets a tie move to
  // the shorter length. Below MIN_MATCH no new length enters, so those entries hold the cheapest
  // over every match length.
  for (int l = MAX_MATCH; l >= 1; --l) {
    if (l >= MIN_MATCH && symbol[match_symbol(static_cast<uint16_t>(l))] <= cheapest) {
      cheapest = symbol[match_symbol(static_cast<uint16_t>(l))];
      cheapest_length = static_cast<uint8_t>(l);
    }
    final_match[l] = cheapest;
    final_match_length[l] = cheapest_length;
  }
}

}  // namespace sfx

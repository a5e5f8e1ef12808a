// Prices of the adaptive code's symbols for pricing a parse of a track.
//
// An adaptive code that counts symbols spends, over a whole track, about the
// same on a symbol whenever it comes: what the track costs depends mostly on
// how often each symbol occurs in all. So the price of a symbol is taken from
// its share of a whole parse of the track, the weight 1 that every symbol
// starts with included. A parse that is cheapest under the prices learned
// from the parse before is then coded exactly to tell whether it is better.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "decode/lz_format.h"
#include "host/encode/lz_parse.h"

namespace sfx {

// Prices are in 1/PRICE_SCALE bits.
inline constexpr uint32_t PRICE_SCALE = 16;

// By distance (1 to WINDOW_SIZE): the price of its position code, which is fixed.
const uint32_t* distance_prices();

struct LzPrices {
  std::array<uint32_t, SYMBOL_COUNT> symbol;
  // final_match[l]: the cheapest match symbol that codes at least l bytes (l
  // from 1 to MAX_MATCH), for the last step, which the decoder cuts to what
  // is left; final_match_length[l] is its length.
  std::array<uint32_t, MAX_MATCH + 1> final_match;
  std::array<uint8_t, MAX_MATCH + 1> final_match_length;
  // By distance (1 to WINDOW_SIZE): the price of its position code.
  const uint32_t* distance = distance_prices();

  // Prices of a code that has seen each symbol as often as `parse` of
  // `track` uses it.
  void learn(std::span<const uint8_t> track, const LzParse& parse);

  // The adaptive code gives whole bits per symbol, some more and some fewer
  // than their share. Adds to each symbol's price `excess_bits`[s] (in bits,
  // may be negative): what the exact code spent on s per use beyond its share,
  // as measured on an earlier parse.
  void add_code_excess(const std::array<double, SYMBOL_COUNT>& excess_bits);

 private:
  void price_final_matches();
};

}  // namespace sfx

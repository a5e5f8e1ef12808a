// The cheapest parse of a track under given symbol prices: a shortest path
// over the track's bytes, where a literal or any match length up to what the
// match finder found leads from one byte to a later one.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "host/encode/lz_match_finder.h"
#include "host/encode/lz_parse.h"
#include "host/encode/lz_price_model.h"

namespace sfx {

class LzOptimalParser {
 public:
  // `track` is the track that `matches` were found for.
  void parse(std::span<const uint8_t> track, const LzMatchFinder& matches, const LzPrices& prices, LzParse& out);

 private:
  struct Arrival {
    uint32_t cost;  // in 1/PRICE_SCALE bits
    uint32_t from;  // the byte where the last step starts
    LzStep step;
  };
  std::vector<Arrival> best_;
};

// A parse that takes the longest match wherever there is one.
void greedy_parse(std::span<const uint8_t> track, const LzMatchFinder& matches, LzParse& out);

}  // namespace sfx

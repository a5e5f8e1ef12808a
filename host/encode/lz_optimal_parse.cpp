/*
 * Finds the cheapest parse as a shortest path over positions 0 to n of the track. Positions are
 * visited in increasing order, and every step leads forward, so each position's best cost is
 * settled before edges leave it. Each position offers a literal, the match lengths the finder
 * reported, and, where a match reaches the end, a final match priced by LzPrices. The parse is
 * read back by following `from` links from n. greedy_parse takes the longest found match at each
 * byte instead.
 */
#include "host/encode/lz_optimal_parse.h"

#include <algorithm>

namespace sfx {

void LzOptimalParser::parse(std::span<const uint8_t> track, const LzMatchFinder& matches, const LzPrices& prices,
                            LzParse& out) {
  const size_t n = track.size();
  constexpr uint32_t UNREACHED = UINT32_MAX;
  best_.assign(n + 1, Arrival{UNREACHED, 0, LzStep{1, 0}});
  Arrival* const best = best_.data();
  best[0].cost = 0;
  auto relax = [&](size_t to, uint32_t cost, size_t from, LzStep step) {
    if (cost < best[to].cost) best[to] = Arrival{cost, static_cast<uint32_t>(from), step};
  };
  for (size_t i = 0; i < n; ++i) {
    const uint32_t here = best[i].cost;
    if (here == UNREACHED) continue;
    relax(i + 1, here + prices.symbol[track[i]], i, LzStep{1, 0});
    const auto found = matches.at(i);
    // Lengths up to the previous match's length were already offered with that match's nearer
    // distance. Each further match only adds the lengths above it.
    size_t shorter = MIN_MATCH - 1;
    for (const LzMatch& m : found) {
      const uint32_t base = here + prices.distance[m.distance];
      // A found length under MIN_MATCH covers only the last byte or two. It is priced as the
      // cheapest match symbol that codes at least that many bytes, and the step stores that
      // symbol's length.
      if (m.length < MIN_MATCH) {  // the last byte or two, as a match the decoder cuts
        relax(n, base + prices.final_match[m.length], i, LzStep{prices.final_match_length[m.length], m.distance});
        continue;
      }
      // Ordinary steps stop one byte short of the end. A match that ends exactly at n is offered
      // below through final_match, which may code a longer, cheaper length: with 7 bytes left and
      // a match of 7, lengths 3 to 6 go here and the full 7 goes there.
      const size_t longest = std::min<size_t>(m.length, n - i - 1);
      // Indexing by l reads symbol FIRST_MATCH_SYMBOL + (l - MIN_MATCH), the symbol whose price is
      // that of match length l.
      const uint32_t* const length_price = prices.symbol.data() + FIRST_MATCH_SYMBOL - MIN_MATCH;
      for (size_t l = shorter + 1; l <= longest; ++l)
        relax(i + l, base + length_price[l], i, LzStep{static_cast<uint16_t>(l), m.distance});
      if (i + m.length == n)
        relax(n, base + prices.final_match[m.length], i, LzStep{prices.final_match_length[m.length], m.distance});
      shorter = m.length;
    }
  }
  out.clear();
  // The walk back from n yields steps last first, so they are reversed.
  for (size_t j = n; j > 0; j = best[j].from) out.push_back(best[j].step);
  std::reverse(out.begin(), out.end());
}

void greedy_parse(std::span<const uint8_t> track, const LzMatchFinder& matches, LzParse& out) {
  out.clear();
  for (size_t i = 0; i < track.size();) {
    const auto found = matches.at(i);
    // The finder lists matches by increasing length, so back() is the longest. A longest match
    // under MIN_MATCH exists only at the last byte or two, and here it becomes a literal.
    if (found.empty() || found.back().length < MIN_MATCH) {
      out.push_back({1, 0});
      ++i;
    } else {
      out.push_back({found.back().length, found.back().distance});
      i += found.back().length;
    }
  }
}

}  // namespace sfx

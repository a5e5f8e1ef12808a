#include "host/encode/lz_price_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace sfx {
namespace {

// A parse of 40 copies of length 9 and 10 literals 'a': the track is not
// looked at beyond the literals.
struct Fixture {
  std::vector<uint8_t> track = std::vector<uint8_t>(400, 'a');
  LzParse parse;
  Fixture() {
    for (int k = 0; k < 10; ++k) parse.push_back({1, 0});
    for (int k = 0; k < 40; ++k) parse.push_back({9, 1});
  }
};

TEST(LzPrices, CodeExcessShiftsSymbolPricesAndTheFinalMatchFollows) {
  Fixture f;
  LzPrices prices;
  prices.learn(f.track, f.parse);
  const LzPrices learned = prices;
  ASSERT_EQ(learned.final_match_length[4], 9);  // the one length in use is the cheapest final match

  std::array<double, SYMBOL_COUNT> excess{};
  excess['a'] = 0.5;
  excess[match_symbol(9)] = 40.0;   // far dearer than any unused length now
  excess[match_symbol(12)] = -1.0;  // the cheapest unused length
  prices.add_code_excess(excess);

  EXPECT_EQ(prices.symbol['a'], learned.symbol['a'] + PRICE_SCALE / 2);
  EXPECT_EQ(prices.symbol[match_symbol(12)], learned.symbol[match_symbol(12)] - PRICE_SCALE);
  EXPECT_EQ(prices.final_match_length[4], 12);
  EXPECT_EQ(prices.final_match[4], prices.symbol[match_symbol(12)]);

  excess.fill(-1000.0);  // a symbol never becomes free
  prices.add_code_excess(excess);
  EXPECT_EQ(prices.symbol['b'], 1u);
}

}  // namespace
}  // namespace sfx

// The limits of parameters: where a value stands against its bounds, and applying many
// entries at once the way one at a time does.

#include "data/ParamLimits.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace sa {
namespace {

TEST(ParamLimits, AValueIsOnTheBoundItIsWithinAMillionthOfAndOfTheIntervalsWidth) {
  struct Case {
    std::optional<double> lower;
    std::optional<double> upper;
    double value;
    TLimitState state;
  };
  const Case cases[] = {
      // A millionth of the bound's magnitude, at least of 1.
      {0.0, 10.0, 0.0, TLimitState::AtLower},
      {0.0, 10.0, 9e-7, TLimitState::AtLower},
      {0.0, 10.0, 2e-6, TLimitState::Inside},
      {0.0, 10.0, 10.0 - 9e-6, TLimitState::AtUpper},
      {0.0, std::nullopt, 9e-7, TLimitState::AtLower},
      {std::nullopt, -1000.0, -1000.0009, TLimitState::AtUpper},
      // Bounds closer together than that: the width decides, and the nearer one is named.
      {4.9999999999, 5.0000000001, 5.0000000001, TLimitState::AtUpper},
      {4.9999999999, 5.0000000001, 4.9999999999, TLimitState::AtLower},
      {4.9999999999, 5.0000000001, 5.0, TLimitState::Inside},
      {1e-310, 1e-309, 5e-310, TLimitState::Inside},
      {1e-310, 1e-309, 1e-309, TLimitState::AtUpper},
      {1e-310, 1e-309, 1e-310, TLimitState::AtLower},
      // A width beyond the range of numbers leaves the bounds' own tolerance.
      {-1e308, 1e308, 1e308, TLimitState::AtUpper},
      {-1e308, 1e308, 0.0, TLimitState::Inside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value));
    const TParamLimit limit{"k", false, c.lower, c.upper};
    EXPECT_EQ(LimitStateOf(limit, c.value), c.state);
  }
  EXPECT_EQ(LimitStateOf(TParamLimit{"k", true, 0.0, 1.0}, 0.0), TLimitState::Fixed);
}

// Random entries of a few names in both letter cases, some of them without any limit
// (which removes the name): applied at once they give the list that applying them one at a
// time gives, in the same order.
TEST(ParamLimits, ManyEntriesAtOnceGiveWhatOneAtATimeGives) {
  std::mt19937 random(11);
  const auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  const char* names[] = {"a", "A", "b", "k", "K", "rate", "RATE"};
  for (int round = 0; round < 200; ++round) {
    std::vector<TParamLimit> start;
    for (int i = pick(3); i > 0; --i) SetParamLimit(start, {names[pick(7)], true, {}, {}});
    std::vector<TParamLimit> entries;
    for (int i = pick(20); i > 0; --i) {
      TParamLimit entry{names[pick(7)], pick(2) == 0, {}, {}};
      if (pick(2) == 0) entry.Lower = pick(5);
      if (pick(2) == 0) entry.Upper = 10 + pick(5);
      entries.push_back(entry);
    }
    std::vector<TParamLimit> oneByOne = start;
    for (const TParamLimit& entry : entries) SetParamLimit(oneByOne, entry);
    std::vector<TParamLimit> atOnce = start;
    SetParamLimits(atOnce, entries);
    ASSERT_EQ(atOnce, oneByOne) << "round " << round;
  }
}

}  // namespace
}  // namespace sa

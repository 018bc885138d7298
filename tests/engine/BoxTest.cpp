// Reflection into the box: a trial beyond a bound lands as far inside as it went beyond,
// a step longer than the interval folds again, and the result always lies in the box.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/context/Box.h"

namespace sa {
namespace {

TEST(Box, ReflectionMirrorsATrialAtTheBoundItCrossed) {
  struct Case {
    double lower, upper, trial, reflected;
  };
  const Case cases[] = {
      {0.0, 1.0, 0.25, 0.25},   // inside: unchanged
      {0.0, 1.0, 1.25, 0.75},   // beyond the upper bound by 0.25
      {0.0, 1.0, -0.25, 0.25},  // beyond the lower bound
      {0.0, 1.0, 2.5, 0.5},     // beyond the upper bound, back off the lower one, and on
      {0.0, 1.0, -1.5, 0.5},
      {0.0, 1.0, 2.0, 0.0},
      {0.0, kOpenUpper, -3.0, 3.0},  // one side open: a plain mirror
      {kOpenLower, 1.0, 4.0, -2.0},
      {-1.0, 1.0, 1e300, -1.0},  // no overflow for a huge step: the fold is by fmod
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.trial << " into [" << c.lower << ", " << c.upper << "]");
    TBox box;
    box.Assign(2);
    box.Set(0, c.lower, c.upper);
    double x[2] = {c.trial, c.trial};
    box.Reflect(x);
    EXPECT_NEAR(x[0], c.reflected, 1e-12);
    EXPECT_TRUE(x[0] >= c.lower && x[0] <= c.upper);
    EXPECT_EQ(x[1], c.trial) << "an open coordinate is never touched";
  }
}

}  // namespace
}  // namespace sa

// The outlier test: the robust standard deviation, the step-up false discovery rule (a
// group of outliers found together), and the refusals.

#include "outliers/OutlierTest.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/students_t.hpp>

#include <cmath>
#include <vector>

namespace sa {
namespace {

// A residual whose two-sided p-value is p among n rows of a p-parameter fit with robust
// standard deviation sd.
double ResidualWithPValue(double p, int n, int params, double sd) {
  const boost::math::students_t t(static_cast<double>(n - params));
  return sd * boost::math::quantile(boost::math::complement(t, p / 2.0));
}

// n rows whose |r| are 0.1, 0.2, ..., n / 10 with alternating signs: a regular scatter.
std::vector<double> EvenScatter(int n) {
  std::vector<double> r;
  for (int i = 1; i <= n; ++i) r.push_back((i % 2 == 0 ? 1.0 : -1.0) * i / 10.0);
  return r;
}

TEST(OutlierTest, RobustDeviationIsThePercentileOfAbsoluteResidualsScaledByTheFreedom) {
  // |r| = 1..10: the 68.27th percentile by linear interpolation is 7 + 0.1443 (numpy's
  // default percentile), times 10 / (10 - 2).
  const std::vector<double> r = {-1, 2, -3, 4, -5, 6, -7, 8, -9, 10};
  EXPECT_NEAR(RobustStandardDeviation(r, 2), 7.1443 * 10.0 / 8.0, 1e-12);
  // One wild row moves it only to the next rank's value.
  std::vector<double> wild = r;
  wild.back() = 1e6;
  EXPECT_NEAR(RobustStandardDeviation(wild, 2), 7.1443 * 10.0 / 8.0, 1e-12);
}

TEST(OutlierTest, ScatterAloneReportsNoRowAndAWildRowIsFound) {
  const TOutlierOptions options;
  std::vector<double> r = EvenScatter(20);
  EXPECT_TRUE(TestResiduals(r, 3, options).Outliers.empty());
  r[6] = 25.0;
  const TOutlierTest test = TestResiduals(r, 3, options);
  EXPECT_TRUE(test.Refusal.empty());
  EXPECT_EQ(test.Outliers, std::vector<int>{6});
}

// Two rows at p = 1.5 Q / N each: each misses the first threshold Q / N, both pass the
// second, 2 Q / N. The step-up rule reports both; stopping at the first miss would report
// neither. A third at 2.5 Q / N passes the third threshold and joins them; a second row at
// 3 Q / N behind a clear first misses the second threshold and stays.
TEST(OutlierTest, OutliersOfSimilarSizeAreFoundTogether) {
  const int n = 40;
  const int params = 2;
  const double q = 0.05;
  const TOutlierOptions options{.Q = 100.0 * q};
  struct Case {
    std::vector<double> pValues;  // of the rows placed at n - 1, n - 2, ...
    std::vector<int> found;
  };
  const Case cases[] = {
      {{1.5 * q / n, 1.5 * q / n}, {n - 2, n - 1}},
      {{1.5 * q / n}, {}},
      {{1.5 * q / n, 1.5 * q / n, 2.5 * q / n}, {n - 3, n - 2, n - 1}},
      {{0.5 * q / n, 3.0 * q / n}, {n - 1}},
  };
  for (const Case& c : cases) {
    std::vector<double> r = EvenScatter(n);
    const double sd = RobustStandardDeviation(r, params);
    for (std::size_t i = 0; i < c.pValues.size(); ++i)
      r[n - 1 - i] = ResidualWithPValue(c.pValues[i] * (1.0 - 1e-9), n, params, sd);
    // The rows moved were the largest already: the percentile, and so the scale, stays.
    ASSERT_DOUBLE_EQ(RobustStandardDeviation(r, params), sd);
    EXPECT_EQ(TestResiduals(r, params, options).Outliers, c.found)
        << "first p-value " << c.pValues.front() * n / q << " Q/N";
  }
}

TEST(OutlierTest, RefusesWhenNoScatterCanBeMeasured) {
  const TOutlierOptions options;
  EXPECT_FALSE(TestResiduals(std::vector<double>{1.0, -1.0, 2.0}, 3, options).Refusal.empty());
  // Most rows fitted exactly: every other row would be infinitely far out.
  std::vector<double> exact(20, 0.0);
  exact[3] = 1.0;
  EXPECT_FALSE(TestResiduals(exact, 3, options).Refusal.empty());
  std::vector<double> broken = EvenScatter(20);
  broken[0] = std::nan("");
  EXPECT_FALSE(TestResiduals(broken, 3, options).Refusal.empty());
}

TEST(OutlierTest, OptionsTakeARateStrictlyBetweenNoneAndHalf) {
  for (const double q : {0.001, 1.0, 49.9}) EXPECT_EQ(TOutlierOptions{.Q = q}.Validate(), "");
  for (const double q : {0.0, -1.0, 50.0, 100.0, std::nan("")})
    EXPECT_NE(TOutlierOptions{.Q = q}.Validate(), "") << q;
}

}  // namespace
}  // namespace sa

// The robust standard deviation, the t test of each residual and the Benjamini-Hochberg
// step-up rule over the rows ordered by |r|.

#include "outliers/OutlierTest.h"

#include "base/NumberText.h"

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace sa {
namespace {

// The share of a normal distribution within one standard deviation of its mean, as a
// percentile of |r| that estimates the standard deviation.
constexpr double kOneSigmaShare = 0.6827;

// The quantile q of sorted values by linear interpolation between the ranks q (n - 1).
double Quantile(const std::vector<double>& sorted, double q) {
  const double rank = q * static_cast<double>(sorted.size() - 1);
  const std::size_t below = static_cast<std::size_t>(std::floor(rank));
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double fraction = rank - static_cast<double>(below);
  return sorted[below] + fraction * (sorted[above] - sorted[below]);
}

}  // namespace

std::string TOutlierOptions::Validate() const {
  if (!(Q > 0.0 && Q < 50.0))
    return "The false discovery rate Q of the outlier test must be more than 0 % and less "
           "than 50 %";
  return {};
}

double RobustStandardDeviation(std::span<const double> residuals, int params) {
  const int n = static_cast<int>(residuals.size());
  if (n <= params || n == 0) return 0.0;
  std::vector<double> absolute(residuals.size());
  std::transform(residuals.begin(), residuals.end(), absolute.begin(),
                 [](double r) { return std::fabs(r); });
  std::sort(absolute.begin(), absolute.end());
  return Quantile(absolute, kOneSigmaShare) * static_cast<double>(n) /
         static_cast<double>(n - params);
}

TOutlierTest TestResiduals(std::span<const double> residuals, int params,
                           const TOutlierOptions& options) {
  TOutlierTest test;
  const int n = static_cast<int>(residuals.size());
  if (n <= params) {
    test.Refusal = "The outlier test needs more rows in the fit than parameters";
    return test;
  }
  if (!std::all_of(residuals.begin(), residuals.end(), [](double r) { return std::isfinite(r); })) {
    test.Refusal = "The outlier test needs a finite residual at every row";
    return test;
  }
  test.RobustSd = RobustStandardDeviation(residuals, params);
  if (!(test.RobustSd > 0.0) || !std::isfinite(test.RobustSd)) {
    test.Refusal =
        "The outlier test cannot measure the scatter: the robust fit passes exactly through "
        "most rows";
    return test;
  }

  // Largest |r| first, which is the smallest p-value first: every row's t has the same
  // scale and degrees of freedom.
  std::vector<int> order(residuals.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return std::fabs(residuals[static_cast<std::size_t>(a)]) >
           std::fabs(residuals[static_cast<std::size_t>(b)]);
  });
  const boost::math::students_t t(static_cast<double>(n - params));
  const double q = options.Q / 100.0;
  // The Benjamini-Hochberg step-up rule: the rows of the k largest |r| are outliers for the
  // largest k whose p-value is at most Q k / N, even where some row before k misses its own
  // threshold. Stopping at the first row that misses it (the step-down variant) would let a
  // group of similar outliers hide one another: two rows at p = 1.5 Q / N each fail the
  // first threshold Q / N, yet both pass the second, 2 Q / N, and are found. The step-up
  // rule is also the one whose false discovery rate is proven to stay within Q.
  int found = 0;
  for (int i = 1; i <= n; ++i) {
    const double r = std::fabs(residuals[static_cast<std::size_t>(order[i - 1])]);
    const double p = 2.0 * boost::math::cdf(boost::math::complement(t, r / test.RobustSd));
    if (p <= q * static_cast<double>(i) / static_cast<double>(n)) found = i;
  }
  test.Outliers.assign(order.begin(), order.begin() + found);
  std::sort(test.Outliers.begin(), test.Outliers.end());
  return test;
}

std::string OutlierFindingText(const TOutlierSummary& summary) {
  const std::size_t found = summary.Outliers.size();
  const std::string count = found == 0   ? std::string("No outlier")
                            : found == 1 ? std::string("1 outlier")
                                         : std::to_string(found) + " outliers";
  return count + " among " + std::to_string(summary.Rows) + " rows at Q = " +
         FormatDouble("%.6g", summary.Q) + " % (robust standard deviation " +
         FormatDouble("%.6g", summary.RobustSd) + ")";
}

}  // namespace sa

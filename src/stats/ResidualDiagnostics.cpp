// The residual tests by their published formulas: D'Agostino's skewness score, Anscombe and
// Glynn's kurtosis score and their chi^2 sum; the runs test by its exact distribution.

#include "stats/ResidualDiagnostics.h"

#include <Eigen/Dense>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <limits>

#include "base/NumberText.h"

namespace sa {
namespace {

// Judges a fit by its residuals and parameter correlations, and puts each verdict into words. Raw
// residuals are first scaled to a common spread; that list then feeds a test of its shape, which
// ignores order, and a test of its signs, which depends on it, so residuals must arrive in the
// order of the curve. The parameters' dependencies come from the fit's correlation matrix alone. A
// test that cannot be made returns early without setting Available, and the wording step checks
// that flag before it reads a p-value. Nothing is kept between calls.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Significance = 0.05;

std::string PText(double p) { return FormatDouble("%.3g", p); }

// ln C(n, k).
double LogChoose(int n, int k) {
  // lgamma(n + 1) is ln n!, so C(5, 3) gives ln 120 - ln 6 - ln 2 = ln 10. Needs 0 <= k <= n.
  return std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0);
}

}  // namespace

// Empty without statistics or when S is not above 0, since the division needs a positive S. Rows
// of no weight are dropped, so the result can be shorter than observed and its indices need not be
// row numbers.
std::vector<double> StandardizedResiduals(const TFitStatistics& stats,
                                          std::span<const double> observed,
                                          std::span<const double> fitted,
                                          std::span<const double> weights) {
  std::vector<double> out;
  if (!stats.Available() || !(stats.S > 0.0)) return out;
  double sumW = 0.0;
  for (double w : weights) sumW += w;
  for (std::size_t i = 0; i < observed.size(); ++i) {
    // Weights are normalised to sum 1, the scale S was formed on. With weights 1 and 3, the first
    // row has w = 0.25; a residual of 2 and S = 0.5 then give 0.5 * 2 / 0.5 = 2.
    const double w = stats.Weighted ? weights[i] / sumW : 1.0;
    if (!(w > 0.0)) continue;
    out.push_back(std::sqrt(w) * (observed[i] - fitted[i]) / stats.S);
  }
  return out;
}

TNormalityTest NormalityTest(std::span<const double> x) {
  TNormalityTest t;
  const double n = static_cast<double>(x.size());
  if (x.size() < 8) return t;
  double mean = 0.0;
  for (double v : x) mean += v;
  mean /= n;
  double m2 = 0.0, m3 = 0.0, m4 = 0.0;
  for (double v : x) {
    const double d = v - mean;
    m2 += d * d;
    m3 += d * d * d;
    m4 += d * d * d * d;
  }
  m2 /= n;
  m3 /= n;
  m4 /= n;
  // Equal values have no spread to divide by; the negated test also stops a NaN.
  if (!(m2 > 0.0)) return t;
  t.Skewness = m3 / std::pow(m2, 1.5);
  // Not the excess: a normal distribution has 3 here, and the expected value e below is on the
  // same scale.
  t.Kurtosis = m4 / (m2 * m2);

  // D'Agostino (1970): the skewness transformed to a normal score.
  double y = t.Skewness * std::sqrt((n + 1.0) * (n + 3.0) / (6.0 * (n - 2.0)));
  const double beta2 = 3.0 * (n * n + 27.0 * n - 70.0) * (n + 1.0) * (n + 3.0) /
                       ((n - 2.0) * (n + 5.0) * (n + 7.0) * (n + 9.0));
  // For the sizes admitted beta2 lies above 3, which keeps w2 above 1 and so the logarithm and the
  // root below positive: n = 8 gives beta2 = 3.136 and w2 = 1.067.
  const double w2 = -1.0 + std::sqrt(2.0 * (beta2 - 1.0));
  const double delta = 1.0 / std::sqrt(0.5 * std::log(w2));
  const double alpha = std::sqrt(2.0 / (w2 - 1.0));
  if (y == 0.0) y = 1.0;  // the score of a skewness of exactly 0 is taken at y = 1, as usual
  t.ZSkewness = delta * std::log(y / alpha + std::sqrt((y / alpha) * (y / alpha) + 1.0));

  // Anscombe and Glynn (1983): the kurtosis transformed to a normal score.
  const double e = 3.0 * (n - 1.0) / (n + 1.0);
  const double varB2 = 24.0 * n * (n - 2.0) * (n - 3.0) /
                       ((n + 1.0) * (n + 1.0) * (n + 3.0) * (n + 5.0));
  const double xk = (t.Kurtosis - e) / std::sqrt(varB2);
  const double sqrtBeta1 = 6.0 * (n * n - 5.0 * n + 2.0) / ((n + 7.0) * (n + 9.0)) *
                           std::sqrt(6.0 * (n + 3.0) * (n + 5.0) / (n * (n - 2.0) * (n - 3.0)));
  const double a =
      6.0 + 8.0 / sqrtBeta1 * (2.0 / sqrtBeta1 + std::sqrt(1.0 + 4.0 / (sqrtBeta1 * sqrtBeta1)));
  const double term1 = 1.0 - 2.0 / (9.0 * a);
  const double denominator = 1.0 + xk * std::sqrt(2.0 / (a - 4.0));
  // Leaves with Available unset, though the skewness, kurtosis and skewness score are already
  // filled in.
  if (denominator == 0.0) return t;
  // The cube root is taken of the magnitude and the sign put back, so a negative denominator still
  // yields a real score.
  const double term2 = std::copysign(std::cbrt((1.0 - 2.0 / a) / std::fabs(denominator)),
                                     denominator);
  t.ZKurtosis = (term1 - term2) / std::sqrt(2.0 / (9.0 * a));

  t.K2 = t.ZSkewness * t.ZSkewness + t.ZKurtosis * t.ZKurtosis;
  t.P = std::exp(-t.K2 / 2.0);  // the upper tail of chi^2 with 2 degrees of freedom
  t.Available = true;
  return t;
}

// The p-value is the lower tail, the chance of this many runs or fewer, so only too few runs make
// it small; signs that alternate strictly bring it to 1.
TRunsTest RunsTest(std::span<const double> x) {
  TRunsTest t;
  int last = 0;
  for (double v : x) {
    const int sign = v > 0.0 ? 1 : v < 0.0 ? -1 : 0;
    // A zero neither counts nor ends a run: + + 0 + - - has 3 positive, 2 negative and 2 runs.
    if (sign == 0) continue;
    (sign > 0 ? t.Positive : t.Negative) += 1;
    if (sign != last) ++t.Runs;
    last = sign;
  }
  const int n1 = t.Positive, n2 = t.Negative;
  if (n1 == 0 || n2 == 0) return t;
  t.Available = true;
  // Starting the product with 2.0 keeps it in floating point, where n1 * n2 as integers could
  // overflow.
  t.ExpectedRuns = 1.0 + 2.0 * n1 * n2 / static_cast<double>(n1 + n2);
  // P(R = r) for random order: 2 C(n1-1, k-1) C(n2-1, k-1) / C(n, n1) for r = 2k, and
  // [C(n1-1, k-1) C(n2-1, k) + C(n1-1, k) C(n2-1, k-1)] / C(n, n1) for r = 2k + 1; summed in
  // logarithms, as the counts of a big table overflow any integer.
  const double logTotal = LogChoose(n1 + n2, n1);
  auto term = [&](int a, int b) {  // C(n1-1, a) C(n2-1, b) / C(n, n1), 0 outside the ranges
    if (a < 0 || b < 0 || a > n1 - 1 || b > n2 - 1) return 0.0;
    return std::exp(LogChoose(n1 - 1, a) + LogChoose(n2 - 1, b) - logTotal);
  };
  double p = 0.0;
  // Both signs occur, so there are at least 2 runs. For 3 positive and 2 negative, r = 2 adds 2 *
  // 1 * 1 / 10 = 0.2 and r = 3 adds (1 + 2) / 10 = 0.3.
  for (int r = 2; r <= t.Runs; ++r) {
    const int k = r / 2;
    p += r % 2 == 0 ? 2.0 * term(k - 1, k - 1) : term(k - 1, k) + term(k, k - 1);
  }
  // Rounding in the exponentials can carry the full sum slightly past 1.
  t.P = std::fmin(p, 1.0);
  return t;
}

// One entry per parameter in the order of stats: NaN for a fixed one, 1 for one that is not
// identifiable, else between 0 (independent of the others) and 1 (determined by them).
std::vector<double> Dependencies(const TFitStatistics& stats) {
  const std::size_t count = stats.Parameters.size();
  std::vector<double> out(count, NaN);
  if (!stats.Available()) return out;
  std::vector<std::size_t> used;
  for (std::size_t j = 0; j < count; ++j) {
    const TParameterStatistics& p = stats.Parameters[j];
    if (p.Fixed) continue;
    // Its correlations are NaN and would spoil the whole inverse, so it stays out of the matrix.
    if (!p.Identifiable) {
      out[j] = 1.0;
      continue;
    }
    used.push_back(j);
  }
  const auto m = static_cast<Eigen::Index>(used.size());
  if (m == 0) return out;
  // On the correlation matrix, the dependency is 1 - 1 / (R^-1)_jj.
  Eigen::MatrixXd r(m, m);
  // Picks the used rows and columns; the stride is count, as Correlation spans the fixed
  // parameters too.
  for (Eigen::Index a = 0; a < m; ++a)
    for (Eigen::Index b = 0; b < m; ++b)
      r(a, b) = stats.Correlation[used[static_cast<std::size_t>(a)] * count +
                                  used[static_cast<std::size_t>(b)]];
  const Eigen::MatrixXd inverse = r.completeOrthogonalDecomposition().pseudoInverse();
  for (Eigen::Index a = 0; a < m; ++a) {
    // Two parameters correlated at 0.9 have an inverse diagonal of 1 / (1 - 0.81), hence a
    // dependency of 0.81. The clamp below absorbs rounding.
    const double d = 1.0 - 1.0 / inverse(a, a);
    out[used[static_cast<std::size_t>(a)]] = std::fmin(std::fmax(d, 0.0), 1.0);
  }
  return out;
}

TResidualDiagnostics DiagnoseResiduals(const TFitStatistics& stats,
                                       std::span<const double> standardized) {
  TResidualDiagnostics d;
  d.Normality = NormalityTest(standardized);
  d.Runs = RunsTest(standardized);
  d.Dependency = Dependencies(stats);

  if (!d.Normality.Available)
    d.NormalityWords = "No normality test: it needs at least 8 residuals that are not all equal.";
  else if (d.Normality.P < Significance)
    d.NormalityWords = "The residuals do not look normally distributed (p = " +
                       PText(d.Normality.P) +
                       "): the intervals, which assume normal errors, may mislead.";
  else
    d.NormalityWords = "The residuals are consistent with a normal distribution (p = " +
                       PText(d.Normality.P) + ").";

  if (!d.Runs.Available)
    d.RunsWords = "No runs test: it needs residuals of both signs.";
  else if (d.Runs.P < Significance)
    d.RunsWords = "The residuals' signs come in fewer runs than chance would give (" +
                  std::to_string(d.Runs.Runs) + " runs, p = " + PText(d.Runs.P) +
                  "): the curve deviates systematically from the data.";
  else
    d.RunsWords = "The residuals' signs change as chance would have them (" +
                  std::to_string(d.Runs.Runs) + " runs, p = " + PText(d.Runs.P) +
                  "): no sign of a systematic deviation.";

  std::string ambiguous;
  // A fixed parameter's NaN compares false, so it is never listed.
  for (std::size_t j = 0; j < d.Dependency.size(); ++j)
    if (d.Dependency[j] > AmbiguousDependency)
      ambiguous += (ambiguous.empty() ? "" : ", ") + stats.Parameters[j].Name;
  if (!ambiguous.empty())
    d.DependencyWords = "Ambiguous: the data cannot separate it from the others (dependency "
                        "above 0.9999): " + ambiguous + ".";
  return d;
}

std::vector<double> NormalScores(int n) {
  std::vector<double> out;
  const boost::math::normal normal;
  // The offsets keep each probability strictly inside 0 to 1, where the quantile is finite. For n
  // = 3 they are 0.192, 0.5 and 0.808, giving ascending scores symmetric about 0.
  for (int i = 1; i <= n; ++i)
    out.push_back(boost::math::quantile(normal, (i - 0.375) / (n + 0.25)));
  return out;
}

}  // namespace sa

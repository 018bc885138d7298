// The comparison of two fits: the F test from their residual sums of squares and degrees of
// freedom, AICc and the Akaike weights from their AIC, and the sentences that read them.

#include "stats/ModelComparison.h"

#include <boost/math/distributions/fisher_f.hpp>
#include <cmath>
#include <limits>

#include "base/NumberText.h"

namespace sa {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The significance level the sentences read the F test's p-value at.
constexpr double Significance = 0.05;

std::string Percent(double share) { return FormatDouble("%.3g", 100.0 * share) + " %"; }

}  // namespace

double Aicc(const TFitStatistics& stats) {
  if (!stats.Available()) return NaN;
  const double k = stats.Rank + 1.0;
  const double n = stats.Rows;
  if (!(n - k - 1.0 > 0.0)) return NaN;
  return stats.Aic + 2.0 * k * (k + 1.0) / (n - k - 1.0);
}

TModelComparison CompareModels(const TComparedModel& a, const TComparedModel& b, bool nested) {
  TModelComparison out;
  const TFitStatistics& sa = *a.Statistics;
  const TFitStatistics& sb = *b.Statistics;
  if (!sa.Available() || !sb.Available()) {
    out.Refusal = "The fit of " + (sa.Available() ? b.Name : a.Name) +
                  " has no statistics: both models must be fitted first.";
    return out;
  }
  if (sa.Rows != sb.Rows) {
    out.Refusal = "The two fits have a different number of observations (" +
                  std::to_string(sa.Rows) + " and " + std::to_string(sb.Rows) +
                  "): models are compared on the same data only.";
    return out;
  }
  if (nested && sa.FreeParameters >= sb.FreeParameters) {
    out.Refusal = "The simpler model " + a.Name + " must have fewer free parameters than " +
                  b.Name + " (it has " + std::to_string(sa.FreeParameters) + ", " + b.Name +
                  " " + std::to_string(sb.FreeParameters) + ").";
    return out;
  }

  out.AiccA = Aicc(sa);
  out.AiccB = Aicc(sb);
  out.DeltaAicc = out.AiccB - out.AiccA;
  // Relative to the better model, so that neither exponential underflows to 0 / 0.
  const double best = std::fmin(out.AiccA, out.AiccB);
  const double ea = std::exp(-(out.AiccA - best) / 2.0);
  const double eb = std::exp(-(out.AiccB - best) / 2.0);
  out.WeightA = ea / (ea + eb);
  out.WeightB = eb / (ea + eb);
  if (std::isfinite(out.DeltaAicc)) {
    const bool bBetter = out.DeltaAicc < 0.0;
    const TComparedModel& better = bBetter ? b : a;
    out.AiccWords = "The probability that model " + b.Name + " is the better one: " +
                    Percent(out.WeightB) + " (\u0394AICc = " +
                    FormatDouble("%.4g", out.DeltaAicc) + "); " + better.Name +
                    (std::fabs(out.DeltaAicc) < 2.0
                         ? " is slightly preferred, but the data hardly tell the two apart."
                         : " is the better model.");
  } else {
    out.AiccWords =
        "AICc cannot be formed: a model needs at least two observations more than its "
        "parameters and the variance.";
  }

  if (!nested) return out;
  out.Nested = true;
  const TFitStatistics& simple = sa;
  const TFitStatistics& complex = sb;
  const std::string& simpleName = a.Name;
  const std::string& complexName = b.Name;
  out.DofNumerator = simple.Dof - complex.Dof;
  out.DofDenominator = complex.Dof;
  if (out.DofNumerator <= 0 || out.DofDenominator <= 0) {
    out.F = out.P = NaN;
    out.FWords = "No F test: the more complex model " + complexName +
                 " leaves no more degrees of freedom to test than " + simpleName + ".";
    return out;
  }
  out.F = ((simple.Rss - complex.Rss) / out.DofNumerator) / (complex.Rss / out.DofDenominator);
  if (out.F <= 0.0) {
    // The more complex fit is no better: it cannot be the minimum of a model that contains
    // the simpler one, or it fits no better at all; either way the test finds nothing.
    out.P = 1.0;
  } else {
    const boost::math::fisher_f dist(out.DofNumerator, out.DofDenominator);
    out.P = std::isfinite(out.F) ? boost::math::cdf(boost::math::complement(dist, out.F)) : 0.0;
  }
  const std::string figures = " (F = " + FormatDouble("%.4g", out.F) + " with " +
                              std::to_string(out.DofNumerator) + " and " +
                              std::to_string(out.DofDenominator) +
                              " degrees of freedom, p = " + FormatDouble("%.3g", out.P) + ")";
  out.FWords = out.P < Significance
                   ? "The more complex model " + complexName + " fits significantly better" +
                         figures + ": prefer it to " + simpleName + "."
                   : "The more complex model " + complexName + " does not fit significantly better" +
                         figures + ": keep the simpler model " + simpleName + ".";
  return out;
}

}  // namespace sa

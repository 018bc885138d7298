// Statistics of a fit from its Jacobian: the weighted Jacobian is column-scaled and reduced
// to its triangular factor R, never to the normal matrix; R of certainly full rank is
// inverted directly, any other is decomposed by SVD, so its rank is seen directly.

#include "stats/FitStatistics.h"

#include <Eigen/Dense>
#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace sa {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A parameter whose part in a null direction of the scaled Jacobian exceeds this is not
// identifiable; identifiable ones have parts at the rounding level.
constexpr double NullComponentLimit = 1e-6;

using TMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// 2 * P(T > |t|) with Dof degrees of freedom, formed from the upper tail so that small
// p-values keep their digits.
double TwoSidedP(const boost::math::students_t& dist, double t) {
  if (std::isnan(t)) return NaN;
  if (std::isinf(t)) return 0.0;
  return 2.0 * boost::math::cdf(boost::math::complement(dist, std::abs(t)));
}

void FillParameter(TParameterStatistics& out, double variance, double tQuantile,
                   const boost::math::students_t& dist, bool tests) {
  out.StdErr = std::sqrt(variance);
  out.RelativeStdErrPercent = out.Value == 0.0 ? NaN : 100.0 * out.StdErr / std::abs(out.Value);
  out.T = out.Value / out.StdErr;
  out.P = tests ? TwoSidedP(dist, out.T) : NaN;
  out.CiLow = out.Value - tQuantile * out.StdErr;
  out.CiHigh = out.Value + tQuantile * out.StdErr;
}

void MarkWithoutError(TParameterStatistics& out) {
  out.Identifiable = false;
  out.StdErr = out.RelativeStdErrPercent = out.T = out.P = out.CiLow = out.CiHigh = NaN;
}

}  // namespace

bool TFitStatistics::AnyNotIdentifiable() const {
  return std::any_of(Parameters.begin(), Parameters.end(),
                     [](const TParameterStatistics& p) { return !p.Fixed && !p.Identifiable; });
}

namespace {

// Every figure NaN, every parameter without an error; stats' vectors keep their storage.
void FormEmptyStatistics(TFitStatistics& stats, const std::vector<TParameterInput>& parameters) {
  const std::size_t count = parameters.size();
  std::vector<TParameterStatistics> kept = std::move(stats.Parameters);
  std::vector<double> covariance = std::move(stats.Covariance);
  std::vector<double> correlation = std::move(stats.Correlation);
  std::vector<double> band = std::move(stats.BandCovariance);
  stats = TFitStatistics{};
  stats.Parameters = std::move(kept);
  stats.Parameters.clear();
  stats.Covariance = std::move(covariance);
  stats.Correlation = std::move(correlation);
  stats.BandCovariance = std::move(band);
  for (const TParameterInput& p : parameters) {
    TParameterStatistics& out = stats.Parameters.emplace_back();
    out.Name = p.Name;
    out.Value = p.Value;
    out.Fixed = p.Fixed;
    out.OnBound = p.OnBound;
    MarkWithoutError(out);
  }
  stats.Covariance.assign(count * count, NaN);
  stats.Correlation.assign(count * count, NaN);
  stats.BandCovariance.assign(count * count, 0.0);
  stats.Rss = stats.S2 = stats.S = stats.ReducedChi2 = stats.Aic = stats.Bic = NaN;
  stats.R2 = stats.R2Adjusted = stats.TQuantile = stats.ObservationVariance = NaN;
  for (const TParameterInput& p : parameters)
    if (!p.Fixed) ++stats.FreeParameters;
}

TFitStatistics EmptyStatistics(const std::vector<TParameterInput>& parameters) {
  TFitStatistics stats;
  FormEmptyStatistics(stats, parameters);
  return stats;
}

}  // namespace

TFitStatistics MissingStatistics(std::vector<TParameterInput> parameters, TStatisticsGap gap,
                                 int gapRow) {
  TFitStatistics stats = EmptyStatistics(parameters);
  stats.Gap = gap;
  stats.GapRow = gapRow;
  return stats;
}

void FormFitFigures(TFitStatistics& stats, const TFitSums& sums, bool tests) {
  const int n = sums.Rows;
  const int rank = sums.Rank;
  const double rss = sums.Rss;
  stats.Rank = rank;
  // Degrees of freedom N - rank, as R's lm and nls and statsmodels count them: a direction
  // the data cannot determine takes no degree of freedom away from the residuals.
  const int dof = n - rank;
  stats.Dof = dof;
  stats.Rss = rss;
  stats.S2 = rss / dof;
  stats.S = std::sqrt(stats.S2);
  stats.ReducedChi2 = sums.Chi2 / dof;
  // -2 ln L of independent normal errors of variance sigma^2 / w at sigma^2 = Rss / N; the
  // figures counted are the determined directions and the variance (rank + 1).
  const double minus2LogL =
      n * (std::log(2.0 * std::numbers::pi) + std::log(rss / n) + 1.0) - sums.SumLogW;
  stats.Aic = minus2LogL + 2.0 * (rank + 1);
  stats.Bic = minus2LogL + std::log(static_cast<double>(n)) * (rank + 1);
  stats.R2 = 1.0 - rss / sums.Sst;
  stats.R2Adjusted = 1.0 - (1.0 - stats.R2) * (n - 1) / dof;
  // The mean of w over all rows is 1 / rows (sum w = 1) for a weighted fit.
  stats.ObservationVariance = stats.Weighted ? stats.S2 * static_cast<double>(sums.AllRows) : stats.S2;

  const boost::math::students_t dist(dof);
  stats.TQuantile =
      tests ? boost::math::quantile(boost::math::complement(dist, (1.0 - ConfidenceLevel) / 2))
            : NaN;
}

void FillParameterError(TParameterStatistics& out, double variance, const TFitStatistics& stats) {
  out.Identifiable = true;
  FillParameter(out, variance, stats.TQuantile, boost::math::students_t(stats.Dof), true);
}

struct TStatisticsWorkspace::TImpl {
  std::vector<std::size_t> Free;
  std::vector<std::size_t> Used;
  std::vector<bool> Identifiable;
  TMatrix A;
  Eigen::VectorXd Scale;
  TMatrix R;
  TMatrix RInverse;
  Eigen::JacobiSVD<TMatrix> Svd;
  Eigen::MatrixXd Inverse;
  Eigen::VectorXd NullPart;
};

namespace {

// How far the smallest singular value of R must provably lie above the SVD's rank limit
// (largest singular value * max(N, p) * epsilon) for R to count as full rank without an
// SVD: far more than the SVD's own rounding of the singular values (a few p * epsilon *
// the largest), so the SVD would find every one of them above the limit too.
constexpr double kFullRankMargin = 16.0;

// (R'R)^-1 = R^-1 R^-T of the p x p upper triangular R when R is certainly of full rank,
// which is the common case and needs no SVD; false (inverse unset) when that cannot be
// shown, and the SVD decides the rank. The bounds hold for any matrix: the smallest
// singular value is at least 1 / ||R^-1||_F and the largest at most ||R||_F. The product
// is summed in one order for (i, j) and (j, i), so the inverse is exactly symmetric as the
// SVD's sum of outer products is.
bool InvertFullRank(const TMatrix& r, int rows, TMatrix& rInverse, Eigen::MatrixXd& inverse) {
  const Eigen::Index p = r.rows();
  for (Eigen::Index k = 0; k < p; ++k) {
    if (r(k, k) == 0.0) return false;
  }
  rInverse.setIdentity(p, p);
  r.triangularView<Eigen::Upper>().solveInPlace(rInverse);
  const double inverseNorm = rInverse.norm();
  const double limit =
      kFullRankMargin * r.norm() * static_cast<double>(rows) * std::numeric_limits<double>::epsilon();
  if (!std::isfinite(inverseNorm) || !(1.0 / inverseNorm > limit)) return false;
  inverse.resize(p, p);
  for (Eigen::Index i = 0; i < p; ++i) {
    for (Eigen::Index j = i; j < p; ++j) {
      double sum = 0.0;
      for (Eigen::Index k = j; k < p; ++k) sum += rInverse(i, k) * rInverse(j, k);
      inverse(i, j) = sum;
      inverse(j, i) = sum;
    }
  }
  return true;
}

}  // namespace

TStatisticsWorkspace::TStatisticsWorkspace() : impl_(std::make_unique<TImpl>()) {}
TStatisticsWorkspace::~TStatisticsWorkspace() = default;

TFitStatistics ComputeFitStatistics(const TStatisticsInput& input) {
  TStatisticsWorkspace workspace;
  return ComputeFitStatistics(input, workspace);
}

TFitStatistics ComputeFitStatistics(const TStatisticsInput& input, TStatisticsWorkspace& workspace) {
  TFitStatistics stats;
  ComputeFitStatistics(input, workspace, stats);
  return stats;
}

void ComputeFitStatistics(const TStatisticsInput& input, TStatisticsWorkspace& workspace,
                          TFitStatistics& stats) {
  TStatisticsWorkspace::TImpl& ws = workspace.Impl();
  const std::size_t count = input.Parameters.size();
  const std::size_t rows = input.Observed.size();
  if (input.Fitted.size() != rows || input.Jacobian.size() != rows * count ||
      (!input.Weights.empty() && input.Weights.size() != rows))
    throw std::invalid_argument("statistics: the sizes of the rows and the parameters differ");

  FormEmptyStatistics(stats, input.Parameters);
  stats.LeastSquaresApproximation = input.LeastSquaresApproximation;
  stats.Weighted = !input.Weights.empty();
  stats.Rows = static_cast<int>(rows);

  std::vector<std::size_t>& free = ws.Free;
  free.clear();
  for (std::size_t j = 0; j < count; ++j)
    if (!input.Parameters[j].Fixed) free.push_back(j);
  const int p = static_cast<int>(free.size());

  // The loss's weights w = W / sum W; rows of weight 0 carry no information and do not count.
  double sumW = 0.0;
  for (double w : input.Weights) {
    if (!(w >= 0.0)) {
      stats.Gap = std::isnan(w) ? TStatisticsGap::NotFinite : TStatisticsGap::NegativeWeight;
      return;
    }
    sumW += w;
  }
  auto weightOf = [&](std::size_t i) { return stats.Weighted ? input.Weights[i] / sumW : 1.0; };
  std::vector<std::size_t>& used = ws.Used;
  used.clear();
  for (std::size_t i = 0; i < rows; ++i)
    if (!stats.Weighted || input.Weights[i] > 0.0) used.push_back(i);
  const int n = static_cast<int>(used.size());
  stats.Rows = n;
  if (p == 0) {
    stats.Gap = TStatisticsGap::NoFreeParameters;
    return;
  }
  if (n <= p) {
    stats.Gap = TStatisticsGap::TooFewRows;
    return;
  }
  if (stats.Weighted && !(sumW > 0.0 && std::isfinite(sumW))) {
    stats.Gap = TStatisticsGap::NotFinite;
    return;
  }

  // sqrt(w) * J over the free columns, and the sums of the fit figures.
  TMatrix& a = ws.A;
  a.resize(n, p);
  double rss = 0.0, chi2 = 0.0, sumLogW = 0.0, sumWY = 0.0, sumWUsed = 0.0;
  for (int r = 0; r < n; ++r) {
    const std::size_t i = used[static_cast<std::size_t>(r)];
    const double y = input.Observed[i];
    const double residual = y - input.Fitted[i];
    if (!std::isfinite(y) || !std::isfinite(residual)) {
      stats.Gap = TStatisticsGap::NotFinite;
      return;
    }
    const double w = weightOf(i);
    const double root = std::sqrt(w);
    for (int c = 0; c < p; ++c) {
      const double d = input.Jacobian[i * count + free[static_cast<std::size_t>(c)]];
      if (!std::isfinite(d)) {
        stats.Gap = TStatisticsGap::NotFinite;
        return;
      }
      a(r, c) = root * d;
    }
    rss += w * residual * residual;
    chi2 += (stats.Weighted ? input.Weights[i] : 1.0) * residual * residual;
    sumLogW += std::log(w);
    sumWY += w * y;
    sumWUsed += w;
  }
  const double meanY = sumWY / sumWUsed;
  double sst = 0.0;
  for (std::size_t i : used) {
    const double d = input.Observed[i] - meanY;
    sst += weightOf(i) * d * d;
  }

  // Unit columns make the rank decision independent of the parameters' scales; a column
  // of zeros stays zero and shows as a null direction of its own.
  Eigen::VectorXd& scale = ws.Scale;
  scale.resize(p);
  for (int c = 0; c < p; ++c) {
    const double norm = a.col(c).norm();
    scale(c) = norm > 0.0 ? norm : 1.0;
    a.col(c) /= scale(c);
  }
  // A = QR: the singular values and right vectors of A are those of the p x p R. The
  // factorisation works in A's own storage, so a big table's A is not copied again (the
  // SVD's own preconditioner of a tall matrix would copy it twice).
  const Eigen::HouseholderQR<Eigen::Ref<TMatrix>> qr(a);
  TMatrix& r = ws.R;
  r = qr.matrixQR().topRows(p).triangularView<Eigen::Upper>();
  Eigen::MatrixXd& inverse = ws.Inverse;  // (A'A)^+ of the scaled A
  Eigen::VectorXd& nullPart = ws.NullPart;
  nullPart.setZero(p);
  int rank = p;
  if (!InvertFullRank(r, std::max(n, p), ws.RInverse, inverse)) {
    const Eigen::JacobiSVD<TMatrix>& svd = ws.Svd.compute(r, Eigen::ComputeFullV);
    const Eigen::VectorXd& sigma = svd.singularValues();
    const Eigen::MatrixXd& v = svd.matrixV();
    const double limit =
        sigma(0) * static_cast<double>(std::max(n, p)) * std::numeric_limits<double>::epsilon();
    inverse.setZero(p, p);
    rank = 0;
    for (int k = 0; k < p; ++k) {
      if (sigma(k) > limit) {
        ++rank;
        inverse += v.col(k) * v.col(k).transpose() / (sigma(k) * sigma(k));
      } else {
        nullPart += v.col(k).cwiseAbs2();
      }
    }
  }
  FormFitFigures(stats, {.Rows = n, .Rank = rank, .Rss = rss, .Chi2 = chi2, .SumLogW = sumLogW,
                         .Sst = sst, .AllRows = static_cast<int>(rows)},
                 input.Tests);
  const boost::math::students_t dist(stats.Dof);

  std::vector<bool>& identifiable = ws.Identifiable;
  identifiable.assign(count, false);
  for (int c = 0; c < p; ++c)
    identifiable[free[static_cast<std::size_t>(c)]] = std::sqrt(nullPart(c)) <= NullComponentLimit;
  for (int r = 0; r < p; ++r) {
    for (int c = 0; c < p; ++c) {
      const std::size_t jr = free[static_cast<std::size_t>(r)];
      const std::size_t jc = free[static_cast<std::size_t>(c)];
      const double cov = stats.S2 * inverse(r, c) / (scale(r) * scale(c));
      stats.BandCovariance[jr * count + jc] = cov;
      if (identifiable[jr] && identifiable[jc]) stats.Covariance[jr * count + jc] = cov;
    }
  }
  for (std::size_t j = 0; j < count; ++j) {
    if (!identifiable[j]) continue;
    TParameterStatistics& out = stats.Parameters[j];
    out.Identifiable = true;
    FillParameter(out, stats.Covariance[j * count + j], stats.TQuantile, dist, input.Tests);
  }
  for (std::size_t r = 0; r < count; ++r) {
    for (std::size_t c = 0; c < count; ++c) {
      if (!identifiable[r] || !identifiable[c]) continue;
      const double denominator =
          std::sqrt(stats.Covariance[r * count + r] * stats.Covariance[c * count + c]);
      // Exact on the diagonal, also when the variance is 0 (a perfect fit).
      stats.Correlation[r * count + c] =
          r == c ? 1.0 : stats.Covariance[r * count + c] / denominator;
    }
  }
}

TBandHalfWidths BandHalfWidths(const TFitStatistics& stats, std::span<const double> gradient,
                               double observationWeight) {
  const std::size_t count = stats.Parameters.size();
  if (gradient.size() != count)
    throw std::invalid_argument("statistics: the gradient's size differs from the parameters'");
  if (!stats.Available()) return {NaN, NaN};
  double variance = 0.0;
  for (std::size_t r = 0; r < count; ++r)
    for (std::size_t c = 0; c < count; ++c)
      if (!stats.Parameters[r].Fixed && !stats.Parameters[c].Fixed)
        variance += gradient[r] * stats.BandCovariance[r * count + c] * gradient[c];
  // Rounding may leave a tiny negative value where the true variance is 0.
  variance = std::max(variance, 0.0);
  return {stats.TQuantile * std::sqrt(variance),
          stats.TQuantile * std::sqrt(variance + stats.ObservationVariance / observationWeight)};
}

std::vector<TFitFigure> FitFigures(const TFitStatistics& s) {
  return {
      {"Observations N", "observations", "n", static_cast<double>(s.Rows), true},
      {"Free parameters p", "free parameters", "p", static_cast<double>(s.FreeParameters), true},
      {"Degrees of freedom N \u2212 rank", "degrees of freedom", "dof",
       static_cast<double>(s.Dof), true},
      {"Rank of the Jacobian", "rank", "rank", static_cast<double>(s.Rank), true},
      {s.Weighted ? "Weighted residual sum of squares" : "Residual sum of squares",
       "residual sum of squares", "rss", s.Rss, false},
      {"Residual variance s\u00b2", "residual variance s^2", "s2", s.S2, false},
      {"Residual standard deviation s", "residual standard deviation s", "s", s.S, false},
      {"Reduced \u03c7\u00b2", "reduced chi^2", "reduced_chi2", s.ReducedChi2, false},
      {"AIC", "AIC", "aic", s.Aic, false},
      {"BIC", "BIC", "bic", s.Bic, false},
      // A weighted fit's R^2 is of the weighted sums; the progress display's R^2 is always
      // of the plain ones, so the two are named apart.
      {s.Weighted ? "Weighted R\u00b2" : "R\u00b2",
       s.Weighted ? "weighted R^2 (statistics)" : "R^2 (statistics)", "r2", s.R2, false},
      {s.Weighted ? "Adjusted weighted R\u00b2" : "Adjusted R\u00b2",
       s.Weighted ? "adjusted weighted R^2" : "adjusted R^2", "r2_adjusted", s.R2Adjusted,
       false},
      {"Student t quantile (95 %)", "t quantile (95 %)", "t_quantile", s.TQuantile, false},
  };
}

TFitFigure RobustScaleFigure(double scale) {
  return {"Robust scale c", "robust scale", "robust_scale", scale, false};
}

const std::vector<TParameterColumn>& ParameterColumns() {
  using P = TParameterStatistics;
  using C = TParameterCell;
  static const std::vector<TParameterColumn> columns = {
      {"Value", "value", "value", 10, [](const P& p) { return p.Value; }, C::Number, true, false},
      {"Std. error", "std. error", "stderr", 6, [](const P& p) { return p.StdErr; }, C::Error,
       true, false},
      {"Rel. error %", nullptr, "relative_stderr_percent", 3,
       [](const P& p) { return p.RelativeStdErrPercent; }, C::AfterError, false, false},
      {"95% low", "95% interval", "ci95", 10, [](const P& p) { return p.CiLow; }, C::AfterError,
       true, true},
      {"95% high", nullptr, nullptr, 10, [](const P& p) { return p.CiHigh; }, C::AfterError, true,
       false},
      {"t", nullptr, "t", 5, [](const P& p) { return p.T; }, C::AfterError, false, false},
      {"p", nullptr, "p", 3, [](const P& p) { return p.P; }, C::AfterError, false, false},
  };
  return columns;
}

const char* NoErrorReason(const TParameterStatistics& p) {
  if (p.Fixed) return "fixed";
  if (!p.Identifiable) return "not identifiable";
  return nullptr;
}

const char* SignificantFormat(int digits) {
  static constexpr const char* kFormats[] = {"%.1g",  "%.2g",  "%.3g",  "%.4g",  "%.5g",  "%.6g",
                                             "%.7g",  "%.8g",  "%.9g",  "%.10g", "%.11g", "%.12g",
                                             "%.13g", "%.14g", "%.15g", "%.16g", "%.17g"};
  if (digits < 1 || digits > static_cast<int>(std::size(kFormats)))
    throw std::invalid_argument("SignificantFormat takes 1 to 17 digits");
  return kFormats[digits - 1];
}

bool FigureKnown(const TFitStatistics& stats, const TFitFigure& figure) {
  return stats.Available() || (figure.Integer && figure.Value > 0);
}

std::vector<std::string> StatisticsNotes(const TFitStatistics& stats) {
  std::vector<std::string> notes;
  switch (stats.Gap) {
    case TStatisticsGap::None:
      break;
    case TStatisticsGap::NoFreeParameters:
      notes.push_back("No statistics: the model has no free parameter.");
      return notes;
    case TStatisticsGap::TooFewRows:
      notes.push_back("No statistics: " + std::to_string(stats.Rows) + " observations for " +
                      std::to_string(stats.FreeParameters) +
                      " parameters leave no degrees of freedom (N must exceed p).");
      return notes;
    case TStatisticsGap::NotFinite:
      notes.push_back(
          "No statistics: a fitted value, an observation or a derivative of the model is not "
          "finite at the fitted parameters.");
      return notes;
    case TStatisticsGap::NegativeWeight:
      notes.push_back("No statistics: a weight is below 0.");
      return notes;
    case TStatisticsGap::NotDifferentiable:
      notes.push_back("No statistics: the model has no value or no derivative at row " +
                      std::to_string(stats.GapRow + 1) + " at the fitted parameters.");
      return notes;
  }
  if (stats.LeastSquaresApproximation)
    notes.push_back(
        "The fit minimised another loss than a sum of squares: these figures are the "
        "least-squares approximation at the fitted point.");
  std::string unidentified;
  std::string onBound;
  for (const TParameterStatistics& p : stats.Parameters) {
    if (!p.Fixed && !p.Identifiable) unidentified += (unidentified.empty() ? "" : ", ") + p.Name;
    if (p.OnBound) onBound += (onBound.empty() ? "" : ", ") + p.Name;
  }
  if (!unidentified.empty())
    notes.push_back(
        "Not identifiable (the data cannot separate them from the other parameters, "
        "so they have no standard error): " +
        unidentified + ".");
  if (!onBound.empty())
    notes.push_back(
        "On a bound (their errors are those of the unbounded problem there): " + onBound + ".");
  return notes;
}

}  // namespace sa

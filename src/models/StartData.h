// The rows a start rule reads (x, y and weight, sorted by x, big tables reduced to bin
// means) and the linear least squares that the rules share.
#pragma once

#include <Eigen/Dense>

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace sa::models {

// Rows with a finite x and y and a weight > 0, in increasing x. A table of more rows than a
// rule needs is reduced to bins of consecutive rows (in x order), each the weighted mean of
// its x and y with the sum of its weights: the shape of the data survives, and a rule
// costs the same for 10^3 and 10^6 rows beyond the sort.
struct TStartData {
  // The bins of a reduced table: as many rows as the synthetic acceptance sets have at most,
  // so the rules read every row of those, and a fine enough view of any larger table.
  static constexpr std::size_t ReducedRows = 200;

  std::vector<double> X;
  std::vector<double> Y;
  std::vector<double> W;

  std::size_t Size() const { return X.size(); }
  double XMin() const { return X.front(); }
  double XMax() const { return X.back(); }
  // XMax - XMin, or 1 when all x are equal (a scale for steps, never 0).
  double Span() const;
};

// The rows given as columns of equal length, reduced to at most maxRows bins; rows whose x
// or y is not finite or whose weight is not > 0 are left out.
TStartData MakeStartData(std::span<const double> x, std::span<const double> y,
                         std::span<const double> w, std::size_t maxRows);

// The data reduced to at most rows bins as MakeStartData reduces a table (a copy when they
// have no more rows): the rows a rule's coarse search scores its candidates on.
TStartData CoarseCopy(const TStartData& data, std::size_t rows);

// Weighted linear least squares of y on the columns of basis (one row per data row):
// coefficients minimising sum w (y - basis*c)^2, by a column-pivoting QR of the weighted,
// column-scaled matrix. Residual is that sum at the coefficients; +inf when a column or
// the fit is not finite.
struct TLinearFit {
  Eigen::VectorXd Coefficients;
  double Residual = 0.0;
};
TLinearFit LinearLeastSquares(const Eigen::MatrixXd& basis, const TStartData& data);

// The weighted mean of y over the first (low) or the last rows in x order: a tenth of the
// rows, at least 3 (all when fewer): the data's plateau at that end.
double EndMean(const TStartData& data, bool high);

// y smoothed by a centred moving average over about a twentieth of the rows (at least 1
// row each side, never beyond the ends).
std::vector<double> Smoothed(const TStartData& data);

// The first x, from the low end, where the smoothed curve crosses level (interpolated
// between the two rows either side); the middle of the range when it never does.
double CrossingX(const TStartData& data, const std::vector<double>& smooth, double level);

// Straight line u = slope*t + intercept by weighted least squares over the pairs; both NaN
// for fewer than 2 pairs or all t equal.
struct TLine {
  double Slope;
  double Intercept;
};
TLine FitLine(std::span<const double> t, std::span<const double> u, std::span<const double> w);

// A model linear in some coefficients once its other ("nonlinear") parameters q are given:
// Basis fills one column per coefficient for every row of the data.
using TBasis = std::function<void(std::span<const double> q, const TStartData& data,
                                  Eigen::MatrixXd& columns)>;

// How a nonlinear parameter is varied by the search: a scale or rate (> 0) by factors, a
// position or shape by additions of a step.
enum class TStepKind { Factor, Add };
struct TNonlinear {
  TStepKind Kind;
  double Step;  // first factor (> 1) or addition (> 0)
};

// The residual of the linear fit at q, and the fit's coefficients.
TLinearFit ProjectedFit(const TBasis& basis, std::span<const double> q, const TStartData& data);

// A pattern search on q from its start, each trial scored by ProjectedFit: every parameter
// in turn tried a step up and down, steps halved (factors square-rooted) when none helps,
// for at most rounds halvings. Returns the best q with its fit.
TLinearFit RefineProjected(const TBasis& basis, std::vector<double>& q,
                           std::span<const TNonlinear> kinds, const TStartData& data,
                           int rounds = 12);

// Levenberg-Marquardt on q from its start over the residuals of ProjectedFit (variable
// projection: the coefficients solved exactly at every point, so the solver moves in the
// nonlinear parameters alone), a Factor parameter on the log of its value (it stays > 0),
// an Add parameter in units of its step; derivatives by forward differences. A point where
// the basis has no finite fit is refused like a step uphill; the solve ends when a step
// changes the sum of squares or q (relatively) by less than tolerance. Returns the best q
// with its fit, never worse than the start's.
TLinearFit SolveProjected(const TBasis& basis, std::vector<double>& q,
                          std::span<const TNonlinear> kinds, const TStartData& data,
                          double tolerance = 1e-8);

// Log-spaced values from low to high (count >= 2), both included.
std::vector<double> LogGrid(double low, double high, int count);

}  // namespace sa::models

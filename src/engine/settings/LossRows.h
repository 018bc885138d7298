// One row per loss function: its index in project files, its name for the command line, its
// caption, how its sums over the rows are formed and finished, and what a fit of it means.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "engine/settings/RowTable.h"

namespace sa {

// The loss-function indexes: the item indexes of the window's list and what project files
// store (as plain numbers, so an index never changes; a new loss takes the next one).
enum TLossIndex : int {
  LossSquares = 0,
  LossAbsolute = 1,
  LossWeightedSquares = 2,
  LossWeightedAbsolute = 3,
  LossLikelihood = 4,
  LossNormalisation = 5,
  LossUserDefined = 6,  // the user's loss formula
  // The robust losses of the residual r = sqrt(W) d scaled by the run's scale c: the sum
  // of c^2 rho((r/c)^2), rho as the standard least-squares libraries define it.
  LossHuber = 7,
  LossSoftL1 = 8,
  LossCauchy = 9,
  LossArctan = 10,
  LossCount  // see LossRows
};

// What one evaluation sums over the rows: SSQ, the sum of squared deviations (it feeds the
// statistics of every loss), Terms, the sum of the loss's own row terms, and SST, the sum of
// squares about the mean (it does not depend on the point).
struct TLossSums {
  double Ssq = 0.0;
  double Terms = 0.0;
  double Sst = 0.0;
};

// How a least-squares solver minimises a loss: not at all, as the sum of its (weighted)
// squared residuals, or as a sequence of sums of squares reweighted by the absolute
// deviations.
enum class TLeastSquaresForm { None, Squares, Reweighted, Robust };

struct TLossRow {
  TLossIndex Index;
  const char* Name;     // as --loss spells it
  const char* Caption;  // the window's list
  // A row's term of Terms from its deviation d = Y - predicted and w, W/SumW for a weighted
  // loss and 1 otherwise; null where the loss reads only SSQ or its terms are the values of
  // the user's loss formula.
  double (*Term)(double d, double w);
  // The loss from the sums over n rows with Sigma and Etta; not finite where it cannot be
  // formed.
  double (*Value)(const TLossSums& s, double n, double sigma, double etta);
  bool UserFormula;  // the terms are the values of the document's loss formula
  bool Weighted;     // the terms take each row's W/SumW
  bool UsesSigma;
  bool UsesEtta;
  // The loss's minimum is a least-squares fit (the likelihood of normal deviations with a
  // fixed sigma included), so the fit statistics are exact; for the others they are the
  // least-squares approximation at the fitted point.
  bool ExactStatistics;
  TLeastSquaresForm LeastSquares;
  // A robust loss: rho(z) of the squared scaled residual z = W d^2 / c^2 (rho(z) ~ z near 0),
  // the row's term being c^2 rho(z); null for the others.
  double (*Rho)(double z) = nullptr;
};

namespace loss_terms {

// sqrt(pi) * sqrt(2), formed as the product of the two roots: the normal density's
// normalising factor with sigma taken out.
inline constexpr double kSqrtPiSqrt2 = 2.5066282746310007;

inline double Absolute(double d, double w) {
  return w * std::fabs(d);
}
inline double Squared(double d, double w) {
  return w * (d * d);
}
constexpr double SumOfSquares(const TLossSums& s, double, double, double) {
  return s.Ssq;
}
constexpr double SumOfTerms(const TLossSums& s, double, double, double) {
  return s.Terms;
}
// A bounded rho keeps the sum finite for a deviation beyond the double range; such a point
// is as unusable for a robust loss as for any other.
inline double RobustSum(const TLossSums& s, double, double, double) {
  return std::isfinite(s.Ssq) ? s.Terms : std::numeric_limits<double>::quiet_NaN();
}
inline double Likelihood(const TLossSums& s, double n, double sigma, double) {
  return n * std::log(sigma * kSqrtPiSqrt2) + s.Ssq / (2.0 * (sigma * sigma));
}
// The squared distance of the likelihood's mean log density from Etta.
inline double Normalisation(const TLossSums& s, double n, double sigma, double etta) {
  const double distance =
      std::log(n / (sigma * kSqrtPiSqrt2)) - etta - s.Ssq / (2.0 * n * (sigma * sigma));
  return distance * distance;
}

// The robust losses' rho, each ~ z for small z and growing more slowly than z beyond 1.
inline double HuberRho(double z) {
  return z <= 1.0 ? z : 2.0 * std::sqrt(z) - 1.0;
}
inline double SoftL1Rho(double z) {
  return 2.0 * (std::sqrt(1.0 + z) - 1.0);
}
inline double CauchyRho(double z) {
  return std::log1p(z);
}
inline double ArctanRho(double z) {
  return std::atan(z);
}

// A robust row's term: c^2 rho(z) of z = W d^2 / c^2, W the row's weight as given and c the
// run's scale (> 0).
inline double RobustTerm(double (*rho)(double), double d, double weight, double scale) {
  const double c2 = scale * scale;
  return c2 * rho(weight * (d * d) / c2);
}

}  // namespace loss_terms

// By index; each row's Index is its position (checked below).
inline constexpr std::array<TLossRow, LossCount> LossRows = [] {
  using namespace loss_terms;
  using enum TLeastSquaresForm;
  return std::array<TLossRow, LossCount>{{
      {.Index = LossSquares,
       .Name = "squares",
       .Caption = "Minimize the sum of squared deviations",
       .Term = nullptr,
       .Value = SumOfSquares,
       .UserFormula = false,
       .Weighted = false,
       .UsesSigma = false,
       .UsesEtta = false,
       .ExactStatistics = true,
       .LeastSquares = Squares},
      {.Index = LossAbsolute,
       .Name = "absolute",
       .Caption = "Minimize the sum of absolute deviations",
       .Term = Absolute,
       .Value = SumOfTerms,
       .UserFormula = false,
       .Weighted = false,
       .UsesSigma = false,
       .UsesEtta = false,
       .ExactStatistics = false,
       .LeastSquares = Reweighted},
      {.Index = LossWeightedSquares,
       .Name = "weighted-squares",
       .Caption = "Minimize the sum of weighted squared deviations",
       .Term = Squared,
       .Value = SumOfTerms,
       .UserFormula = false,
       .Weighted = true,
       .UsesSigma = false,
       .UsesEtta = false,
       .ExactStatistics = true,
       .LeastSquares = Squares},
      {.Index = LossWeightedAbsolute,
       .Name = "weighted-absolute",
       .Caption = "Minimize the sum of weighted absolute deviations",
       .Term = Absolute,
       .Value = SumOfTerms,
       .UserFormula = false,
       .Weighted = true,
       .UsesSigma = false,
       .UsesEtta = false,
       .ExactStatistics = false,
       .LeastSquares = Reweighted},
      {.Index = LossLikelihood,
       .Name = "likelihood",
       .Caption = "Maximize the likelihood function",
       .Term = nullptr,
       .Value = Likelihood,
       .UserFormula = false,
       .Weighted = false,
       .UsesSigma = true,
       .UsesEtta = false,
       .ExactStatistics = true,
       .LeastSquares = Squares},
      {.Index = LossNormalisation,
       .Name = "normalization",
       .Caption = "Normalization method",
       .Term = nullptr,
       .Value = Normalisation,
       .UserFormula = false,
       .Weighted = false,
       .UsesSigma = true,
       .UsesEtta = true,
       .ExactStatistics = false,
       .LeastSquares = None},
      {.Index = LossUserDefined,
       .Name = "user-defined",
       .Caption = "User defined",
       .Term = nullptr,
       .Value = SumOfTerms,
       .UserFormula = true,
       .Weighted = false,
       .UsesSigma = false,
       .UsesEtta = false,
       .ExactStatistics = false,
       .LeastSquares = None},
      {.Index = LossHuber,
       .Name = "huber",
       .Caption = "Minimize the Huber loss of the scaled residuals",
       .Term = nullptr,
       .Value = RobustSum,
       .UserFormula = false,
       .Weighted = false,
       .UsesSigma = false,
       .UsesEtta = false,
       .ExactStatistics = false,
       .LeastSquares = Robust,
       .Rho = HuberRho},
      {.Index = LossSoftL1,
       .Name = "soft-l1",
       .Caption = "Minimize the soft L1 loss of the scaled residuals",
       .Term = nullptr,
       .Value = RobustSum,
       .UserFormula = false,
       .Weighted = false,
       .UsesSigma = false,
       .UsesEtta = false,
       .ExactStatistics = false,
       .LeastSquares = Robust,
       .Rho = SoftL1Rho},
      {.Index = LossCauchy,
       .Name = "cauchy",
       .Caption = "Minimize the Cauchy loss of the scaled residuals",
       .Term = nullptr,
       .Value = RobustSum,
       .UserFormula = false,
       .Weighted = false,
       .UsesSigma = false,
       .UsesEtta = false,
       .ExactStatistics = false,
       .LeastSquares = Robust,
       .Rho = CauchyRho},
      {.Index = LossArctan,
       .Name = "arctan",
       .Caption = "Minimize the arctan loss of the scaled residuals",
       .Term = nullptr,
       .Value = RobustSum,
       .UserFormula = false,
       .Weighted = false,
       .UsesSigma = false,
       .UsesEtta = false,
       .ExactStatistics = false,
       .LeastSquares = Robust,
       .Rho = ArctanRho},
  }};
}();

static_assert(row_table::InIndexOrder(LossRows), "each loss row sits at its index");

// The captions in index order, as the window's list shows them.
inline constexpr std::array<const char*, LossCount> LossCaptions = row_table::CaptionsOf(LossRows);

// The row of a loss index, or null for an index outside the list.
constexpr const TLossRow* FindLossRow(int loss) {
  return row_table::Find(LossRows, loss);
}

// A flag of the row of loss; false for an index outside the list.
constexpr bool LossFlag(int loss, bool TLossRow::*flag) {
  const TLossRow* row = FindLossRow(loss);
  return row != nullptr && row->*flag;
}
// What a loss reads besides the model and the table; the dialogs show a setting only where
// it is read.
constexpr bool UsesSigma(int loss) {
  return LossFlag(loss, &TLossRow::UsesSigma);
}
constexpr bool UsesEtta(int loss) {
  return LossFlag(loss, &TLossRow::UsesEtta);
}
constexpr bool UsesWeights(int loss) {
  return LossFlag(loss, &TLossRow::Weighted);
}
constexpr bool UsesLossFormula(int loss) {
  return LossFlag(loss, &TLossRow::UserFormula);
}
constexpr bool MinimisesSumOfSquares(int loss) {
  return LossFlag(loss, &TLossRow::ExactStatistics);
}
// A loss of the scaled residuals, which reads the run's scale (the "Scale" setting).
constexpr bool IsRobustLoss(int loss) {
  const TLossRow* row = FindLossRow(loss);
  return row != nullptr && row->Rho != nullptr;
}
constexpr TLeastSquaresForm LeastSquaresFormOf(int loss) {
  const TLossRow* row = FindLossRow(loss);
  return row != nullptr ? row->LeastSquares : TLeastSquaresForm::None;
}

}  // namespace sa

// The sums a loss function forms over the rows and the step that turns them into the loss
// value, StdErr and R^2, shared by the loss functions and their row-by-row reference.
#pragma once

#include <cmath>
#include <limits>

#include "engine/context/RunContext.h"
#include "engine/settings/RunSettings.h"

namespace sa::loss_sums {

// sqrt(pi) * sqrt(2), formed as the product of the two roots: the normal density's
// normalising factor with sigma taken out.
inline constexpr double kSqrtPiSqrt2 = 2.5066282746310007;

// The statistics every loss reports; only a loss that is not finite makes a point not
// evaluable, so an R^2 that is NaN or infinite (constant observed values) is passed on.
inline void SetStatistics(TRunStats& run, double ssq, double sst, double n) {
  const double stdErr = std::sqrt(ssq / n);
  run.StdErr = stdErr;
  run.RSquared = 1.0 - stdErr * stdErr / (sst / n);
}

inline bool Fail(TRunContext& ctx, int row, bool inLossFormula, TRowFailure cause) {
  ctx.LastFailure = {row, inLossFormula, cause};
  return false;
}

// A failure of Evaluate (false) or the fault it threw.
inline TRowFailure MathError() {
  return {TRowFailure::TCause::MathError, TFloatingPointFault::Kind::InvalidOperation};
}
inline TRowFailure Fault(const TFloatingPointFault& fault) {
  return {TRowFailure::TCause::Fault, fault.kind()};
}

// The sums of losses 0 to 5 over the rows; each kind forms only the sums its value needs
// (SSQ and SST feed the statistics of all of them), so the weights take part in losses 2
// and 3 only.
struct TDeviationSums {
  double Ssq = 0.0;
  double Sad = 0.0;
  double Wssq = 0.0;
  double Wsad = 0.0;
  double Sst = 0.0;
};

// The value of loss kind 0..5 from its sums over n rows, with sigma and etta for the losses
// 4 and 5; not finite where the loss cannot be formed (NaN for another kind).
inline double DeviationLossValue(int kind, const TDeviationSums& s, double n, double sigma,
                                 double etta) {
  switch (kind) {
    case LossSquares:
      return s.Ssq;
    case LossAbsolute:
      return s.Sad;
    case LossWeightedSquares:
      return s.Wssq;
    case LossWeightedAbsolute:
      return s.Wsad;
    case LossLikelihood:
      return n * std::log(sigma * kSqrtPiSqrt2) + s.Ssq / (2.0 * (sigma * sigma));
    case LossNormalisation: {
      const double distance =
          std::log(n / (sigma * kSqrtPiSqrt2)) - etta - s.Ssq / (2.0 * n * (sigma * sigma));
      return distance * distance;
    }
    default:
      return std::numeric_limits<double>::quiet_NaN();
  }
}

template <int Kind>
bool FinishDeviationLoss(TRunContext& ctx, TEvalBlock& block, const TDeviationSums& s) {
  const double n = ctx.Data.RowCount;
  const double value = DeviationLossValue(Kind, s, n, *block.SigmaRef, *block.EttaRef);
  if (!std::isfinite(value)) return Fail(ctx, -1, false, {});

  SetStatistics(ctx.Run, s.Ssq, s.Sst, n);
  block.Result = value;
  return true;
}

// The user's loss formula, summed over the rows. It sees the row's absolute deviation as
// Obs_Pred, the row's data variables and weight, and the model parameters it names at
// their values for this point.
inline bool FinishUserLoss(TRunContext& ctx, TEvalBlock& block, double ssq, double sst,
                           double sum) {
  if (!std::isfinite(sum)) return Fail(ctx, -1, false, {});
  SetStatistics(ctx.Run, ssq, sst, ctx.Data.RowCount);
  block.Result = sum;
  return true;
}

inline void SetLinks(TRunContext& ctx, TEvalBlock& block) {
  SetParameters(ctx.Model, ctx.Params, block.Point);
  for (const auto& [modelSymbol, lossSymbol] : ctx.Links) {
    ctx.Loss.SetValueAt(lossSymbol, ctx.Model.SymbolAt(modelSymbol)->Value);
  }
}

}  // namespace sa::loss_sums

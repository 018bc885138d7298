// The sums a loss function forms over the rows and the step that turns them into the loss
// value, StdErr and R^2, shared by the loss functions and their row-by-row reference.
#pragma once

#include <cmath>

#include "engine/context/RunContext.h"
#include "engine/settings/RunSettings.h"

namespace sa::loss_sums {

// StdErr and R^2 of the sums of squares SSQ (of the deviations) and SST (about the mean)
// over n rows.
struct TFitFigures {
  double StdErr;
  double RSquared;
};
inline TFitFigures FiguresOf(double ssq, double sst, double n) {
  const double stdErr = std::sqrt(ssq / n);
  return {stdErr, 1.0 - stdErr * stdErr / (sst / n)};
}

// The statistics every loss reports; only a loss that is not finite makes a point not
// evaluable, so an R^2 that is NaN or infinite (constant observed values) is passed on.
inline void SetStatistics(TRunStats& run, double ssq, double sst, double n) {
  const TFitFigures figures = FiguresOf(ssq, sst, n);
  run.StdErr = figures.StdErr;
  run.RSquared = figures.RSquared;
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

// The loss of row from its sums over the table's rows; false (LastFailure: the loss is not
// finite) where it cannot be formed. The statistics come from SSQ and SST.
inline bool FinishLoss(TRunContext& ctx, TEvalBlock& block, const TLossRow& row,
                       const TLossSums& s) {
  const double n = ctx.RowsInUse();
  const double value = row.Value(s, n, *block.SigmaRef, *block.EttaRef);
  if (!std::isfinite(value)) return Fail(ctx, -1, false, {});

  SetStatistics(ctx.Run, s.Ssq, s.Sst, n);
  block.Result = value;
  return true;
}

// The model's parameters, and the loss formula's names of model parameters, at the block's
// point (the loss formula sees them at their values for this point).
inline void SetLinks(TRunContext& ctx, TEvalBlock& block) {
  SetParameters(ctx.Model, ctx.Params, block.Point);
  for (const auto& [modelSymbol, lossSymbol] : ctx.Links) {
    ctx.Loss.SetValueAt(lossSymbol, ctx.Model.SymbolAt(modelSymbol)->Value);
  }
}

}  // namespace sa::loss_sums

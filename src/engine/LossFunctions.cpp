// The seven loss functions. Each is one pass over the rows in row order, summing from 0.0,
// with one model value per row (and one value of the user's loss formula for loss 6) and
// nothing else per row: no allocation, no name lookup, no lock (the caller holds the run's
// state lock around the whole evaluation).
//
// The formulas are evaluated a block of rows at a time over the context's Prepared rows,
// then the block's terms are added row by row, so the sums take the same terms in the same
// order as a pass of SetRowValues and Evaluate per row would; the sum of squares about the
// mean does not depend on the point and was formed once. A pass stops at the first row that
// fails, leaves the formulas' symbols as a row-by-row pass leaves them (the row values of the
// last row visited, its Obs_Pred) and records the failure in LastFailure.

#include "engine/LossFunctions.h"

#include <algorithm>
#include <cmath>

#include "engine/LossSums.h"

namespace sa {
namespace {

using namespace loss_sums;

template <int Kind>
bool BlockDeviationLoss(TOpMethCalcParam& ctx, TEvalBlock& block) {
  TPreparedRows& p = ctx.Prepared;
  const std::vector<TDataRec>& rows = ctx.Data.Rows;
  SetParameters(ctx.Model, ctx.Params, block.Point);

  TDeviationSums s;
  const int count = static_cast<int>(p.Y.size());
  for (int first = 0; first < count; first += BlockRows) {
    const int length = std::min(BlockRows, count - first);
    const int done = p.Model.Evaluate(first, length);
    if (done < length) {
      const int row = first + done;
      SetRowValues(ctx.Model, ctx.ModelVars, rows[static_cast<std::size_t>(row)]);
      return Fail(ctx, row, false, p.Model.Failure());
    }
    const double* predicted = p.Model.Values();
    const double* y = p.Y.data() + first;
    [[maybe_unused]] const double* w = Kind == LossWeightedSquares || Kind == LossWeightedAbsolute
                                           ? p.ScaledW.data() + first
                                           : nullptr;
    for (int i = 0; i < length; ++i) {
      const double d = y[i] - predicted[i];
      s.Ssq += d * d;
      if constexpr (Kind == LossAbsolute) s.Sad += std::fabs(d);
      if constexpr (Kind == LossWeightedSquares) s.Wssq += w[i] * (d * d);
      if constexpr (Kind == LossWeightedAbsolute) s.Wsad += w[i] * std::fabs(d);
    }
  }
  SetRowValues(ctx.Model, ctx.ModelVars, rows.back());
  s.Sst = p.SST;
  return FinishDeviationLoss<Kind>(ctx, block, s);
}

// The loss formula's symbols as the row-by-row pass leaves them after visiting row.
void SetLossRow(TOpMethCalcParam& ctx, int row) {
  ctx.Loss.SetValueAt(ctx.ObsPredSymbol, ctx.Prepared.ObsPred[static_cast<std::size_t>(row)]);
  SetRowValues(ctx.Loss, ctx.LossVars, ctx.Data.Rows[static_cast<std::size_t>(row)]);
}

bool BlockUserLoss(TOpMethCalcParam& ctx, TEvalBlock& block) {
  TPreparedRows& p = ctx.Prepared;
  const std::vector<TDataRec>& rows = ctx.Data.Rows;
  SetLinks(ctx, block);

  double ssq = 0.0;
  double sum = 0.0;
  const int count = static_cast<int>(p.Y.size());
  for (int first = 0; first < count; first += BlockRows) {
    const int length = std::min(BlockRows, count - first);
    // The loss formula reads Obs_Pred of the rows the model evaluated; a row where the model
    // fails comes after every row of the loss formula, so a failure of the loss formula
    // at an earlier row is the first one.
    const int modelDone = p.Model.Evaluate(first, length);
    const double* predicted = p.Model.Values();
    const double* y = p.Y.data() + first;
    double* obsPred = p.ObsPred.data() + first;
    for (int i = 0; i < modelDone; ++i) obsPred[i] = std::fabs(y[i] - predicted[i]);
    const int lossDone = modelDone > 0 ? p.Loss.Evaluate(first, modelDone) : 0;
    const double* terms = p.Loss.Values();
    for (int i = 0; i < lossDone; ++i) {
      ssq += obsPred[i] * obsPred[i];
      sum += terms[i];
    }
    if (lossDone < modelDone) {
      const int row = first + lossDone;
      SetRowValues(ctx.Model, ctx.ModelVars, rows[static_cast<std::size_t>(row)]);
      SetLossRow(ctx, row);
      return Fail(ctx, row, true, p.Loss.Failure());
    }
    if (modelDone < length) {
      const int row = first + modelDone;
      SetRowValues(ctx.Model, ctx.ModelVars, rows[static_cast<std::size_t>(row)]);
      if (row > 0) SetLossRow(ctx, row - 1);
      return Fail(ctx, row, false, p.Model.Failure());
    }
  }
  SetRowValues(ctx.Model, ctx.ModelVars, rows.back());
  SetLossRow(ctx, count - 1);
  return FinishUserLoss(ctx, block, ssq, p.SST, sum);
}

constexpr auto kLossFunctions = std::to_array<TLossFunc>({
    BlockDeviationLoss<LossSquares>,
    BlockDeviationLoss<LossAbsolute>,
    BlockDeviationLoss<LossWeightedSquares>,
    BlockDeviationLoss<LossWeightedAbsolute>,
    BlockDeviationLoss<LossLikelihood>,
    BlockDeviationLoss<LossNormalisation>,
    BlockUserLoss,
});
static_assert(kLossFunctions.size() == LossCount);
static_assert(LossUserDefined == LossCount - 1);

}  // namespace

constinit const std::array<TLossFunc, LossCount> LossFunctions = kLossFunctions;

}  // namespace sa

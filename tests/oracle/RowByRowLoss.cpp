// One pass over the data rows per evaluation, each row's values set into the formulas and
// the formulas evaluated one row at a time: the plainest way to the loss, kept as the
// reference for the block evaluation.

#include "oracle/RowByRowLoss.h"

#include <array>
#include <cmath>

#include "engine/context/LossFunctions.h"
#include "engine/context/LossSums.h"

namespace sa::test {
namespace {

using namespace loss_sums;

template <int Kind>
bool RowDeviationLoss(TRunContext& ctx, TEvalBlock& block) {
  TFormula& model = ctx.Model;
  const TData& data = ctx.Data;
  const TVarTable& vars = ctx.ModelVars;
  const double meanY = data.MeanY;
  const double sumW = data.SumW;
  SetParameters(model, ctx.Params, block.Point);

  TDeviationSums s;
  const int rows = static_cast<int>(data.Rows.size());
  int i = 0;
  try {
    for (; i < rows; ++i) {
      const TDataRec& row = data.Rows[static_cast<std::size_t>(i)];
      SetRowValues(model, vars, row);
      double predicted = 0.0;
      if (!model.Evaluate(predicted)) return Fail(ctx, i, false, MathError());
      const double d = row.Y - predicted;
      s.Ssq += d * d;
      if constexpr (Kind == LossAbsolute) s.Sad += std::fabs(d);
      if constexpr (Kind == LossWeightedSquares) s.Wssq += (row.W / sumW) * (d * d);
      if constexpr (Kind == LossWeightedAbsolute) s.Wsad += (row.W / sumW) * std::fabs(d);
      const double spread = row.Y - meanY;
      s.Sst += spread * spread;
    }
  } catch (const TFloatingPointFault& fault) {
    return Fail(ctx, i, false, Fault(fault));
  }
  return FinishDeviationLoss<Kind>(ctx, block, s);
}

bool RowUserLoss(TRunContext& ctx, TEvalBlock& block) {
  TFormula& model = ctx.Model;
  TFormula& loss = ctx.Loss;
  const TData& data = ctx.Data;
  const double meanY = data.MeanY;
  const int obsPred = ctx.ObsPredSymbol;
  SetLinks(ctx, block);

  double ssq = 0.0;
  double sst = 0.0;
  double sum = 0.0;
  const int rows = static_cast<int>(data.Rows.size());
  int i = 0;
  bool inLoss = false;
  try {
    for (; i < rows; ++i) {
      const TDataRec& row = data.Rows[static_cast<std::size_t>(i)];
      SetRowValues(model, ctx.ModelVars, row);
      double predicted = 0.0;
      inLoss = false;
      if (!model.Evaluate(predicted)) return Fail(ctx, i, false, MathError());
      const double a = std::fabs(row.Y - predicted);
      ssq += a * a;
      loss.SetValueAt(obsPred, a);
      SetRowValues(loss, ctx.LossVars, row);
      double term = 0.0;
      inLoss = true;
      if (!loss.Evaluate(term)) return Fail(ctx, i, true, MathError());
      sum += term;
      const double spread = row.Y - meanY;
      sst += spread * spread;
    }
  } catch (const TFloatingPointFault& fault) {
    return Fail(ctx, i, inLoss, Fault(fault));
  }
  return FinishUserLoss(ctx, block, ssq, sst, sum);
}

constexpr auto kRowLossFunctions = std::to_array<TLossFunc>({
    RowDeviationLoss<LossSquares>,
    RowDeviationLoss<LossAbsolute>,
    RowDeviationLoss<LossWeightedSquares>,
    RowDeviationLoss<LossWeightedAbsolute>,
    RowDeviationLoss<LossLikelihood>,
    RowDeviationLoss<LossNormalisation>,
    RowUserLoss,
});
static_assert(kRowLossFunctions.size() == LossCount);

}  // namespace

bool RowByRowLoss(TRunContext& ctx, TEvalBlock& block) {
  return kRowLossFunctions[static_cast<std::size_t>(ctx.Run.LossKind)](ctx, block);
}

}  // namespace sa::test

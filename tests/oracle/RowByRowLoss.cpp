// One pass over the data rows per evaluation, each row's values set into the formulas and
// the formulas evaluated one row at a time: the plainest way to the loss, kept as the
// reference for the block evaluation.

#include "oracle/RowByRowLoss.h"

#include <array>
#include <cmath>
#include <utility>

#include "engine/context/LossFunctions.h"
#include "engine/context/LossSums.h"

namespace sa::test {
namespace {

using namespace loss_sums;

// Loss of a kind without a user formula. Each row sets the model's variables, evaluates it and
// adds to the running sums in s, which FinishLoss turns into the result after the last row. The
// parameters come from block.Point and are set once, since no row changes them.
template <int Kind>
bool RowDeviationLoss(TRunContext& ctx, TEvalBlock& block) {
  TFormula& model = ctx.Model;
  const TData& data = ctx.Data;
  const TVarTable& vars = ctx.ModelVars;
  const double meanY = data.MeanY;
  const double sumW = data.SumW;
  SetParameters(model, ctx.Params, block.Point);

  constexpr TLossRow loss = LossRows[Kind];
  TLossSums s;
  const int rows = static_cast<int>(data.Rows.size());
  int i = 0;
  // i is declared outside the try so that the handler can still name the row at which a
  // floating-point fault was raised.
  try {
    for (; i < rows; ++i) {
      const TDataRec& row = data.Rows[static_cast<std::size_t>(i)];
      SetRowValues(model, vars, row);
      double predicted = 0.0;
      if (!model.Evaluate(predicted)) return Fail(ctx, i, false, MathError());
      const double d = row.Y - predicted;
      s.Ssq += d * d;
      // A weighted kind gets the row's share of the weight sum: W = 2 with SumW = 8 passes 0.25.
      // Unweighted kinds pass 1.
      if (loss.Term != nullptr) s.Terms += loss.Term(d, loss.Weighted ? row.W / sumW : 1.0);
      // A kind with a Rho reads ctx.Prepared.RobustScale, so that has to be set before the pass.
      if (loss.Rho != nullptr)
        s.Terms += loss_terms::RobustTerm(loss.Rho, d, row.W, ctx.Prepared.RobustScale);
      const double spread = row.Y - meanY;
      s.Sst += spread * spread;
    }
  } catch (const TFloatingPointFault& fault) {
    return Fail(ctx, i, false, Fault(fault));
  }
  return FinishLoss(ctx, block, loss, s);
}

template <int Kind>
bool RowUserLoss(TRunContext& ctx, TEvalBlock& block) {
  TFormula& model = ctx.Model;
  TFormula& loss = ctx.Loss;
  const TData& data = ctx.Data;
  const double meanY = data.MeanY;
  const int obsPred = ctx.ObsPredSymbol;
  SetLinks(ctx, block);

  TLossSums s;
  const int rows = static_cast<int>(data.Rows.size());
  int i = 0;
  // Tells the handler which formula faulted. It must go back to false in each row before the model
  // runs, or a model fault in row 1 would be blamed on the loss formula that ran last in row 0.
  bool inLoss = false;
  try {
    for (; i < rows; ++i) {
      const TDataRec& row = data.Rows[static_cast<std::size_t>(i)];
      SetRowValues(model, ctx.ModelVars, row);
      double predicted = 0.0;
      inLoss = false;
      if (!model.Evaluate(predicted)) return Fail(ctx, i, false, MathError());
      // The loss formula sees only the size of the deviation: Y = 2 and a prediction of 5 give a =
      // 3, and 9 is added to Ssq.
      const double a = std::fabs(row.Y - predicted);
      s.Ssq += a * a;
      loss.SetValueAt(obsPred, a);
      SetRowValues(loss, ctx.LossVars, row);
      double term = 0.0;
      inLoss = true;
      if (!loss.Evaluate(term)) return Fail(ctx, i, true, MathError());
      s.Terms += term;
      const double spread = row.Y - meanY;
      s.Sst += spread * spread;
    }
  } catch (const TFloatingPointFault& fault) {
    return Fail(ctx, i, inLoss, Fault(fault));
  }
  return FinishLoss(ctx, block, LossRows[Kind], s);
}

// The branch not taken is discarded at compile time, so each kind instantiates just one of the two
// loops.
template <std::size_t Kind>
constexpr TLossFunc RowLossFunctionOf() {
  if constexpr (LossRows[Kind].UserFormula) {
    return RowUserLoss<Kind>;
  } else {
    return RowDeviationLoss<Kind>;
  }
}
// The indices expand in ascending order, which puts the function of kind k at position k;
// RowByRowLoss relies on that and needs LossKind below LossCount.
template <std::size_t... Kind>
constexpr std::array<TLossFunc, LossCount> RowLossFunctionsOf(std::index_sequence<Kind...>) {
  return {RowLossFunctionOf<Kind>()...};
}
constexpr auto kRowLossFunctions = RowLossFunctionsOf(std::make_index_sequence<LossCount>());

}  // namespace

bool RowByRowLoss(TRunContext& ctx, TEvalBlock& block) {
  return kRowLossFunctions[static_cast<std::size_t>(ctx.Run.LossKind)](ctx, block);
}

}  // namespace sa::test

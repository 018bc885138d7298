// The seven loss functions. Each is one pass over the rows in row order, summing from 0.0,
// with one model evaluation per row (two evaluations for the user's loss formula) and
// nothing else per row: no allocation, no name lookup, no lock (the caller holds the run's
// state lock around the whole evaluation).

#include "engine/LossFunctions.h"

#include <cmath>

namespace sa {
namespace {

// sqrt(pi) * sqrt(2), formed as the product of the two roots: the normal density's
// normalising factor with sigma taken out.
constexpr double kSqrtPiSqrt2 = 2.5066282746310007;

constexpr int kSquared = 0;
constexpr int kAbsolute = 1;
constexpr int kWeightedSquared = 2;
constexpr int kWeightedAbsolute = 3;
constexpr int kLikelihood = 4;
constexpr int kNormalization = 5;

// The statistics every loss reports; only a loss that is not finite makes a point not
// evaluable, so an R^2 that is NaN or infinite (constant observed values) is passed on.
void SetStatistics(TRunStats& run, double ssq, double sst, double n) {
  const double stdErr = std::sqrt(ssq / n);
  run.StdErr = stdErr;
  run.RSquared = 1.0 - stdErr * stdErr / (sst / n);
}

// Losses 0 to 5 share the pass; each kind forms only the sums its value needs (SSQ and SST
// feed the statistics of all of them), so the weights take part in losses 2 and 3 only.
template <int Kind>
bool DeviationLoss(TOpMethCalcParam& ctx, TEvalBlock& block) {
  TFormel& model = ctx.Model;
  const TData& data = ctx.Data;
  const TVarTable& vars = ctx.ModelVars;
  const double meanY = data.MeanY;
  const double sumW = data.SumW;
  SetParameters(model, ctx.Params, block.Point);

  double ssq = 0.0;
  double sad = 0.0;
  double wssq = 0.0;
  double wsad = 0.0;
  double sst = 0.0;
  try {
    for (const TDataRec& row : data.Rows) {
      SetRowValues(model, vars, row);
      double predicted = 0.0;
      if (!model.Evaluate(predicted)) return false;
      const double d = row.Y - predicted;
      ssq += d * d;
      if constexpr (Kind == kAbsolute) sad += std::fabs(d);
      if constexpr (Kind == kWeightedSquared) wssq += (row.W / sumW) * (d * d);
      if constexpr (Kind == kWeightedAbsolute) wsad += (row.W / sumW) * std::fabs(d);
      const double spread = row.Y - meanY;
      sst += spread * spread;
    }
  } catch (const TFloatingPointFault&) {
    return false;
  }

  const double n = data.RowCount;
  double value = 0.0;
  if constexpr (Kind == kSquared) {
    value = ssq;
  } else if constexpr (Kind == kAbsolute) {
    value = sad;
  } else if constexpr (Kind == kWeightedSquared) {
    value = wssq;
  } else if constexpr (Kind == kWeightedAbsolute) {
    value = wsad;
  } else if constexpr (Kind == kLikelihood) {
    const double sigma = *block.SigmaRef;
    value = n * std::log(sigma * kSqrtPiSqrt2) + ssq / (2.0 * (sigma * sigma));
  } else {
    static_assert(Kind == kNormalization);
    const double sigma = *block.SigmaRef;
    const double distance =
        std::log(n / (sigma * kSqrtPiSqrt2)) - *block.EttaRef - ssq / (2.0 * n * (sigma * sigma));
    value = distance * distance;
  }
  if (!std::isfinite(value)) return false;

  SetStatistics(ctx.Run, ssq, sst, n);
  block.Result = value;
  return true;
}

// The user's loss formula, summed over the rows. It sees the row's absolute deviation as
// Obs_Pred, the row's data variables and weight, and the model parameters it names at
// their values for this point.
bool UserLoss(TOpMethCalcParam& ctx, TEvalBlock& block) {
  TFormel& model = ctx.Model;
  TFormel& loss = ctx.Loss;
  const TData& data = ctx.Data;
  const double meanY = data.MeanY;
  const int obsPred = ctx.ObsPredSymbol;
  SetParameters(model, ctx.Params, block.Point);
  for (const auto& [modelSymbol, lossSymbol] : ctx.Links) {
    loss.SetValueAt(lossSymbol, model.SymbolAt(modelSymbol)->Value);
  }

  double ssq = 0.0;
  double sst = 0.0;
  double sum = 0.0;
  try {
    for (const TDataRec& row : data.Rows) {
      SetRowValues(model, ctx.ModelVars, row);
      double predicted = 0.0;
      if (!model.Evaluate(predicted)) return false;
      const double a = std::fabs(row.Y - predicted);
      ssq += a * a;
      loss.SetValueAt(obsPred, a);
      SetRowValues(loss, ctx.LossVars, row);
      double term = 0.0;
      if (!loss.Evaluate(term)) return false;
      sum += term;
      const double spread = row.Y - meanY;
      sst += spread * spread;
    }
  } catch (const TFloatingPointFault&) {
    return false;
  }
  if (!std::isfinite(sum)) return false;

  SetStatistics(ctx.Run, ssq, sst, data.RowCount);
  block.Result = sum;
  return true;
}

constexpr auto kLossFunctions = std::to_array<TLossFunc>({
    DeviationLoss<kSquared>,
    DeviationLoss<kAbsolute>,
    DeviationLoss<kWeightedSquared>,
    DeviationLoss<kWeightedAbsolute>,
    DeviationLoss<kLikelihood>,
    DeviationLoss<kNormalization>,
    UserLoss,
});
static_assert(kLossFunctions.size() == LossCount);
static_assert(UserDefinedLoss == LossCount - 1);

}  // namespace

constinit const std::array<TLossFunc, LossCount> LossFunctions = kLossFunctions;

}  // namespace sa

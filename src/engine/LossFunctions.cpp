// The seven loss functions. Each is one pass over the rows in row order, summing from 0.0,
// with one model value per row (and one value of the user's loss formula for loss 6) and
// nothing else per row: no allocation, no name lookup, no lock (the caller holds the run's
// state lock around the whole evaluation).
//
// Two ways to the same numbers. Over blocks (the context's Prepared rows): the formulas are
// evaluated a block of rows at a time, then the block's terms are added row by row, so the
// sums take the same terms in the same order as row by row; the sum of squares about the
// mean does not depend on the point and was formed once. Row by row (TRunStats::RowByRow):
// SetRowValues and Evaluate for each row. Both stop at the first row that fails, leave the
// formulas' symbols as the row-by-row pass leaves them (the row values of the last row
// visited, its Obs_Pred) and record the failure in LastFailure.

#include "engine/LossFunctions.h"

#include <algorithm>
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

bool Fail(TOpMethCalcParam& ctx, int row, bool inLossFormula, TRowFailure cause) {
  ctx.LastFailure = {row, inLossFormula, cause};
  return false;
}

// A failure of Evaluate (false) or the fault it threw.
TRowFailure MathError() {
  return {TRowFailure::TCause::MathError, TFloatingPointFault::Kind::InvalidOperation};
}
TRowFailure Fault(const TFloatingPointFault& fault) {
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

template <int Kind>
bool FinishDeviationLoss(TOpMethCalcParam& ctx, TEvalBlock& block, const TDeviationSums& s) {
  const double n = ctx.Data.RowCount;
  double value = 0.0;
  if constexpr (Kind == kSquared) {
    value = s.Ssq;
  } else if constexpr (Kind == kAbsolute) {
    value = s.Sad;
  } else if constexpr (Kind == kWeightedSquared) {
    value = s.Wssq;
  } else if constexpr (Kind == kWeightedAbsolute) {
    value = s.Wsad;
  } else if constexpr (Kind == kLikelihood) {
    const double sigma = *block.SigmaRef;
    value = n * std::log(sigma * kSqrtPiSqrt2) + s.Ssq / (2.0 * (sigma * sigma));
  } else {
    static_assert(Kind == kNormalization);
    const double sigma = *block.SigmaRef;
    const double distance =
        std::log(n / (sigma * kSqrtPiSqrt2)) - *block.EttaRef - s.Ssq / (2.0 * n * (sigma * sigma));
    value = distance * distance;
  }
  if (!std::isfinite(value)) return Fail(ctx, -1, false, {});

  SetStatistics(ctx.Run, s.Ssq, s.Sst, n);
  block.Result = value;
  return true;
}

template <int Kind>
bool RowDeviationLoss(TOpMethCalcParam& ctx, TEvalBlock& block) {
  TFormel& model = ctx.Model;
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
      if constexpr (Kind == kAbsolute) s.Sad += std::fabs(d);
      if constexpr (Kind == kWeightedSquared) s.Wssq += (row.W / sumW) * (d * d);
      if constexpr (Kind == kWeightedAbsolute) s.Wsad += (row.W / sumW) * std::fabs(d);
      const double spread = row.Y - meanY;
      s.Sst += spread * spread;
    }
  } catch (const TFloatingPointFault& fault) {
    return Fail(ctx, i, false, Fault(fault));
  }
  return FinishDeviationLoss<Kind>(ctx, block, s);
}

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
    [[maybe_unused]] const double* w =
        Kind == kWeightedSquared || Kind == kWeightedAbsolute ? p.ScaledW.data() + first : nullptr;
    for (int i = 0; i < length; ++i) {
      const double d = y[i] - predicted[i];
      s.Ssq += d * d;
      if constexpr (Kind == kAbsolute) s.Sad += std::fabs(d);
      if constexpr (Kind == kWeightedSquared) s.Wssq += w[i] * (d * d);
      if constexpr (Kind == kWeightedAbsolute) s.Wsad += w[i] * std::fabs(d);
    }
  }
  SetRowValues(ctx.Model, ctx.ModelVars, rows.back());
  s.Sst = p.SST;
  return FinishDeviationLoss<Kind>(ctx, block, s);
}

template <int Kind>
bool DeviationLoss(TOpMethCalcParam& ctx, TEvalBlock& block) {
  return ctx.Prepared.Ready ? BlockDeviationLoss<Kind>(ctx, block)
                            : RowDeviationLoss<Kind>(ctx, block);
}

// The user's loss formula, summed over the rows. It sees the row's absolute deviation as
// Obs_Pred, the row's data variables and weight, and the model parameters it names at
// their values for this point.
bool FinishUserLoss(TOpMethCalcParam& ctx, TEvalBlock& block, double ssq, double sst, double sum) {
  if (!std::isfinite(sum)) return Fail(ctx, -1, false, {});
  SetStatistics(ctx.Run, ssq, sst, ctx.Data.RowCount);
  block.Result = sum;
  return true;
}

void SetLinks(TOpMethCalcParam& ctx, TEvalBlock& block) {
  SetParameters(ctx.Model, ctx.Params, block.Point);
  for (const auto& [modelSymbol, lossSymbol] : ctx.Links) {
    ctx.Loss.SetValueAt(lossSymbol, ctx.Model.SymbolAt(modelSymbol)->Value);
  }
}

bool RowUserLoss(TOpMethCalcParam& ctx, TEvalBlock& block) {
  TFormel& model = ctx.Model;
  TFormel& loss = ctx.Loss;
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

bool UserLoss(TOpMethCalcParam& ctx, TEvalBlock& block) {
  return ctx.Prepared.Ready ? BlockUserLoss(ctx, block) : RowUserLoss(ctx, block);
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
static_assert(LossUserDefined == LossCount - 1);

}  // namespace

constinit const std::array<TLossFunc, LossCount> LossFunctions = kLossFunctions;

}  // namespace sa

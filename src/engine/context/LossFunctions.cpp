// The loss functions, one per loss row. Each is one pass over the rows in row order, summing
// from 0.0, with one model value per row (and one value of the user's loss formula) and
// nothing else per row: no allocation, no name lookup, no lock (the caller holds the run's
// state lock around the whole evaluation). A table of ChunkedRows rows or more is summed per
// chunk on the context's pool instead, one wake-up of its threads per evaluation: each
// chunk's sums in row order, then the chunk sums in chunk order, so the loss is the same on
// any number of threads; its first failing row is still the first in row order.
//
// The formulas are evaluated a block of rows at a time over the context's Prepared rows,
// then the block's terms are added row by row, so the sums take the same terms in the same
// order as a pass of SetRowValues and Evaluate per row would; the sum of squares about the
// mean does not depend on the point and was formed once. A pass stops at the first row that
// fails, leaves the formulas' symbols as a row-by-row pass leaves them (the row values of the
// last row visited, its Obs_Pred) and records the failure in LastFailure.

#include "engine/context/LossFunctions.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/context/LossSums.h"

namespace sa {
namespace {

using namespace loss_sums;

// Rows begin..end-1 summed into s in row order; the first row whose model fails, or -1. The
// row's term function is a constant of the loss, so the loop calls it inline.
template <int Kind>
int SumDeviations(const TPreparedRows& p, TBlockEvaluator& model, int begin, int end,
                  TLossSums& s) {
  constexpr TLossRow row = LossRows[Kind];
  for (int first = begin; first < end; first += BlockRows) {
    const int length = std::min(BlockRows, end - first);
    const int done = model.Evaluate(first, length);
    if (done < length) return first + done;
    const double* predicted = model.Values();
    const double* y = p.Y.data() + first;
    [[maybe_unused]] const double* w = row.Weighted ? p.ScaledW.data() + first : nullptr;
    [[maybe_unused]] const double* weight = row.Rho != nullptr ? p.W.data() + first : nullptr;
    for (int i = 0; i < length; ++i) {
      const double d = y[i] - predicted[i];
      s.Ssq += d * d;
      // A plain if: the sanitizers' builds cannot fold a function's address in a constant
      // expression; row is one all the same, so the test costs nothing.
      if (row.Term != nullptr) s.Terms += row.Term(d, row.Weighted ? w[i] : 1.0);
      if (row.Rho != nullptr)
        s.Terms += loss_terms::RobustTerm(row.Rho, d, weight[i], p.RobustScale);
    }
  }
  return -1;
}

// The loss formula over rows begin..end-1 after the model: Obs_Pred of each row, the sums of
// its squares and of the loss formula's values in row order. The first failing row or -1,
// inLoss telling which formula failed there and cause how.
int SumUserLoss(TPreparedRows& p, TBlockEvaluator& model, TBlockEvaluator& loss, int begin, int end,
                double& ssq, double& sum, bool& inLoss, TRowFailure& cause) {
  for (int first = begin; first < end; first += BlockRows) {
    const int length = std::min(BlockRows, end - first);
    // The loss formula reads Obs_Pred of the rows the model evaluated; a row where the model
    // fails comes after every row of the loss formula, so a failure of the loss formula
    // at an earlier row is the first one.
    const int modelDone = model.Evaluate(first, length);
    const double* predicted = model.Values();
    const double* y = p.Y.data() + first;
    double* obsPred = p.ObsPred.data() + first;
    for (int i = 0; i < modelDone; ++i) obsPred[i] = std::fabs(y[i] - predicted[i]);
    const int lossDone = modelDone > 0 ? loss.Evaluate(first, modelDone) : 0;
    const double* terms = loss.Values();
    for (int i = 0; i < lossDone; ++i) {
      ssq += obsPred[i] * obsPred[i];
      sum += terms[i];
    }
    if (lossDone < modelDone) {
      inLoss = true;
      cause = loss.Failure();
      return first + lossDone;
    }
    if (modelDone < length) {
      inLoss = false;
      cause = model.Failure();
      return first + modelDone;
    }
  }
  return -1;
}

// Every chunk of a chunked table through sumChunk(chunk, slot, result) on the pool; a chunk
// after one that failed is not evaluated. The results are then read in chunk order.
template <class TSumChunk>
void RunChunks(TPreparedRows& p, const TSumChunk& sumChunk) {
  const int chunks = static_cast<int>(p.Chunks.size());
  p.FirstFailedChunk.store(chunks, std::memory_order_relaxed);
  auto task = [&](int chunk, int slot) {
    TChunkResult& result = p.Chunks[static_cast<std::size_t>(chunk)];
    result = {};
    if (chunk > p.FirstFailedChunk.load(std::memory_order_relaxed)) return;
    sumChunk(chunk * ChunkRows, std::min((chunk + 1) * ChunkRows, static_cast<int>(p.Y.size())),
             slot, result);
    if (result.FailedRow < 0) return;
    int seen = p.FirstFailedChunk.load(std::memory_order_relaxed);
    while (chunk < seen && !p.FirstFailedChunk.compare_exchange_weak(seen, chunk)) {
    }
  };
  p.Pool->Run(chunks, task);
}

template <int Kind>
bool BlockDeviationLoss(TRunContext& ctx, TEvalBlock& block) {
  TPreparedRows& p = ctx.Prepared;
  SetParameters(ctx.Model, ctx.Params, block.Point);

  TLossSums s;
  const int count = static_cast<int>(p.Y.size());
  if (ctx.SetLayout.Active()) {
    // A global fit: each set's rows with its own values, the sums going on in row order.
    for (std::size_t set = 0; set < ctx.SetLayout.Sets.size(); ++set) {
      const TSetLayout::TSpan& span = ctx.SetLayout.Sets[set];
      SetSetParameters(ctx.Model, ctx.SetLayout, static_cast<int>(set), block.Point);
      const int row = SumDeviations<Kind>(p, p.Model, span.Begin, span.End, s);
      if (row >= 0) {
        SetRowValues(ctx.Model, ctx.ModelVars, ctx.TableRow(row));
        return Fail(ctx, row, false, p.Model.Failure());
      }
    }
  } else if (!p.Pool) {
    const int row = SumDeviations<Kind>(p, p.Model, 0, count, s);
    if (row >= 0) {
      SetRowValues(ctx.Model, ctx.ModelVars, ctx.TableRow(row));
      return Fail(ctx, row, false, p.Model.Failure());
    }
  } else {
    RunChunks(p, [&p](int begin, int end, int slot, TChunkResult& result) {
      TLossSums part;
      TBlockEvaluator& model = p.ModelAt(slot);
      result.FailedRow = SumDeviations<Kind>(p, model, begin, end, part);
      if (result.FailedRow >= 0) result.Cause = model.Failure();
      result.Ssq = part.Ssq;
      result.Terms = part.Terms;
    });
    for (const TChunkResult& chunk : p.Chunks) {
      if (chunk.FailedRow >= 0) {
        SetRowValues(ctx.Model, ctx.ModelVars, ctx.TableRow(chunk.FailedRow));
        return Fail(ctx, chunk.FailedRow, false, chunk.Cause);
      }
      s.Ssq += chunk.Ssq;
      s.Terms += chunk.Terms;
    }
  }
  SetRowValues(ctx.Model, ctx.ModelVars, ctx.TableRow(count - 1));
  s.Sst = p.SST;
  return FinishLoss(ctx, block, LossRows[Kind], s);
}

// The loss formula's symbols as the row-by-row pass leaves them after visiting row.
void SetLossRow(TRunContext& ctx, int row) {
  ctx.Loss.SetValueAt(ctx.ObsPredSymbol, ctx.Prepared.ObsPred[static_cast<std::size_t>(row)]);
  SetRowValues(ctx.Loss, ctx.LossVars, ctx.TableRow(row));
}

// The symbols and LastFailure as the row-by-row pass leaves them when it stops at row.
bool FailUserLoss(TRunContext& ctx, int row, bool inLoss, const TRowFailure& cause) {
  SetRowValues(ctx.Model, ctx.ModelVars, ctx.TableRow(row));
  if (inLoss) {
    SetLossRow(ctx, row);
  } else if (row > 0) {
    SetLossRow(ctx, row - 1);
  }
  return Fail(ctx, row, inLoss, cause);
}

template <int Kind>
bool BlockUserLoss(TRunContext& ctx, TEvalBlock& block) {
  TPreparedRows& p = ctx.Prepared;
  SetLinks(ctx, block);

  TLossSums s;
  const int count = static_cast<int>(p.Y.size());
  if (ctx.SetLayout.Active()) {
    for (std::size_t set = 0; set < ctx.SetLayout.Sets.size(); ++set) {
      const TSetLayout::TSpan& span = ctx.SetLayout.Sets[set];
      SetSetParameters(ctx.Model, ctx.SetLayout, static_cast<int>(set), block.Point);
      // The loss formula sees the parameters at this set's values.
      for (const auto& [modelSymbol, lossSymbol] : ctx.Links)
        ctx.Loss.SetValueAt(lossSymbol, ctx.Model.SymbolAt(modelSymbol)->Value);
      bool inLoss = false;
      TRowFailure cause;
      const int row =
          SumUserLoss(p, p.Model, p.Loss, span.Begin, span.End, s.Ssq, s.Terms, inLoss, cause);
      if (row >= 0) return FailUserLoss(ctx, row, inLoss, cause);
    }
  } else if (!p.Pool) {
    bool inLoss = false;
    TRowFailure cause;
    const int row = SumUserLoss(p, p.Model, p.Loss, 0, count, s.Ssq, s.Terms, inLoss, cause);
    if (row >= 0) return FailUserLoss(ctx, row, inLoss, cause);
  } else {
    RunChunks(p, [&p](int begin, int end, int slot, TChunkResult& result) {
      result.FailedRow = SumUserLoss(p, p.ModelAt(slot), p.LossAt(slot), begin, end, result.Ssq,
                                     result.Terms, result.InLossFormula, result.Cause);
    });
    for (const TChunkResult& chunk : p.Chunks) {
      if (chunk.FailedRow >= 0)
        return FailUserLoss(ctx, chunk.FailedRow, chunk.InLossFormula, chunk.Cause);
      s.Ssq += chunk.Ssq;
      s.Terms += chunk.Terms;
    }
  }
  SetRowValues(ctx.Model, ctx.ModelVars, ctx.TableRow(count - 1));
  SetLossRow(ctx, count - 1);
  s.Sst = p.SST;
  return FinishLoss(ctx, block, LossRows[Kind], s);
}

// The evaluation of each loss row: the user's loss formula or the deviations' terms.
template <std::size_t Kind>
constexpr TLossFunc LossFunctionOf() {
  if constexpr (LossRows[Kind].UserFormula) {
    return BlockUserLoss<Kind>;
  } else {
    return BlockDeviationLoss<Kind>;
  }
}
template <std::size_t... Kind>
constexpr std::array<TLossFunc, LossCount> LossFunctionsOf(std::index_sequence<Kind...>) {
  return {LossFunctionOf<Kind>()...};
}

}  // namespace

constinit const std::array<TLossFunc, LossCount> LossFunctions =
    LossFunctionsOf(std::make_index_sequence<LossCount>());

}  // namespace sa

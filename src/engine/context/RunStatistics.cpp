// Statistics of a fitted model: the table's columns bound to the derivative evaluator, one
// pass over the rows for values and Jacobian, then the statistics core.

#include "engine/context/RunStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <stdexcept>

#include "engine/context/RunContext.h"
#include "engine/context/TableBinding.h"
#include "engine/settings/RunSettings.h"
#include "expression/DerivativeEvaluate.h"

namespace sa {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Values and the row-major Jacobian of the rows begin..end-1 of evaluator's binding into
// values and jacobian (indexed by those rows), each row that has a value and a derivative
// marked in ok; a row that fails stops the evaluator, which then goes on behind it.
void EvaluateRows(TDerivativeEvaluator& evaluator, int begin, int end,
                  std::vector<double>& values, std::vector<double>& jacobian,
                  std::vector<char>& ok) {
  const auto p = static_cast<std::size_t>(evaluator.ParameterCount());
  for (int start = begin; start < end;) {
    const auto first = static_cast<std::size_t>(start);
    const auto count = static_cast<std::size_t>(end - start);
    const int good = evaluator.EvaluateJacobian(
        start, end - start, std::span<double>(values).subspan(first, count),
        std::span<double>(jacobian).subspan(first * p, count * p));
    std::fill_n(ok.begin() + start, good, char{1});
    start += good + 1;
  }
}

// Values and the row-major Jacobian of rows first..first+rows-1, each row that has a value
// and a derivative marked in ok. A table of ChunkedRows rows or more is evaluated in chunks
// of ChunkRows rows on threads threads (0: one per core) when that is more than one; every
// row's figures are those of one pass, which do not depend on where a block starts.
std::vector<char> Evaluate(const TFormula& model, const TBinding& b, int first, int rows,
                           std::vector<double>& values, std::vector<double>& jacobian,
                           int threads = 1) {
  const std::size_t p = b.Params.Symbols.size();
  values.assign(static_cast<std::size_t>(rows), NaN);
  jacobian.assign(static_cast<std::size_t>(rows) * p, NaN);
  std::vector<char> ok(static_cast<std::size_t>(rows), 0);
  std::vector<const double*> columns(b.Columns.size());
  for (std::size_t k = 0; k < columns.size(); ++k)
    columns[k] = b.Columns[k] != nullptr ? b.Columns[k] + first : nullptr;
  const int chunks = (rows + ChunkRows - 1) / ChunkRows;
  if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
  threads = rows >= ChunkedRows ? std::clamp(threads, 1, chunks) : 1;
  std::vector<std::unique_ptr<TDerivativeEvaluator>> evaluators;
  for (int slot = 0; slot < threads; ++slot) {
    evaluators.push_back(std::make_unique<TDerivativeEvaluator>());
    evaluators.back()->Bind(model, columns, b.Params.Symbols);
  }
  if (threads == 1) {
    EvaluateRows(*evaluators.front(), 0, rows, values, jacobian, ok);
    return ok;
  }
  TRowPool pool(threads);
  auto task = [&](int chunk, int slot) {
    const int begin = chunk * ChunkRows;
    EvaluateRows(*evaluators[static_cast<std::size_t>(slot)], begin,
                 std::min(begin + ChunkRows, rows), values, jacobian, ok);
  };
  pool.Run(chunks, task);
  return ok;
}

// The band of each point that has a value and a gradient.
std::vector<TFittedPoint> WithBands(const TFitStatistics& stats, const std::vector<double>& xs,
                                    const std::vector<double>& values,
                                    const std::vector<double>& jacobian,
                                    const std::vector<char>& ok,
                                    const std::vector<double>& weights) {
  const std::size_t p = stats.Parameters.size();
  std::vector<TFittedPoint> points(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    TFittedPoint& point = points[i];
    point.X = xs[i];
    if (!ok[i] || !std::isfinite(values[i])) {
      point.Fitted = point.Confidence = point.Prediction = NaN;
      continue;
    }
    point.Ok = true;
    point.Fitted = values[i];
    const TBandHalfWidths band =
        BandHalfWidths(stats, std::span<const double>(jacobian).subspan(i * p, p),
                       weights.empty() ? 1.0 : weights[i]);
    point.Confidence = band.Confidence;
    point.Prediction = band.Prediction;
  }
  return points;
}

void RequireSameParameters(const TBinding& b, const TFitStatistics& stats) {
  if (b.Params.Symbols.size() != stats.Parameters.size())
    throw std::invalid_argument("statistics: the model's parameters differ from the fit's");
}

}  // namespace

TFitStatistics StatisticsAtModel(const TData& table, const TFormula& model, int lossKind,
                                 int threads) {
  TBinding b = BindParameters(table, model);
  // Excluded rows took no part in the fit and take none in its statistics.
  BindRows(b, table, model, TRowSet::Fit);
  const std::vector<int> fitRows =
      HasExcludedRows(table) ? RowsMarked(table, TRowMark::Included) : std::vector<int>();
  const int rows = fitRows.empty() ? table.RowCount : static_cast<int>(fitRows.size());
  std::vector<double> values;
  std::vector<double> jacobian;
  const std::vector<char> ok = Evaluate(model, b, 0, rows, values, jacobian, threads);
  for (int r = 0; r < rows; ++r)
    if (!ok[static_cast<std::size_t>(r)])
      return MissingStatistics(b.Inputs, TStatisticsGap::NotDifferentiable,
                               fitRows.empty() ? r : fitRows[static_cast<std::size_t>(r)]);

  std::vector<double> observed;
  std::vector<double> weights;
  observed.reserve(static_cast<std::size_t>(rows));
  for (const TDataRec& row : table.Rows)
    if (!row.Excluded()) observed.push_back(row.Y);
  if (lossKind == LossWeightedSquares)
    for (const TDataRec& row : table.Rows)
      if (!row.Excluded()) weights.push_back(row.W);

  TStatisticsInput input;
  input.Parameters = b.Inputs;
  input.Jacobian = jacobian;
  input.Observed = observed;
  input.Fitted = values;
  input.Weights = weights;
  input.LeastSquaresApproximation = !MinimisesSumOfSquares(lossKind);
  return ComputeFitStatistics(input);
}

std::vector<TFittedPoint> CurveWithBands(const TData& table, const TFormula& model,
                                         const TFitStatistics& stats, std::span<const double> xs) {
  TBinding b = BindParameters(table, model);
  RequireSameParameters(b, stats);
  const std::vector<double> positions(xs.begin(), xs.end());
  const int variable = table.VarNames.empty() ? -1 : model.FindSymbolIndex(table.VarNames[0]);
  if (variable >= 0) b.Columns[static_cast<std::size_t>(variable)] = positions.data();
  std::vector<double> values;
  std::vector<double> jacobian;
  const std::vector<char> ok =
      Evaluate(model, b, 0, static_cast<int>(positions.size()), values, jacobian);
  return WithBands(stats, positions, values, jacobian, ok, {});
}

namespace {

// Rows per block of RowsWithBands: the Jacobian of a block, not of the whole table, is held.
constexpr int BandBlockRows = 4096;

// Calls take(first, points) for each block of rows in order, points holding the rows
// first.. of that block with their fitted values and bands.
template <class TTake>
void ForBlocksWithBands(const TData& table, const TFormula& model, const TFitStatistics& stats,
                        TTake take) {
  TBinding b = BindParameters(table, model);
  RequireSameParameters(b, stats);
  // Every row has its band, an excluded one too (the band of the curve at its x), but the
  // mean weight that scales a row's prediction band is that of the rows in the fit.
  BindRows(b, table, model, TRowSet::All);
  double sumW = 0.0;
  for (const TDataRec& row : table.Rows)
    if (!row.Excluded()) sumW += row.W;
  const int fitRows = IncludedRowCount(table);
  std::vector<double> values, jacobian, xs, weights;
  for (int first = 0; first < table.RowCount; first += BandBlockRows) {
    const int rows = std::min(BandBlockRows, table.RowCount - first);
    const std::vector<char> ok = Evaluate(model, b, first, rows, values, jacobian);
    xs.clear();
    weights.clear();
    for (int r = first; r < first + rows; ++r) {
      const TDataRec& row = table.Rows[static_cast<std::size_t>(r)];
      xs.push_back(row.X.empty() ? NaN : row.X[0]);
      // A row's weight relative to the mean weight, which its prediction variance divides.
      if (stats.Weighted) weights.push_back(row.W * fitRows / sumW);
    }
    take(static_cast<std::size_t>(first), WithBands(stats, xs, values, jacobian, ok, weights));
  }
}

}  // namespace

std::vector<TFittedPoint> RowsWithBands(const TData& table, const TFormula& model,
                                        const TFitStatistics& stats) {
  std::vector<TFittedPoint> all;
  all.reserve(table.Rows.size());
  ForBlocksWithBands(table, model, stats, [&](std::size_t, std::vector<TFittedPoint> points) {
    all.insert(all.end(), points.begin(), points.end());
  });
  return all;
}

void AddBands(std::vector<TRowResult>& results, const TData& table, const TFormula& model,
              const TFitStatistics& stats) {
  ForBlocksWithBands(table, model, stats,
                     [&](std::size_t first, const std::vector<TFittedPoint>& points) {
                       for (std::size_t i = 0; i < points.size(); ++i) {
                         if (first + i >= results.size()) return;
                         TRowResult& result = results[first + i];
                         const TFittedPoint& point = points[i];
                         if (!result.Evaluated || !point.Ok) continue;
                         if (std::isfinite(point.Confidence))
                           result.SetConfidence(point.Confidence);
                         if (std::isfinite(point.Prediction))
                           result.SetPrediction(point.Prediction);
                       }
                     });
}

}  // namespace sa

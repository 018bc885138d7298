// The statistics of a fitted model over its data table: the Jacobian by the model's exact
// derivatives, the weights as the run's loss used them, and the bands along a curve.
#pragma once

#include <span>
#include <vector>

#include "data/Data.h"
#include "data/Results.h"
#include "expression/Formula.h"
#include "stats/FitStatistics.h"

namespace sa {

// The statistics at the values the model's free parameters hold now (after a run, those it
// wrote back), for a run of the given loss index: loss 2 weighs the rows by W / sum W, the
// others by 1; losses other than sums of squares are marked as the least-squares
// approximation. A parameter the table's limits fix has no error, one on a bound of them is
// marked so. table.VarNames must name its columns. Never throws for data: a row where
// the model has no value or derivative gives NotDifferentiable at that row. The Jacobian of
// a table of ChunkedRows rows or more is formed on threads threads (0: one per processor
// core); the statistics are the same for every count.
TFitStatistics StatisticsAtModel(const TData& table, const TFormula& model, int lossKind,
                                 int threads = 1);

// What the model gives at one row or one point of a curve: its value and the half-widths of
// the two bands. Ok false (and NaN figures) where the model has no value or derivative.
struct TFittedPoint {
  bool Ok = false;
  double X = 0.0;  // the first variable
  double Fitted = 0.0;
  double Confidence = 0.0;
  double Prediction = 0.0;
};

// Along the first variable of a one-variable table, at the given positions (the other
// names of the model keep their values): the curve with its bands.
std::vector<TFittedPoint> CurveWithBands(const TData& table, const TFormula& model,
                                         const TFitStatistics& stats, std::span<const double> xs);

// Each row of the table: its fitted value and bands; the prediction band of a weighted fit
// is that of an observation of the row's own weight.
std::vector<TFittedPoint> RowsWithBands(const TData& table, const TFormula& model,
                                        const TFitStatistics& stats);

// The rows' band half-widths (as RowsWithBands gives them) added to their results, which
// belong to the same fit; a row without a result or without a band keeps none.
void AddBands(std::vector<TRowResult>& results, const TData& table, const TFormula& model,
              const TFitStatistics& stats);

}  // namespace sa

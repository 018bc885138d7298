// The loss and the fit's figures at one point of a model's parameters, without a run: what
// a caller reports for a point a run returned, or for any point it sets itself.
#pragma once

#include <optional>

#include "data/Data.h"
#include "expression/Formula.h"
#include "stats/FitStatistics.h"

namespace sa {

struct TPointEvaluation {
  double Loss = 0.0;      // the loss of the given index
  double StdErr = 0.0;    // sqrt(SSQ / N), the root mean square of the deviations
  double RSquared = 0.0;  // 1 - SSQ / SST
  // With TPointDetail::WithStatistics: the fit statistics at the point (StatisticsAtModel).
  std::optional<TFitStatistics> Statistics;
};

enum class TPointDetail { LossOnly, WithStatistics };

// Evaluates the loss lossKind of model (compiled from table.Formula) at the table's
// LastParams, the point a run starts from and the one a successful run wrote back, with the
// checks a run makes first (but none of their messages: a caller that needs the reason
// starts a run). Main thread, no run working on the table. Afterwards the model's
// parameters hold the point; the table's MeanY and SumW are computed. Nothing when the
// checks refuse or the point cannot be evaluated (nor for a loss index outside the rows).
// A robust loss is evaluated at robustScale, or at the table's Scale when that is 0 (the
// scale a run of it formed is in its summary); without either it has no figures.
std::optional<TPointEvaluation> EvaluatePoint(TData& table, TFormula& model, TFormula& loss,
                                              int lossKind,
                                              TPointDetail detail = TPointDetail::LossOnly,
                                              double robustScale = 0.0);

// The scale c a run of the robust loss lossKind from the table's LastParams minimises with:
// the table's Scale, or when that is 0 the one the run forms (LeastSquaresScale, within
// the table's MaxIterations). Nothing for the other losses, or where a run would refuse.
// Main thread, no run working on the table; afterwards the model's parameters hold
// LastParams.
std::optional<double> RobustScaleOf(TData& table, TFormula& model, TFormula& loss, int lossKind);

}  // namespace sa

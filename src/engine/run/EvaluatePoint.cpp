// One evaluation through a context of its own: the same checks, bindings and loss function
// as a run's first evaluation, so the figures equal those a run reports at that point.

#include "engine/run/EvaluatePoint.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "engine/context/LossFunctions.h"
#include "engine/context/RunContext.h"
#include "engine/context/RunStatistics.h"
#include "engine/methods/RobustScale.h"

namespace sa {

std::optional<TPointEvaluation> EvaluatePoint(TData& table, TFormula& model, TFormula& loss,
                                              int lossKind, TPointDetail detail,
                                              double robustScale) {
  if (lossKind < 0 || lossKind >= LossCount) return std::nullopt;
  table.ComputeMeanY();
  table.ComputeSumW();
  TRunStats stats;
  stats.LossKind = lossKind;
  // The refusals are a run's to report; here they only mean "no figures".
  stats.ReportError = [](const std::string&) {};
  TPointEvaluation result;
  try {
    TRunContext ctx(stats, table, model, loss);
    if (!ctx.Valid) return std::nullopt;
    ctx.Prepared.RobustScale = robustScale > 0.0 ? robustScale : table.Scale;
    if (IsRobustLoss(lossKind) && !(ctx.Prepared.RobustScale > 0.0)) return std::nullopt;
    {
      std::lock_guard<std::mutex> lock(stats.StateMutex);
      if (!LossFunctions[static_cast<std::size_t>(lossKind)](ctx, ctx.Eval)) return std::nullopt;
    }
    result.Loss = ctx.Eval.Result;
    result.StdErr = stats.StdErr;
    result.RSquared = stats.RSquared;
  } catch (const std::exception&) {
    return std::nullopt;  // out of memory for the context's prepared rows
  }
  if (detail == TPointDetail::WithStatistics) {
    result.Statistics = StatisticsAtModel(table, model, lossKind);
  }
  return result;
}

namespace {

// A fit that no one watches or stops.
class TUnwatched final : public ILeastSquaresMonitor {
 public:
  bool Iteration(int, double, const double*, double, const TLossSums&) override { return true; }
};

}  // namespace

std::optional<double> RobustScaleOf(TData& table, TFormula& model, TFormula& loss, int lossKind) {
  if (!IsRobustLoss(lossKind)) return std::nullopt;
  if (table.Scale > 0.0) return table.Scale;
  table.ComputeMeanY();
  table.ComputeSumW();
  TRunStats stats;
  stats.LossKind = lossKind;
  stats.ReportError = [](const std::string&) {};
  try {
    TRunContext ctx(stats, table, model, loss);
    // As a run refuses them: a negative weight has no residual sqrt(W) d.
    const std::vector<double>& w = ctx.Prepared.W;
    if (!ctx.Valid || std::any_of(w.begin(), w.end(), [](double v) { return !(v >= 0.0); }))
      return std::nullopt;
    TUnwatched monitor;
    const std::optional<double> scale = LeastSquaresScale(
        ctx, static_cast<int>(std::clamp(table.MaxIterations, 1.0, 1e6)), {}, monitor);
    // The fit's evaluations left the model at its points.
    LastParamsToFormula(table, model);
    return scale;
  } catch (const std::exception&) {
    return std::nullopt;  // out of memory for the context's prepared rows
  }
}

}  // namespace sa

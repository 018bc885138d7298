// Outlier detection at the start of a run: a Cauchy fit by Levenberg-Marquardt of the rows
// not excluded by hand, the test of its residuals, and the rows it finds marked as outliers
// in the main thread, before the run's own method fits the rest.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/methods/LeastSquares.h"
#include "engine/run/CallQueue.h"
#include "engine/run/MethodRun.h"
#include "engine/run/PreliminaryMonitor.h"

namespace sa {
namespace {

// The marks and the table's row sums change only in the main thread, which reads them (the
// grid, a save) while the run works.
void ChangeMarks(TData& table, const std::vector<int>& rows, TRowMark mark) {
  MainThreadQueue().Synchronize([&] {
    for (const int row : rows) table.Rows[static_cast<std::size_t>(row)].Mark = mark;
    table.ComputeMeanY();
    table.ComputeSumW();
  });
}

}  // namespace

bool TMethodRun::ScreenOutliers() {
  try {
    return ScreenOutliersOnce();
  } catch (...) {
    // What escapes ends the run at its boundary; the marks go back as they were first.
    stats_.LossKind = LossKind;
    summary_.RobustScale = 0.0;
    ChangeMarks(DataTable, retested_, TRowMark::Outlier);
    throw;
  }
}

bool TMethodRun::ScreenOutliersOnce() {
  // Every way out before the marks are set leaves them as they were.
  const auto fail = [&](const std::string& message) {
    stats_.LossKind = LossKind;
    summary_.RobustScale = 0.0;
    ChangeMarks(DataTable, retested_, TRowMark::Outlier);
    returnValue_.store(false);
    if (!message.empty()) ReportError(message);
    return End();
  };

  // The context, its loss sums and the cost read the run's loss kind: the robust fit's
  // until it has ended; its scale (the table's Scale, or formed from a least-squares fit)
  // is the robust fit's alone.
  stats_.LossKind = LossCauchy;
  std::unique_ptr<TRunContext> context = BuildContext();
  if (!context->Valid) return fail({});
  TRunContext& ctx = *context;
  const double scale = ctx.Prepared.RobustScale;

  TResidualCost cost(ctx, [this] { CountEvaluation(); });
  // Its progress is shown as the method's would be, and Stop ends it.
  TPreliminaryMonitor monitor(*this, ctx);
  const int maxIterations = static_cast<int>(std::clamp(Settings.MaxIterations, 1.0, 1e6));
  const TLeastSquaresResult result = SolveLeastSquares(ctx, cost, LossCauchy, maxIterations, monitor);
  if (!result.Started) return fail("You must change the starting parameters");
  if (result.Ended) {
    EndBy(TEndReason::Stopped);
    return fail({});
  }
  if (result.End != TSolveEnd::Converged) {
    return fail("The robust fit of the outlier test did not converge" +
                (result.Message.empty() ? std::string() : ": " + result.Message));
  }
  if (!cost.EvaluateAt(result.Best.data()))
    return fail("You must change the starting parameters");

  // The residuals the Cauchy loss weighed: sqrt(W) d.
  const std::vector<double>& d = cost.Deviations();
  std::vector<double> residuals(d.size());
  for (std::size_t i = 0; i < d.size(); ++i) residuals[i] = std::sqrt(ctx.Prepared.W[i]) * d[i];
  const TOutlierTest test = TestResiduals(residuals, ctx.n(), *OutlierOptions);
  if (!test.Refusal.empty()) return fail(test.Refusal);

  TOutlierSummary summary;
  summary.Q = OutlierOptions->Q;
  summary.Rows = ctx.RowsInUse();
  summary.Params = ctx.n();
  summary.Scale = scale;
  summary.RobustSd = test.RobustSd;
  std::vector<int> rows;
  for (const int i : test.Outliers) {
    const std::size_t k = static_cast<std::size_t>(i);
    const int row = ctx.Prepared.TableRows.empty() ? i : ctx.Prepared.TableRows[k];
    rows.push_back(row);
    summary.Outliers.push_back({.Row = row, .Observed = ctx.Prepared.Y[k], .Residual = d[k]});
  }
  outliers_ = std::move(summary);
  context.reset();
  stats_.LossKind = LossKind;
  summary_.RobustScale = 0.0;
  ChangeMarks(DataTable, rows, TRowMark::Outlier);
  return true;
}

}  // namespace sa

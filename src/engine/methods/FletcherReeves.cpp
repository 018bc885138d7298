// Method 4, the conjugate gradients of Fletcher and Reeves with a restart every n inner
// steps; each inner step searches along the direction with the halving line search.

#include <algorithm>
#include <cmath>

#include "engine/run/MethodRun.h"

namespace sa {
namespace {

double SumOfSquares(const double* v, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += v[i] * v[i];
  return sum;
}

}  // namespace

bool FletcherReeves(TMethodRun& run) {
  std::unique_ptr<TRunContext> context = run.BuildContext();
  if (!run.Begin(*context)) return run.End();
  TRunContext& ctx = *context;
  const int n = ctx.n();
  double* x = ctx.Current.data();
  double* direction = ctx.Work[0].data();
  double* newest = ctx.Work[1].data();  // the gradient at the newest point
  double* trial = ctx.Work[2].data();
  // A gradient is formed here first and taken only when complete: the restart after a
  // failed one goes on from the last gradient formed, whose squared length G holds.
  double* formed = ctx.Work[3].data();
  // As in method 2: the loss of x from its last evaluation, at first the table's value.
  double lossX = run.DataTable.LossValue;

  run.Progress(TProgressVariant::LineSearch);
  ctx.Eval.Point = x;
  if (!Gradient(run, ctx, ctx.Eval, direction)) return run.EndAtUnusableStart();
  // In a box the gradient, and so every direction built from it, loses the components that
  // would leave the box at once.
  const TBox& box = ctx.Box;
  if (box.Bounded) box.ClearBlocked(x, direction, -1.0);
  double g2 = SumOfSquares(direction, n);
  std::copy_n(direction, n, newest);
  for (int i = 0; i < n; ++i) direction[i] = -direction[i];

  int k = 0;
  run.SetStep(k);
  bool leave = false;
  // Termination and the step limit are tested once per cycle of n inner steps.
  while (!leave) {
    if (run.StopBefore(k)) break;
    for (int j = 0; j < n; ++j) {
      // Right after a restart this is the length of the gradient.
      if (std::sqrt(SumOfSquares(direction, n)) < run.Settings.Epsilon) {
        run.EndBy(TEndReason::Criterion);
        leave = true;
        break;
      }
      LineSearch(run, ctx, x, direction, 1.0, trial, lossX);

      ctx.Eval.Point = trial;
      // Without a gradient at the new point the inner step only counts: x, d and G stay.
      if (!Gradient(run, ctx, ctx.Eval, formed)) continue;
      if (box.Bounded) box.ClearBlocked(trial, formed, -1.0);
      std::copy_n(formed, n, newest);
      const double newG2 = SumOfSquares(newest, n);
      const double beta = newG2 / g2;
      for (int i = 0; i < n; ++i) direction[i] = beta * direction[i] - newest[i];
      if (box.Bounded) box.ClearBlocked(trial, direction, 1.0);
      g2 = newG2;

      std::copy_n(trial, n, x);
      // The loss shown lags one step, as in method 2.
      run.SetLossValue(lossX);
      run.Progress(TProgressVariant::LineSearch);
      if (run.PerfectFit()) {
        run.EndBy(TEndReason::RSquared);
        leave = true;
        break;
      }
    }
    if (leave) break;
    // Restart along the steepest descent of the last gradient formed.
    for (int i = 0; i < n; ++i) direction[i] = -newest[i];
    ++k;
    run.SetStep(k);
  }

  if (run.Succeeded()) run.FinishRun(ctx, x, lossX);
  return run.End();
}

}  // namespace sa

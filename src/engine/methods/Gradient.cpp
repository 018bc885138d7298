// The numerical gradient by central differences, and method 2: steepest descent with the
// halving line search from the step 100.

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/run/MethodRun.h"

namespace sa {
namespace {

// g[i] by a one-sided difference for a coordinate whose central difference would leave the
// box: the step h to the side that has room for it, or, when neither has, the whole room of
// the wider side. fHere is the loss at p, formed at the first coordinate that needs it.
bool OneSidedDifference(TMethodRun& run, TRunContext& ctx, TEvalBlock& block, int i, double h,
                        std::optional<double>& fHere, double* g) {
  double* p = block.Point;
  const double lo = ctx.Box.Lower[static_cast<std::size_t>(i)];
  const double hi = ctx.Box.Upper[static_cast<std::size_t>(i)];
  const double old = p[i];
  double target;
  if (old + h <= hi) {
    target = old + h;
  } else if (old - h >= lo) {
    target = old - h;
  } else {
    target = hi - old >= old - lo ? hi : lo;
  }
  const double step = target - old;
  if (step == 0.0) {
    g[i] = 0.0;
    return true;
  }
  if (!fHere) {
    if (!run.Evaluate(ctx, block)) return false;
    fHere = block.Result;
  }
  p[i] = target;
  const bool ok = run.Evaluate(ctx, block);
  p[i] = old;
  if (!ok) return false;
  g[i] = (block.Result - *fHere) / step;
  return std::isfinite(g[i]);
}

}  // namespace

bool Gradient(TMethodRun& run, TRunContext& ctx, TEvalBlock& block, double* g) {
  // H is the setting offered with exactly the two gradient methods; 0 or below means the
  // fixed step.
  const double h = run.Settings.H > 0.0 ? run.Settings.H : DefaultDifferenceStep;
  double* p = block.Point;
  const int n = ctx.n();
  const TBox& box = ctx.Box;
  std::optional<double> fHere;
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // The model is never evaluated outside the box, not even for a difference.
    if (box.Bounded && !(p[i] + h <= box.Upper[k] && p[i] - h >= box.Lower[k])) {
      if (!OneSidedDifference(run, ctx, block, i, h, fHere, g)) return false;
      continue;
    }
    // Put back by the opposite addition, not by saving the old value: the coordinate may
    // come back a rounding away, and the method goes on from the point as it came back.
    p[i] += h;
    bool ok = run.Evaluate(ctx, block);
    p[i] -= h;
    if (!ok) return false;
    const double fPlus = block.Result;
    p[i] -= h;
    ok = run.Evaluate(ctx, block);
    p[i] += h;
    if (!ok) return false;
    const double fMinus = block.Result;
    g[i] = (fPlus - fMinus) / (2.0 * h);
    // A difference beyond the double range is an overflow fault of the engine's own
    // arithmetic: the gradient cannot be formed here, as when an evaluation fails.
    if (!std::isfinite(g[i])) return false;
  }
  return true;
}

double LineSearch(TMethodRun& run, TRunContext& ctx, double* x, const double* direction,
                  double sign, double* trial, double& lossX) {
  const int n = ctx.n();
  // sign * (step * d) is exactly x - step * d for sign -1: the negation is exact.
  const auto place = [&](double step) {
    for (int i = 0; i < n; ++i) trial[i] = x[i] + sign * (step * direction[i]);
    if (ctx.Box.Bounded) ctx.Box.Project(trial);
  };
  double step = FirstLineStep;
  run.SetLineStep(step);
  while (step > 0.0) {
    place(step);
    ctx.Eval.Point = trial;
    if (run.Evaluate(ctx, ctx.Eval)) {
      const double lossTrial = ctx.Eval.Result;
      ctx.Eval.Point = x;
      if (run.Evaluate(ctx, ctx.Eval)) {
        lossX = ctx.Eval.Result;
        if (!(lossTrial >= lossX)) break;
      }
    }
    step *= 0.5;
    run.SetLineStep(step);
  }
  place(step);
  return step;
}

bool Steepest(TMethodRun& run) {
  std::unique_ptr<TRunContext> context = run.BuildContext();
  if (!run.Begin(*context)) return run.End();
  TRunContext& ctx = *context;
  const int n = ctx.n();
  double* x = ctx.Current.data();
  double* g = ctx.Work[0].data();
  double* trial = ctx.Work[1].data();
  // The loss of x from its last successful evaluation in a line search; until there is
  // one, the value the table holds, so a run that never evaluates x leaves it unchanged.
  double lossX = run.DataTable.LossValue;

  run.Progress(TProgressVariant::LineSearch);
  ctx.Eval.Point = x;
  if (!Gradient(run, ctx, ctx.Eval, g)) return run.EndAtUnusableStart();

  int k = 0;
  run.SetStep(k);
  for (;;) {
    if (run.StopBefore(k)) break;
    ctx.Eval.Point = x;
    // A gradient that cannot be formed only counts the iteration; x stays.
    if (Gradient(run, ctx, ctx.Eval, g)) {
      // Against the gradient, less what would leave the box at once.
      if (ctx.Box.Bounded) ctx.Box.ClearBlocked(x, g, -1.0);
      LineSearch(run, ctx, x, g, -1.0, trial, lossX);
      // After an exhausted search the step is 0 and the trial equals x.
      double moveSquared = 0.0;
      for (int i = 0; i < n; ++i) {
        const double diff = x[i] - trial[i];
        moveSquared += diff * diff;
      }
      const double move = std::sqrt(moveSquared);
      std::copy_n(trial, n, x);
      // The loss shown lags one step: it is that of the point just left.
      run.SetLossValue(lossX);
      run.Progress(TProgressVariant::LineSearch);
      if (run.PerfectFit()) {
        run.EndBy(TEndReason::RSquared);
        break;
      }
      if (move < run.Settings.Epsilon) {
        run.EndBy(TEndReason::Criterion);
        break;
      }
    }
    ++k;
    run.SetStep(k);
  }

  if (run.Succeeded()) run.FinishRun(ctx, x, lossX);
  return run.End();
}

}  // namespace sa

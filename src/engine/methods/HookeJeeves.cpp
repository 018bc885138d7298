// Method 3, the direct search of Hooke and Jeeves: exploratory moves along each coordinate,
// pattern moves that extrapolate a success, and a shrinking step when nothing improves.

#include <algorithm>
#include <cmath>

#include "engine/run/MethodRun.h"

namespace sa {
namespace {

// v := base explored with the step h. r and q are scratch vectors; each equals v except
// at the coordinate under test, so a change at coordinate i is seen by every later one.
void Explore(TMethodRun& run, TRunContext& ctx, const double* base, double h, double* v,
             double* r, double* q) {
  const int n = ctx.n();
  const TBox& box = ctx.Box;
  std::copy_n(base, n, v);
  std::copy_n(base, n, r);
  std::copy_n(base, n, q);
  for (int i = 0; i < n; ++i) {
    r[i] = v[i] + h;
    q[i] = v[i] - h;
    // In a box a step is cut at the bound; one that cannot move at all only repeats v.
    if (box.Bounded) {
      const auto k = static_cast<std::size_t>(i);
      r[i] = std::clamp(r[i], box.Lower[k], box.Upper[k]);
      q[i] = std::clamp(q[i], box.Lower[k], box.Upper[k]);
    }
    // All three are evaluated, in this order, v's own value included.
    ctx.Eval.Point = r;
    const bool okPlus = run.Evaluate(ctx, ctx.Eval);
    const double lossPlus = ctx.Eval.Result;
    ctx.Eval.Point = v;
    const bool okHere = run.Evaluate(ctx, ctx.Eval);
    const double lossHere = ctx.Eval.Result;
    ctx.Eval.Point = q;
    const bool okMinus = run.Evaluate(ctx, ctx.Eval);
    const double lossMinus = ctx.Eval.Result;
    if (okPlus && okHere && okMinus) {
      if (lossPlus < lossHere) {
        v[i] = r[i];
      } else if (lossMinus < lossHere) {
        v[i] = q[i];
      }
    }
    r[i] = v[i];
    q[i] = v[i];
  }
}

}  // namespace

bool HookeJeeves(TMethodRun& run) {
  std::unique_ptr<TRunContext> context = run.BuildContext();
  if (!run.Begin(*context)) return run.End();
  TRunContext& ctx = *context;
  const int n = ctx.n();
  double* base = ctx.Current.data();
  double* explored = ctx.Work[0].data();
  double* from = ctx.Work[1].data();  // where the next exploration starts
  double* scratchPlus = ctx.Work[2].data();
  double* scratchMinus = ctx.Work[3].data();

  run.Progress(TProgressVariant::LineSearch);
  double h = run.Settings.Delta;
  std::copy_n(base, n, from);
  Explore(run, ctx, base, h, explored, scratchPlus, scratchMinus);

  int k = 0;
  run.SetStep(k);
  for (;;) {
    if (run.StopBefore(k)) break;
    // An exploration result that cannot be evaluated (a pattern move beyond the model's
    // domain, where no neighbour can be evaluated either) is no better than the base: the
    // step shrinks and the search goes back to the base, as after any other failure.
    // Exploring again from the same point would find the same point for ever.
    bool patternSuccess = false;
    double lossBase = 0.0;
    ctx.Eval.Point = explored;
    if (run.Evaluate(ctx, ctx.Eval)) {
      const double lossExplored = ctx.Eval.Result;
      ctx.Eval.Point = base;
      if (run.Evaluate(ctx, ctx.Eval)) {
        lossBase = ctx.Eval.Result;
        patternSuccess = !(lossExplored >= lossBase);
      }
    }
    if (patternSuccess) {
      for (int i = 0; i < n; ++i) from[i] = 2.0 * explored[i] - base[i];
      if (ctx.Box.Bounded) ctx.Box.Project(from);
      std::copy_n(explored, n, base);
      // The loss of the base just left, as its R^2 below.
      run.SetLossValue(lossBase);
      run.Progress(TProgressVariant::Annealing);
      if (run.PerfectFit()) {
        run.EndBy(TEndReason::RSquared);
        break;
      }
    } else {
      h = run.Settings.Gamma * h;
      std::copy_n(base, n, from);
    }
    Explore(run, ctx, from, h, explored, scratchPlus, scratchMinus);
    if (std::fabs(h) < run.Settings.Epsilon) {
      run.EndBy(TEndReason::Criterion);
      break;
    }
    ++k;
    run.SetStep(k);
  }

  if (run.Succeeded()) {
    // The table's LossValue keeps the value of the last pattern success.
    run.FinishRun(ctx, base);
    run.Progress(TProgressVariant::Annealing);
  }
  return run.End();
}

}  // namespace sa

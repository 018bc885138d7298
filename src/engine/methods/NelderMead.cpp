// The simplex search of Nelder and Mead (NLopt's LN_NELDERMEAD) on the run's loss: no
// derivatives, the box of the free parameters kept by the library, Epsilon its relative
// tolerance on the loss and MaxIterations its limit on evaluations.

#include <nlopt.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/run/MethodRun.h"
#include "engine/settings/SettingRules.h"

namespace sa {
namespace {

// The search's side of each evaluation the library asks for: the stop tests of every
// method, the step counter (one step per evaluation), and the best point seen with its
// progress report.
class TSimplexSearch {
 public:
  TSimplexSearch(TMethodRun& run, TRunContext& ctx, double startLoss)
      : run_(run), ctx_(ctx), trial_(ctx.Current), best_(ctx.Current), bestLoss_(startLoss) {}

  static double Objective(unsigned n, const double* x, double* gradient, void* data) {
    return static_cast<TSimplexSearch*>(data)->Evaluate(n, x, gradient);
  }

  const std::vector<double>& Best() const { return best_; }
  double BestLoss() const { return bestLoss_; }
  int Steps() const { return step_; }

 private:
  // The loss at x; a point the model cannot evaluate is worse than every other. Throwing
  // forced_stop ends the search (the library's wrapper turns it into its stop).
  double Evaluate(unsigned n, const double* x, double*) {
    if (run_.StopBefore(step_)) throw nlopt::forced_stop();
    std::copy_n(x, n, trial_.begin());
    ctx_.Eval.Point = trial_.data();
    const bool ok = run_.Evaluate(ctx_, ctx_.Eval);
    run_.SetStep(++step_);
    if (!ok) return HUGE_VAL;
    const double loss = ctx_.Eval.Result;
    if (loss < bestLoss_) {
      best_ = trial_;
      bestLoss_ = loss;
      // Reported while the statistics of the last evaluation are the best point's.
      run_.SetLossValue(loss);
      run_.Progress(TProgressVariant::Annealing);
      if (run_.PerfectFit()) {
        run_.EndBy(TEndReason::RSquared);
        throw nlopt::forced_stop();
      }
    }
    return loss;
  }

  TMethodRun& run_;
  TRunContext& ctx_;
  int step_ = 0;
  std::vector<double> trial_;
  std::vector<double> best_;
  double bestLoss_;
};

bool OnABound(const TBox& box, const std::vector<double>& x) {
  if (!box.Bounded) return false;
  for (std::size_t k = 0; k < x.size(); ++k)
    if (x[k] == box.Lower[k] || x[k] == box.Upper[k]) return true;
  return false;
}

}  // namespace

bool NelderMead(TMethodRun& run) {
  std::unique_ptr<TRunContext> context = run.BuildContext();
  if (!run.Begin(*context)) return run.End();
  TRunContext& ctx = *context;
  const TMethodSettings& settings = run.Settings;
  // Refused before any point is evaluated; a project file may hold any number.
  std::string refusal = SettingRefusal(SettingRule(TSettingId::Epsilon), settings.Epsilon);
  if (refusal.empty())
    refusal = SettingRefusal(SettingRule(TSettingId::MaxIterations), settings.MaxIterations);
  if (!refusal.empty()) return run.EndWithError(refusal);

  ctx.Eval.Point = ctx.Current.data();
  if (!run.Evaluate(ctx, ctx.Eval)) return run.EndAtUnusableStart();
  run.SetLossValue(ctx.Eval.Result);
  run.SetStep(0);
  run.Progress(TProgressVariant::Annealing);
  TSimplexSearch search(run, ctx, ctx.Eval.Result);

  nlopt::opt simplex(nlopt::LN_NELDERMEAD, static_cast<unsigned>(ctx.n()));
  simplex.set_min_objective(TSimplexSearch::Objective, &search);
  if (ctx.Box.Bounded) {
    simplex.set_lower_bounds(ctx.Box.Lower);
    simplex.set_upper_bounds(ctx.Box.Upper);
  }
  // Epsilon 0 or below: no tolerance on the loss; the search ends where its simplex can
  // shrink no further in double precision, or at the evaluation limit.
  simplex.set_ftol_rel(settings.Epsilon);
  // A simplex that has collapsed against a bound (its corners projected onto it) stops short
  // of the optimum; started again around its best point it builds a fresh one. A search that
  // ends on a bound starts again while that lowers the loss by more than Epsilon relative to
  // it, within MaxIterations evaluations in all.
  const int maxEvaluations = static_cast<int>(settings.MaxIterations);
  bool stopped = false;
  for (;;) {
    const double before = search.BestLoss();
    std::vector<double> x = search.Best();
    double loss = 0.0;
    simplex.set_maxeval(maxEvaluations - search.Steps());
    try {
      simplex.optimize(x, loss);
    } catch (const nlopt::forced_stop&) {
      // Stop, the step limit or a perfect fit: the search has recorded which.
      stopped = true;
      break;
    } catch (const nlopt::roundoff_limited&) {
      // The simplex can shrink no further in double precision: an end like the tolerance's.
    }
    if (search.Steps() >= maxEvaluations || !OnABound(ctx.Box, search.Best())) break;
    if (!(search.BestLoss() < before - std::fabs(before) * std::max(settings.Epsilon, 0.0))) break;
  }
  if (!stopped) {
    run.EndBy(search.Steps() >= maxEvaluations ? TEndReason::IterationLimit
                                               : TEndReason::Criterion);
  }

  // The best point seen, evaluated once more so the run's figures are its own.
  std::copy(search.Best().begin(), search.Best().end(), ctx.Current.begin());
  ctx.Eval.Point = ctx.Current.data();
  if (run.Evaluate(ctx, ctx.Eval)) {
    run.FinishRun(ctx, ctx.Current.data(), ctx.Eval.Result);
  } else {
    run.FinishRun(ctx, ctx.Current.data(), run.DataTable.LossValue);
  }
  run.Progress(TProgressVariant::Annealing);
  return run.End();
}

}  // namespace sa

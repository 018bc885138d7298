// Method 5, Levenberg-Marquardt on the model's residuals with their exact Jacobian: the
// driver around the least-squares solve (the losses it refuses, the reports of every
// iteration, the stop, and the write-back with Sigma for the likelihood).

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/methods/LeastSquares.h"
#include "engine/run/MethodRun.h"
#include "engine/settings/SettingRules.h"

namespace sa {
namespace {

std::string AcceptedLossesMessage() {
  std::string text = "The Levenberg-Marquardt method takes only these loss functions:";
  for (int loss = 0; loss < LossCount; ++loss) {
    if (MethodAcceptsLoss(MethodLevenbergMarquardt, loss)) {
      text += std::string("\n") + LossCaptions[static_cast<std::size_t>(loss)];
    }
  }
  return text;
}

bool HasNegativeWeight(const TRunContext& ctx) {
  const std::vector<double>& w =
      IsRobustLoss(ctx.Run.LossKind) ? ctx.Prepared.W : ctx.Prepared.ScaledW;
  return std::any_of(w.begin(), w.end(), [](double v) { return !(v >= 0.0); });
}

// The run's side of each iteration: the step counter, the trust region, the loss and
// statistics of the point reached as the window reads them, the progress report, then the
// stop tests of every method (Stop, the step limit).
class TRunMonitor final : public ILeastSquaresMonitor {
 public:
  TRunMonitor(TMethodRun& run, TRunContext& ctx) : run_(run), ctx_(ctx) {}

  bool Iteration(int step, double radius, const double*, double loss,
                 const TLossSums& sums) override {
    run_.SetStep(step);
    run_.SetTrustRegion(radius);
    run_.WithStateLock([&] {
      loss_sums::SetStatistics(ctx_.Run, sums.Ssq, sums.Sst, ctx_.RowsInUse());
      ctx_.Data.LossValue = loss;
    });
    run_.Progress(TProgressVariant::TrustRegion);
    // No stop at an R^2 of 1, which a fit reaches while its parameters are right to only
    // half the digits: the solver's own tests end an exact fit once it no longer improves.
    return !run_.StopBefore(step);
  }

 private:
  TMethodRun& run_;
  TRunContext& ctx_;
};

}  // namespace

bool LevenbergMarquardt(TMethodRun& run) {
  std::unique_ptr<TRunContext> context = run.BuildContext();
  if (!run.Begin(*context)) return run.End();
  TRunContext& ctx = *context;
  // Refused before any point is evaluated, so nothing of the document changes. A project
  // file may hold any number as the limit.
  std::string refusal =
      SettingRefusal(SettingRule(TSettingId::MaxIterations), run.Settings.MaxIterations);
  if (!MethodAcceptsLoss(run.Method, run.LossKind)) refusal = AcceptedLossesMessage();
  // A residual is sqrt(W_i / SumW) * d_i: a negative weight has no such form.
  if (refusal.empty() && (UsesWeights(run.LossKind) || IsRobustLoss(run.LossKind)) &&
      HasNegativeWeight(ctx)) {
    refusal = "The Levenberg-Marquardt method needs weights that are not negative";
  }
  if (!refusal.empty()) return run.EndWithError(refusal);

  const std::unique_ptr<TResiduals> cost = MakeResiduals(ctx, [&run] { run.CountEvaluation(); });
  TRunMonitor monitor(run, ctx);
  const TLeastSquaresResult result = SolveLeastSquares(
      ctx, *cost, run.LossKind, static_cast<int>(run.Settings.MaxIterations), monitor);
  if (!result.Started) return run.EndAtUnusableStart();
  // The solver's own verdict: an end at the iteration limit or a failure is no convergence,
  // whatever loss the point has.
  if (!result.Ended) {
    switch (result.End) {
      case TSolveEnd::Converged:
        run.EndBy(TEndReason::Criterion, result.Message);
        break;
      case TSolveEnd::IterationLimit:
        run.EndBy(TEndReason::IterationLimit);
        break;
      case TSolveEnd::Failed:
        run.EndBy(TEndReason::NoConvergence, result.Message);
        break;
    }
  }

  // The best point found, with the loss its own loss function gives it.
  double* x = ctx.Current.data();
  std::copy(result.Best.begin(), result.Best.end(), x);
  ctx.Eval.Point = x;
  double loss = ctx.Data.LossValue;
  if (run.Evaluate(ctx, ctx.Eval)) {
    loss = ctx.Eval.Result;
    // The likelihood is least at the sum of squares' minimum for every sigma, and then
    // least in sigma at its maximum-likelihood value sqrt(SSQ / N), which is StdErr.
    const double sigma = ctx.Run.StdErr;
    if (run.LossKind == LossLikelihood && sigma > 0.0 && std::isfinite(sigma)) {
      run.WithStateLock([&] { ctx.Data.Sigma = sigma; });
      if (run.Evaluate(ctx, ctx.Eval)) loss = ctx.Eval.Result;
    }
  }
  run.FinishRun(ctx, x, loss);
  run.Progress(TProgressVariant::TrustRegion);
  return run.End();
}

}  // namespace sa

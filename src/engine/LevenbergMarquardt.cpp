// Method 5, Levenberg-Marquardt on the model's residuals with their exact Jacobian: the
// squared losses and the likelihood directly, the absolute losses by iteratively
// reweighted least squares with the same solver inside.

#include <ceres/ceres.h>
#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ResidualCost.h"
#include "engine/SettingRules.h"

namespace sa {
namespace {

// Function, gradient and parameter tolerance of every solve. The solver's defaults (1e-6,
// 1e-10, 1e-8) stop on the hard reference problems (long flat valleys, parameters of very
// different sizes) while the parameters are right to only 2 to 5 digits. At 1e-15 the
// relative tests mean "no longer changes in double precision", and the iteration limit is
// what bounds a run that creeps; the reference problems then reach 8 to 11 digits.
constexpr double kTolerance = 1e-15;
// A trial point that cannot be evaluated only shrinks the trust region (each time by a
// growing factor), so the region's lower bound ends such a sequence long before this.
constexpr int kMaxInvalidSteps = 1000;

// Reweighting for the absolute losses: a row's weight is w_i / max(|d_i|, floor) with the
// floor this fraction of the mean absolute deviation, small enough that the optimum (where
// some deviations are 0) is approached to about this relative accuracy, large enough that the
// weights stay within the range a QR factorisation resolves.
constexpr double kReweightFloor = 1e-10;
// The reweighting ends when a round lowers the absolute loss by less than this fraction.
constexpr double kReweightTolerance = 1e-15;

// The solver logs a start point it cannot evaluate as an error on stderr, whatever its
// logging option; the run reports that itself. Only fatal messages remain.
void QuietSolverLog() {
  static std::once_flag once;
  std::call_once(once, [] { FLAGS_minloglevel = google::GLOG_FATAL; });
}

std::string AcceptedLossesMessage() {
  std::string text = "The Levenberg-Marquardt method takes only these loss functions:";
  for (int loss = 0; loss < LossCount; ++loss) {
    if (MethodAcceptsLoss(MethodLevenbergMarquardt, loss)) {
      text += std::string("\n") + LossCaptions[static_cast<std::size_t>(loss)];
    }
  }
  return text;
}

// What one run of the method shares across its solves: the point, the best point found,
// the steps so far and how the run was asked to end.
class TLeastSquaresRun final : public ceres::IterationCallback {
 public:
  TLeastSquaresRun(TMethodRun& run, TOpMethCalcParam& ctx, TResidualCost& cost)
      : run_(run), ctx_(ctx), cost_(cost), x_(ctx.Current.data()), best_(ctx.Current) {}

  // One solve from x with at most the remaining iterations; false when the start point of
  // the solve cannot be evaluated.
  bool Solve() {
    ceres::Problem::Options problemOptions;
    problemOptions.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    ceres::Problem problem(problemOptions);
    problem.AddResidualBlock(&cost_, nullptr, x_);

    ceres::Solver::Options options;
    options.minimizer_type = ceres::TRUST_REGION;
    options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    options.linear_solver_type = ceres::DENSE_QR;
    options.max_num_iterations = std::max(0, MaxIterations() - steps_);
    options.function_tolerance = kTolerance;
    options.gradient_tolerance = kTolerance;
    options.parameter_tolerance = kTolerance;
    options.max_num_consecutive_invalid_steps = kMaxInvalidSteps;
    options.num_threads = 1;
    options.logging_type = ceres::SILENT;
    options.minimizer_progress_to_stdout = false;
    // The callback reads the accepted point in x after every iteration.
    options.update_state_every_iteration = true;
    options.callbacks.push_back(this);

    firstStep_ = steps_;
    sawStart_ = false;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    return sawStart_;
  }

  // After each iteration (iteration 0 is the start point): the step counter, the loss and
  // statistics of the accepted point, the progress report, then the stop tests.
  ceres::CallbackReturnType operator()(const ceres::IterationSummary& summary) override {
    sawStart_ = true;
    const int step = firstStep_ + summary.iteration;
    steps_ = step;
    // A later solve starts where the previous one ended: that point was reported already.
    if (summary.iteration > 0 || firstStep_ == 0) {
      run_.SetStep(step);
      run_.SetTrustRegion(summary.trust_region_radius);
      Publish();
      run_.Progress(TProgressVariant::TrustRegion);
    }
    // No stop at an R^2 of 1, which a fit reaches while its parameters are right to only
    // half the digits: the solver's own tests end an exact fit once it no longer improves.
    if (run_.StopBefore(step)) {
      ended_ = true;
      return ceres::SOLVER_TERMINATE_SUCCESSFULLY;
    }
    return ceres::SOLVER_CONTINUE;
  }

  // The loss value of the run's loss function at x from the last evaluation's sums.
  bool LossAtX(double& loss) const {
    const TDeviationSums* sums = cost_.SumsAt(x_);
    if (sums == nullptr) return false;
    loss = DeviationLossValue(run_.LossKind, *sums, ctx_.Data.RowCount, ctx_.Data.Sigma,
                              ctx_.Data.Etta);
    return std::isfinite(loss);
  }

  int MaxIterations() const { return static_cast<int>(run_.DataTable.MaxIterations); }
  bool Ended() const { return ended_; }
  int Steps() const { return steps_; }
  const std::vector<double>& Best() const { return best_; }
  double* X() { return x_; }

 private:
  // The table's LossValue, StdErr and R^2 of x, and x as the best point when it is.
  void Publish() {
    const TDeviationSums* sums = cost_.SumsAt(x_);
    double loss = 0.0;
    if (sums == nullptr || !LossAtX(loss)) return;
    run_.WithStateLock([&] {
      SetStatistics(ctx_.Run, sums->Ssq, sums->Sst, ctx_.Data.RowCount);
      ctx_.Data.LossValue = loss;
    });
    if (!haveBest_ || loss < bestLoss_) {
      std::copy_n(x_, ctx_.n(), best_.begin());
      bestLoss_ = loss;
      haveBest_ = true;
    }
  }

  TMethodRun& run_;
  TOpMethCalcParam& ctx_;
  TResidualCost& cost_;
  double* x_;
  std::vector<double> best_;
  double bestLoss_ = 0.0;
  bool haveBest_ = false;
  int firstStep_ = 0;
  int steps_ = 0;
  bool sawStart_ = false;
  bool ended_ = false;
};

// Minimises sum w_i |d_i| by solving weighted least-squares problems whose weights
// w_i / |d_i| (at the previous solution) make each one's sum of squares equal to the
// absolute loss there: every round lowers the absolute loss until it no longer changes.
// False when the start point cannot be evaluated.
bool SolveAbsolute(TLeastSquaresRun& solve, TResidualCost& cost, const TOpMethCalcParam& ctx) {
  const std::vector<double>& scaledW = ctx.Prepared.ScaledW;
  const std::size_t rows = ctx.Prepared.Y.size();
  std::vector<double> scales(rows, 1.0);
  double previous = 0.0;
  for (int round = 0;; ++round) {
    if (!cost.EvaluateAt(solve.X())) return round > 0;
    const std::vector<double>& d = cost.Deviations();
    double loss = 0.0;
    for (std::size_t i = 0; i < rows; ++i) {
      loss += (scaledW.empty() ? 1.0 : scaledW[i]) * std::fabs(d[i]);
    }
    if (round > 0 && !(loss < previous * (1.0 - kReweightTolerance))) return true;
    const double floor = kReweightFloor * loss / static_cast<double>(rows);
    // An exact fit: every deviation is 0 and nothing is left to reweight.
    if (!(floor > 0.0)) return round > 0 || solve.Solve();
    for (std::size_t i = 0; i < rows; ++i) {
      const double w = scaledW.empty() ? 1.0 : scaledW[i];
      scales[i] = std::sqrt(w / std::max(std::fabs(d[i]), floor));
    }
    cost.SetScales(scales);
    if (!solve.Solve()) return round > 0;
    if (solve.Ended() || solve.Steps() >= solve.MaxIterations()) return true;
    previous = loss;
  }
}

// The residual scales of the squared losses: 1, or sqrt(W_i / SumW) for the weighted one.
std::vector<double> SquaredScales(const TOpMethCalcParam& ctx) {
  std::vector<double> scales(ctx.Prepared.Y.size(), 1.0);
  const std::vector<double>& scaledW = ctx.Prepared.ScaledW;
  for (std::size_t i = 0; i < scaledW.size(); ++i) scales[i] = std::sqrt(scaledW[i]);
  return scales;
}

bool HasNegativeWeight(const TOpMethCalcParam& ctx) {
  const std::vector<double>& w = ctx.Prepared.ScaledW;
  return std::any_of(w.begin(), w.end(), [](double v) { return !(v >= 0.0); });
}

}  // namespace

bool LevenbergMarquardt(TMethodRun& run) {
  std::unique_ptr<TOpMethCalcParam> context = run.BuildContext();
  if (!run.Begin(*context)) return run.End();
  TOpMethCalcParam& ctx = *context;
  // Refused before any point is evaluated, so nothing of the document changes.
  // A project file may hold any number as the limit.
  std::string refusal =
      SettingRefusal(SettingRule(TSettingId::MaxIterations), ctx.Data.MaxIterations);
  if (!MethodAcceptsLoss(run.Method, run.LossKind)) refusal = AcceptedLossesMessage();
  if (refusal.empty()) {
    if (!ctx.Prepared.Ready) ctx.PrepareRows();
    // A residual is sqrt(W_i / SumW) * d_i: a negative weight has no such form.
    if (UsesWeights(run.LossKind) && HasNegativeWeight(ctx)) {
      refusal = "The Levenberg-Marquardt method needs weights that are not negative";
    }
  }
  if (!refusal.empty()) return run.EndWithError(refusal);

  QuietSolverLog();
  TResidualCost cost(run, ctx);
  TLeastSquaresRun solve(run, ctx, cost);
  const bool absolute = run.LossKind == LossAbsolute || run.LossKind == LossWeightedAbsolute;
  bool started = false;
  if (absolute) {
    started = SolveAbsolute(solve, cost, ctx);
  } else {
    cost.SetScales(SquaredScales(ctx));
    started = solve.Solve();
  }
  if (!started) return run.EndAtUnusableStart();
  if (!solve.Ended()) run.EndBy(TEndReason::Criterion);

  // The best point found, with the loss its own loss function gives it.
  double* x = ctx.Current.data();
  std::copy(solve.Best().begin(), solve.Best().end(), x);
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

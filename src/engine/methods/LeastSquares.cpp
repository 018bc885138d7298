// The trust-region solves of the Levenberg-Marquardt method (Ceres Solver, dense QR) and the
// reweighting that turns them into a solver of the absolute losses.

#include "engine/methods/LeastSquares.h"

#include <ceres/ceres.h>
#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace sa {
namespace {

// Function, gradient and parameter tolerance of every solve. The solver's defaults (1e-6,
// 1e-10, 1e-8) stop on the hard reference problems (long flat valleys, parameters of very
// different sizes) while the parameters are right to only 2 to 5 digits. At 1e-15 the
// relative tests mean "no longer changes in double precision", and the iteration limit is
// what bounds a run that creeps; the reference problems then reach 7 to 11 digits.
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

// One solve after another from the same point, sharing the steps, the best point and the
// monitor's verdict.
class TSolves final : public ceres::IterationCallback {
 public:
  TSolves(TRunContext& ctx, TResiduals& cost, int lossKind, int maxIterations,
          ILeastSquaresMonitor& monitor)
      : ctx_(ctx),
        cost_(cost),
        loss_(*FindLossRow(lossKind)),
        maxIterations_(maxIterations),
        monitor_(monitor),
        x_(ctx.Current.data()) {
    result_.Best = ctx.Current;
  }

  // A solve from x and, when it ends with coordinates on their bounds, a solve of the others
  // with those held, then one more of all: the solver projects its steps onto the box, and a
  // step whose direction leaves the box through one coordinate stalls the others, which
  // move freely once it is held. Each solve starts where the last ended and never raises the
  // loss. False when the start point cannot be evaluated.
  bool SolveInBox() {
    if (!Solve({})) return false;
    const TBox& box = ctx_.Box;
    if (!box.Bounded || Done()) return true;
    std::vector<int> held;
    for (int k = 0; k < box.Size(); ++k) {
      if (x_[k] == box.Lower[k] || x_[k] == box.Upper[k]) held.push_back(k);
    }
    if (held.empty() || held.size() == static_cast<std::size_t>(ctx_.n())) return true;
    Solve(held);
    if (!Done()) Solve({});
    return true;
  }

  double* X() { return x_; }
  bool Done() const { return result_.Ended || result_.Steps >= maxIterations_; }
  TLeastSquaresResult& Result() { return result_; }

  // The reweighting's rounds ended by the iteration limit before their loss settled.
  void CutShort() { cutShort_ = true; }

  // The end by the last solve's verdict: only its convergence is one, whatever point it
  // reached; its running out of iterations is the limit, anything else a failure. Rounds
  // that were cut short end by the limit.
  void Conclude() {
    if (cutShort_) {
      result_.End = TSolveEnd::IterationLimit;
      return;
    }
    switch (lastTermination_) {
      case ceres::CONVERGENCE:
      case ceres::USER_SUCCESS:
        result_.End = TSolveEnd::Converged;
        break;
      case ceres::NO_CONVERGENCE:
        result_.End = TSolveEnd::IterationLimit;
        break;
      case ceres::FAILURE:
      case ceres::USER_FAILURE:
        result_.End = TSolveEnd::Failed;
        break;
    }
  }

 private:
  // One solve from x with at most the remaining iterations, the coordinates held kept where
  // they are; false when its start point cannot be evaluated.
  bool Solve(const std::vector<int>& held) {
    ceres::Problem::Options problemOptions;
    problemOptions.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    problemOptions.loss_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    ceres::Problem problem(problemOptions);
    ceres::Solver::Options options;
    cost_.AddTo(problem, x_, options);
    const TBox& box = ctx_.Box;
    for (const TResiduals::TBlock& block : cost_.Blocks()) {
      double* values = x_ + block.First;
      std::vector<int> heldHere;
      for (const int k : held)
        if (k >= block.First && k < block.First + block.Size) heldHere.push_back(k - block.First);
      if (heldHere.size() == static_cast<std::size_t>(block.Size)) {
        problem.SetParameterBlockConstant(values);
        continue;
      }
      if (!heldHere.empty()) problem.SetManifold(values, new ceres::SubsetManifold(block.Size, heldHere));
      // The parameters' limits: the solver keeps every trial point inside them (the start
      // point is inside, the context refuses one that is not).
      if (!box.Bounded) continue;
      for (int k = block.First; k < block.First + block.Size; ++k) {
        const int i = k - block.First;
        if (std::isfinite(box.Lower[k])) problem.SetParameterLowerBound(values, i, box.Lower[k]);
        if (std::isfinite(box.Upper[k])) problem.SetParameterUpperBound(values, i, box.Upper[k]);
      }
    }

    options.minimizer_type = ceres::TRUST_REGION;
    options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    options.max_num_iterations = std::max(0, maxIterations_ - result_.Steps);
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

    firstStep_ = result_.Steps;
    sawStart_ = false;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    lastTermination_ = summary.termination_type;
    result_.Message = summary.message;
    return sawStart_;
  }

 public:
  // After each iteration (iteration 0 is the start point of the solve).
  ceres::CallbackReturnType operator()(const ceres::IterationSummary& summary) override {
    sawStart_ = true;
    const int step = firstStep_ + summary.iteration;
    result_.Steps = step;
    // A later solve starts where the previous one ended: that point was seen already.
    if (summary.iteration == 0 && firstStep_ > 0) return ceres::SOLVER_CONTINUE;
    const TLossSums* sums = cost_.SumsAt(x_);
    if (sums != nullptr) {
      const double loss = LossOf(*sums);
      if (std::isfinite(loss) && !(haveBest_ && loss >= bestLoss_)) {
        std::copy_n(x_, ctx_.n(), result_.Best.begin());
        bestLoss_ = loss;
        haveBest_ = true;
      }
      if (!monitor_.Iteration(step, summary.trust_region_radius, x_, loss, *sums)) {
        result_.Ended = true;
        return ceres::SOLVER_TERMINATE_SUCCESSFULLY;
      }
    }
    return ceres::SOLVER_CONTINUE;
  }

  double LossOf(const TLossSums& sums) const {
    return loss_.Value(sums, ctx_.RowsInUse(), ctx_.Data.Sigma, ctx_.Data.Etta);
  }

 private:
  TRunContext& ctx_;
  TResiduals& cost_;
  const TLossRow& loss_;
  const int maxIterations_;
  ILeastSquaresMonitor& monitor_;
  double* x_;
  TLeastSquaresResult result_;
  double bestLoss_ = 0.0;
  bool haveBest_ = false;
  int firstStep_ = 0;
  bool sawStart_ = false;
  ceres::TerminationType lastTermination_ = ceres::CONVERGENCE;
  bool cutShort_ = false;
};

// Minimises sum w_i |d_i| by solving weighted least-squares problems whose weights
// w_i / |d_i| (at the previous solution) make each one's sum of squares equal to the
// absolute loss there: every round lowers the absolute loss until it no longer changes.
// False when the start point cannot be evaluated.
bool SolveAbsolute(TSolves& solves, TResiduals& cost, const TRunContext& ctx) {
  const std::vector<double>& scaledW = ctx.Prepared.ScaledW;
  const std::size_t rows = ctx.Prepared.Y.size();
  std::vector<double> scales(rows, 1.0);
  double previous = 0.0;
  for (int round = 0;; ++round) {
    if (!cost.EvaluateAt(solves.X())) return round > 0;
    const std::vector<double>& d = cost.Deviations();
    const double loss = solves.LossOf(*cost.SumsAt(solves.X()));
    if (round > 0 && !(loss < previous * (1.0 - kReweightTolerance))) return true;
    const double floor = kReweightFloor * loss / static_cast<double>(rows);
    // An exact fit: every deviation is 0 and nothing is left to reweight.
    if (!(floor > 0.0)) return round > 0 || solves.SolveInBox();
    for (std::size_t i = 0; i < rows; ++i) {
      const double w = scaledW.empty() ? 1.0 : scaledW[i];
      scales[i] = std::sqrt(w / std::max(std::fabs(d[i]), floor));
    }
    cost.SetScales(scales);
    if (!solves.SolveInBox()) return round > 0;
    if (solves.Done()) {
      // The rounds were cut short: whatever the last one did, the absolute loss was never
      // seen to stop falling.
      solves.CutShort();
      return true;
    }
    previous = loss;
  }
}

}  // namespace

void QuietSolverLog() {
  static std::once_flag once;
  std::call_once(once, [] { FLAGS_minloglevel = google::GLOG_FATAL; });
}

TLeastSquaresResult SolveLeastSquares(TRunContext& ctx, TResiduals& cost, int lossKind,
                                      int maxIterations, ILeastSquaresMonitor& monitor) {
  QuietSolverLog();
  TSolves solves(ctx, cost, lossKind, maxIterations, monitor);
  if (LeastSquaresFormOf(lossKind) == TLeastSquaresForm::Reweighted) {
    solves.Result().Started = SolveAbsolute(solves, cost, ctx);
  } else {
    // The residuals of the squared losses: d_i, or sqrt(W_i / SumW) * d_i; of the robust
    // ones sqrt(W_i) * d_i, which the solver's loss function then weighs.
    std::vector<double> scales(ctx.Prepared.Y.size(), 1.0);
    const std::vector<double>& weights =
        IsRobustLoss(lossKind) ? ctx.Prepared.W : ctx.Prepared.ScaledW;
    for (std::size_t i = 0; i < weights.size(); ++i) scales[i] = std::sqrt(weights[i]);
    cost.SetScales(scales);
    solves.Result().Started = solves.SolveInBox();
  }
  solves.Conclude();
  return solves.Result();
}

}  // namespace sa

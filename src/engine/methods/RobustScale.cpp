// The default scale of the robust losses: one plain least-squares solve by Ceres on the
// residuals the robust loss will weigh, then the median of their absolute values.

#include "engine/methods/RobustScale.h"

#include <ceres/ceres.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/methods/LeastSquares.h"
#include "engine/methods/ResidualCost.h"

namespace sa {
namespace {

// Hands each iteration of the fit to the monitor, with the sums of the point it reached.
class TScaleFitMonitor final : public ceres::IterationCallback {
 public:
  TScaleFitMonitor(const TResidualCost& cost, const double* x, ILeastSquaresMonitor& monitor)
      : cost_(cost), x_(x), monitor_(monitor) {}

  ceres::CallbackReturnType operator()(const ceres::IterationSummary& summary) override {
    // The solver's cost is half the sum of the squared residuals sqrt(W) d; after a step
    // it refused, that of the point it tried, not of x.
    if (summary.iteration == 0 || summary.step_is_successful) loss_ = 2.0 * summary.cost;
    const TLossSums* sums = cost_.SumsAt(x_);
    if (sums == nullptr) return ceres::SOLVER_CONTINUE;
    if (monitor_.Iteration(summary.iteration, summary.trust_region_radius, x_, loss_, *sums))
      return ceres::SOLVER_CONTINUE;
    ended_ = true;
    return ceres::SOLVER_TERMINATE_SUCCESSFULLY;
  }

  bool Ended() const { return ended_; }

 private:
  const TResidualCost& cost_;
  const double* x_;
  ILeastSquaresMonitor& monitor_;
  double loss_ = 0.0;  // sum W d^2 at x
  bool ended_ = false;
};

}  // namespace

std::optional<double> LeastSquaresScale(TRunContext& ctx, int maxIterations,
                                        std::function<void()> onEvaluation,
                                        ILeastSquaresMonitor& monitor) {
  QuietSolverLog();
  TPreparedRows& p = ctx.Prepared;
  // The robust terms the cost forms on the way need some scale; they are not read here.
  const double kept = p.RobustScale;
  if (!(p.RobustScale > 0.0)) p.RobustScale = 1.0;
  TResidualCost cost(ctx, std::move(onEvaluation));
  std::vector<double> roots(p.W.size(), 1.0);
  for (std::size_t i = 0; i < p.W.size(); ++i) roots[i] = std::sqrt(p.W[i]);
  cost.SetScales(roots);

  std::vector<double> x = ctx.Current;
  ceres::Problem::Options problemOptions;
  problemOptions.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
  ceres::Problem problem(problemOptions);
  problem.AddResidualBlock(&cost, nullptr, x.data());
  const TBox& box = ctx.Box;
  for (int k = 0; box.Bounded && k < box.Size(); ++k) {
    if (std::isfinite(box.Lower[k])) problem.SetParameterLowerBound(x.data(), k, box.Lower[k]);
    if (std::isfinite(box.Upper[k])) problem.SetParameterUpperBound(x.data(), k, box.Upper[k]);
  }
  ceres::Solver::Options options;
  options.linear_solver_type = ceres::DENSE_QR;
  options.max_num_iterations = std::max(1, maxIterations);
  // To the last digits, as the method's own solves: the scale, and so the robust optimum,
  // are then those of the least-squares optimum, not of where a looser solve stopped.
  options.function_tolerance = 1e-15;
  options.gradient_tolerance = 1e-15;
  options.parameter_tolerance = 1e-15;
  options.num_threads = 1;
  options.logging_type = ceres::SILENT;
  // The monitor reads the accepted point in x after every iteration.
  options.update_state_every_iteration = true;
  TScaleFitMonitor progress(cost, x.data(), monitor);
  options.callbacks.push_back(&progress);
  ceres::Solver::Summary summary;
  ceres::Solve(options, &problem, &summary);

  std::optional<double> scale;
  if (!progress.Ended() && cost.EvaluateAt(x.data())) {
    std::vector<double> absolute(cost.Deviations().size());
    for (std::size_t i = 0; i < absolute.size(); ++i)
      absolute[i] = std::fabs(roots[i] * cost.Deviations()[i]);
    // The median of an even count is the mean of the two middle values.
    const std::size_t mid = absolute.size() / 2;
    std::nth_element(absolute.begin(), absolute.begin() + static_cast<std::ptrdiff_t>(mid),
                     absolute.end());
    double median = absolute[mid];
    if (absolute.size() % 2 == 0) {
      const double below = *std::max_element(absolute.begin(),
                                             absolute.begin() + static_cast<std::ptrdiff_t>(mid));
      median = 0.5 * (below + median);
    }
    const double c = MadToSigma * median;
    if (c > 0.0 && std::isfinite(c)) scale = c;
  }
  p.RobustScale = kept;
  return scale;
}

}  // namespace sa

// Refits of a fitted model with the model's exact derivatives, each worker with its own
// compiled copy of the model: Eigen's Levenberg-Marquardt (the MINPACK algorithm) for the
// refits of intervals without bounds, a Ceres problem over the optimised parameters for the
// minimum itself and wherever a bound must be kept.

#include "uncertainty/RefitProblem.h"

#include <ceres/ceres.h>

#include <Eigen/Dense>
#include <unsupported/Eigen/LevenbergMarquardt>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <thread>

#include "engine/context/RunContext.h"
#include "engine/methods/LeastSquares.h"
#include "engine/settings/RunSettings.h"
#include "expression/DerivativeEvaluate.h"

namespace sa {
namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

// As the Levenberg-Marquardt method: stop when nothing changes in double precision. The sum
// of squares is then right to its last digits; the parameters of the minimum itself, which
// the intervals are placed around, are refined by Polish. The iteration limit bounds a
// refit that creeps.
constexpr double kTolerance = 1e-15;
constexpr int kMaxIterations = 1000;
// The refits of an interval need the sum of squares, not the parameters, to many digits: it
// converges twice as fast as they do, and the last digits of the tight tolerances cost
// some thirty iterations of steps below them. These leave the sum right to about 1e-10,
// the interval ends to about 1e-8.
constexpr double kIntervalFunctionTolerance = 1e-10;
constexpr double kIntervalParameterTolerance = 1e-8;
// The residual of a row without a value in the unbounded solver, so that the step to that
// point is refused and the region shrinks (the solver has no other way to hear of it); its
// squares summed over any table stay far inside the double range.
constexpr double kRefusedResidual = 1e140;
// Gauss-Newton steps after the solver's end; see Polish.
constexpr int kPolishSteps = 3;
// A polishing step may leave the sum of squares this much above the last (its rounding).
constexpr double kPolishSlack = 8 * std::numeric_limits<double>::epsilon();

}  // namespace

TRefitSetup PrepareRefit(const TData& table, const TFormula& model, int lossKind) {
  TRefitSetup s;
  s.LossKind = lossKind;
  s.Model = &model;
  if (lossKind != LossSquares && lossKind != LossWeightedSquares && lossKind != LossLikelihood) {
    s.Refusal =
        "Profile and Monte Carlo intervals need a least-squares loss (squared deviations, "
        "weighted squared deviations or the likelihood).";
    return s;
  }
  if (IncludedRowCount(table) == 0) {
    s.Refusal = "The table has no rows.";
    return s;
  }
  s.Sigma = lossKind == LossLikelihood ? table.Sigma : 0.0;
  if (lossKind == LossLikelihood && !(s.Sigma > 0.0)) {
    s.Refusal = "The likelihood's Sigma must be above 0.";
    return s;
  }
  s.Binding = BindParameters(table, model);
  // The refits see the rows of the fit only, as the fit did.
  BindRows(s.Binding, table, model, TRowSet::Fit);
  for (std::size_t j = 0; j < s.Binding.Inputs.size(); ++j) {
    const TParameterInput& input = s.Binding.Inputs[j];
    if (input.Fixed) continue;
    s.Position.push_back(static_cast<int>(j));
    s.Names.push_back(input.Name);
    s.Symbols.push_back(s.Binding.Params.Symbols[j]);
    s.Fitted.push_back(input.Value);
    const TParamLimit* limit = FindParamLimit(table.ParamLimits, input.Name);
    s.Lower.push_back(limit != nullptr && limit->Lower ? *limit->Lower : -Inf);
    s.Upper.push_back(limit != nullptr && limit->Upper ? *limit->Upper : Inf);
  }
  if (s.Names.empty()) {
    s.Refusal = "There is no free parameter.";
    return s;
  }
  double sumW = 0.0;
  for (const TDataRec& row : table.Rows)
    if (!row.Excluded()) sumW += row.W;
  for (const TDataRec& row : table.Rows) {
    if (row.Excluded()) continue;
    s.Observed.push_back(row.Y);
    if (lossKind == LossWeightedSquares) {
      s.Weights.push_back(row.W);
      s.RootWeights.push_back(std::sqrt(row.W / sumW));
    } else {
      s.RootWeights.push_back(1.0);
    }
  }
  if (lossKind == LossWeightedSquares && !(sumW > 0.0))
    s.Refusal = "The sum of the weights must be above 0.";
  return s;
}

TRefitMinimum RefitMinimum(const TRefitSetup& setup, TRefitter& refitter) {
  TRefitMinimum out;
  out.Optimum = setup.Fitted;
  if (!refitter.Fit(out.Optimum, -1, {}, out.Minimum, TRefitAccuracy::Minimum) ||
      !refitter.Evaluate(out.Optimum, {}, out.Minimum, &out.Fitted)) {
    out.Refusal = "The least-squares refit from the fitted parameters did not converge.";
    return out;
  }
  out.Statistics = refitter.StatisticsAt(out.Optimum);
  if (!out.Statistics.Available()) out.Refusal = StatisticsNotes(out.Statistics).front();
  return out;
}

TRefitStart StartRefits(const TData& table, const TFormula& model, int lossKind) {
  TRefitStart start;
  start.Setup = PrepareRefit(table, model, lossKind);
  start.Refusal = start.Setup.Refusal;
  if (!start.Refusal.empty()) return start;
  TRefitter refitter(start.Setup);
  start.Minimum = RefitMinimum(start.Setup, refitter);
  start.Refusal = start.Minimum.Refusal;
  return start;
}

int WorkerCount(int threads, int tasks) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(1, std::min(threads > 0 ? threads : cores, tasks));
}

// The residuals sqrt(w_i) (y_i - f_i) of the optimised parameters and their Jacobian.
class TRefitter::TCost final : public ceres::CostFunction {
 public:
  TCost(const TRefitSetup& setup, TFormula& model) : setup_(setup), model_(model) {
    set_num_residuals(setup.Rows());
    mutable_parameter_block_sizes()->push_back(setup.n());
    evaluator_.Bind(model, setup.Binding.Columns, setup.Symbols);
    values_.resize(static_cast<std::size_t>(setup.Rows()));
    jacobian_.resize(static_cast<std::size_t>(setup.Rows()) * setup.Names.size());
    observed_ = setup.Observed;
  }

  // The solver works on u = x / scale, scale a power of 2 near each coordinate's size, so
  // the conversion is exact. Its gradient test compares x with x - gradient in double
  // precision: on the parameters' own scale a gradient below the last digit of a big
  // parameter would read as 0 and end the solve at once.
  void SetScale(const std::vector<double>& x) {
    scale_.resize(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
      int exponent = 0;
      std::frexp(x[k], &exponent);
      scale_[k] = x[k] == 0.0 || !std::isfinite(x[k]) ? 1.0 : std::ldexp(1.0, exponent);
    }
  }
  double Scale(int k) const { return scale_[static_cast<std::size_t>(k)]; }

  void SetObserved(std::span<const double> observed) {
    observed_ = observed.empty() ? std::span<const double>(setup_.Observed) : observed;
  }

  // The model's values and derivatives at x (scaled: u); false where a row has none.
  bool At(const double* x, bool scaled = false) const {
    for (int k = 0; k < setup_.n(); ++k)
      model_.SetValueAt(setup_.Symbols[k], scaled ? x[k] * Scale(k) : x[k]);
    return evaluator_.EvaluateJacobian(setup_.Rows(), values_, jacobian_) == setup_.Rows();
  }

  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const override {
    if (!At(parameters[0], true)) return false;
    const std::size_t n = setup_.Names.size();
    for (std::size_t i = 0; i < values_.size(); ++i) {
      const double root = setup_.RootWeights[i];
      residuals[i] = root * (observed_[i] - values_[i]);
      if (!std::isfinite(residuals[i])) return false;
      if (jacobians == nullptr || jacobians[0] == nullptr) continue;
      for (std::size_t j = 0; j < n; ++j) {
        const double d = -root * jacobian_[i * n + j] * scale_[j];
        if (!std::isfinite(d)) return false;
        jacobians[0][i * n + j] = d;
      }
    }
    return true;
  }

  const std::vector<double>& Values() const { return values_; }
  const std::vector<double>& Jacobian() const { return jacobian_; }
  std::span<const double> Observed() const { return observed_; }

 private:
  const TRefitSetup& setup_;
  TFormula& model_;
  // mutable: the solver's interface is const, the evaluator's buffers are the worker's own.
  mutable TDerivativeEvaluator evaluator_;
  mutable std::vector<double> values_;
  mutable std::vector<double> jacobian_;
  std::span<const double> observed_;
  std::vector<double> scale_;
};

// The unbounded refits of intervals. Each Ceres solve builds its problem, program, evaluator
// and summary anew, which costs several times what a refit that starts next to its answer
// needs; Eigen's solver keeps its work vectors from one solve to the next. It moves every
// optimised coordinate but the held one, so there is one solver per count of moving ones
// (n, and n - 1 for the profiles); its work space is sized by that count.
class TRefitter::TFreeSolver {
 public:
  TFreeSolver(const TRefitSetup& setup, TCost& cost) : setup_(setup), cost_(cost) {}

  // Whether this solver can take the refit: it needs at least as many rows as it moves.
  bool Takes(int held) const { return setup_.Rows() >= setup_.n() - (held >= 0 ? 1 : 0); }

  // Minimises from x with coordinate held (-1: none) kept; leaves the end in x. True when
  // the solver ended by its tolerances.
  bool Solve(std::vector<double>& x, int held) {
    std::optional<TSlot>& slot = held >= 0 ? heldSlot_ : allSlot_;
    if (!slot) slot.emplace(setup_, cost_, setup_.n() - (held >= 0 ? 1 : 0));
    TResiduals& f = slot->Residuals;
    f.Moving.clear();
    for (int k = 0; k < setup_.n(); ++k)
      if (k != held) f.Moving.push_back(k);
    f.Point = x;
    f.HaveLast = false;
    Eigen::VectorXd u(static_cast<Eigen::Index>(f.Moving.size()));
    for (Eigen::Index c = 0; c < u.size(); ++c) u(c) = x[static_cast<std::size_t>(f.Moving[static_cast<std::size_t>(c)])];
    Eigen::LevenbergMarquardt<TResiduals>& lm = slot->Solver;
    lm.setFtol(kIntervalFunctionTolerance);
    lm.setXtol(kIntervalParameterTolerance);
    lm.setGtol(0.0);
    lm.setMaxfev(kMaxIterations);
    const Eigen::LevenbergMarquardtSpace::Status status = lm.minimize(u);
    for (Eigen::Index c = 0; c < u.size(); ++c) x[static_cast<std::size_t>(f.Moving[static_cast<std::size_t>(c)])] = u(c);
    using namespace Eigen::LevenbergMarquardtSpace;
    switch (status) {
      case RelativeReductionTooSmall:
      case RelativeErrorTooSmall:
      case RelativeErrorAndReductionTooSmall:
      case CosinusTooSmall:
      // A tolerance below what double precision can resolve: the end is as good as it gets.
      case FtolTooSmall:
      case XtolTooSmall:
      case GtolTooSmall:
        return true;
      default:
        return false;
    }
  }

 private:
  // The residuals sqrt(w_i) (y_i - f_i) over the moving coordinates u; one evaluation of the
  // model serves both of the solver's requests at a point.
  struct TResiduals : Eigen::DenseFunctor<double> {
    TResiduals(const TRefitSetup& setup, TCost& cost, int inputs)
        : DenseFunctor<double>(inputs, setup.Rows()), Setup(setup), Cost(cost) {}

    bool At(const InputType& u) const {
      const std::size_t m = Moving.size();
      if (HaveLast && std::equal(Last.begin(), Last.end(), u.data(), [](double a, double b) {
            return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
          }))
        return LastOk;
      Last.assign(u.data(), u.data() + m);
      HaveLast = true;
      for (std::size_t c = 0; c < m; ++c) Point[static_cast<std::size_t>(Moving[c])] = u(static_cast<Eigen::Index>(c));
      LastOk = Cost.At(Point.data());
      return LastOk;
    }
    int operator()(const InputType& u, ValueType& f) const {
      if (!At(u)) {
        f.setConstant(kRefusedResidual);
        return 0;
      }
      const std::vector<double>& values = Cost.Values();
      const std::span<const double> y = Cost.Observed();
      for (Eigen::Index i = 0; i < f.size(); ++i) {
        const auto row = static_cast<std::size_t>(i);
        f(i) = Setup.RootWeights[row] * (y[row] - values[row]);
        if (!std::isfinite(f(i))) {
          f.setConstant(kRefusedResidual);
          return 0;
        }
      }
      return 0;
    }
    // The solver asks for the Jacobian only at points it accepted, which had values.
    int df(const InputType& u, JacobianType& j) const {
      if (!At(u)) return -1;
      const std::vector<double>& jacobian = Cost.Jacobian();
      const std::size_t n = Setup.Names.size();
      for (Eigen::Index c = 0; c < j.cols(); ++c) {
        const auto k = static_cast<std::size_t>(Moving[static_cast<std::size_t>(c)]);
        for (Eigen::Index i = 0; i < j.rows(); ++i) {
          const auto row = static_cast<std::size_t>(i);
          j(i, c) = -Setup.RootWeights[row] * jacobian[row * n + k];
          if (!std::isfinite(j(i, c))) return -1;
        }
      }
      return 0;
    }

    const TRefitSetup& Setup;
    TCost& Cost;
    std::vector<int> Moving;          // optimised coordinate of each of u's
    mutable std::vector<double> Point;  // all optimised coordinates, the held one kept
    mutable std::vector<double> Last;   // u of the last evaluation, and whether it had values
    mutable bool HaveLast = false;
    mutable bool LastOk = false;
  };
  // The solver refers to its residuals, so the two live together and never move.
  struct TSlot {
    TSlot(const TRefitSetup& setup, TCost& cost, int inputs)
        : Residuals(setup, cost, inputs), Solver(Residuals) {}
    TResiduals Residuals;
    Eigen::LevenbergMarquardt<TResiduals> Solver;
  };

  const TRefitSetup& setup_;
  TCost& cost_;
  std::optional<TSlot> allSlot_;
  std::optional<TSlot> heldSlot_;
};

TRefitter::TRefitter(const TRefitSetup& setup) : setup_(setup) {
  model_.CompileCopyOf(*setup.Model);
  cost_ = std::make_unique<TCost>(setup, model_);
  const auto finite = [](double v) { return std::isfinite(v); };
  if (std::none_of(setup.Lower.begin(), setup.Lower.end(), finite) &&
      std::none_of(setup.Upper.begin(), setup.Upper.end(), finite))
    free_ = std::make_unique<TFreeSolver>(setup, *cost_);
}

TRefitter::~TRefitter() = default;

bool TRefitter::Evaluate(const std::vector<double>& x, std::span<const double> observed,
                         double& ssq, std::vector<double>* fitted) {
  cost_->SetObserved(observed);
  if (!cost_->At(x.data())) return false;
  const std::vector<double>& values = cost_->Values();
  const std::span<const double> y = cost_->Observed();
  ssq = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double r = setup_.RootWeights[i] * (y[i] - values[i]);
    ssq += r * r;
  }
  if (fitted != nullptr) *fitted = values;
  return std::isfinite(ssq);
}

bool TRefitter::Fit(std::vector<double>& x, int held, std::span<const double> observed,
                    double& ssq, TRefitAccuracy accuracy) {
  const bool minimum = accuracy == TRefitAccuracy::Minimum;
  QuietSolverLog();
  const int n = setup_.n();
  if (held >= 0 && n == 1) return Evaluate(x, observed, ssq);
  cost_->SetObserved(observed);
  if (!minimum && free_ && free_->Takes(held)) {
    const bool converged = free_->Solve(x, held);
    return Evaluate(x, observed, ssq) && converged;
  }

  // One solve with the coordinates in hold kept; true when it converged.
  auto solve = [&](const std::vector<int>& hold) {
    cost_->SetScale(x);
    std::vector<double> u(x.size());
    for (int k = 0; k < n; ++k) u[static_cast<std::size_t>(k)] = x[static_cast<std::size_t>(k)] / cost_->Scale(k);
    ceres::Problem::Options problemOptions;
    problemOptions.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    ceres::Problem problem(problemOptions);
    problem.AddResidualBlock(cost_.get(), nullptr, u.data());
    if (!hold.empty()) problem.SetManifold(u.data(), new ceres::SubsetManifold(n, hold));
    for (int k = 0; k < n; ++k) {
      const double scale = cost_->Scale(k);
      if (std::isfinite(setup_.Lower[k]))
        problem.SetParameterLowerBound(u.data(), k, setup_.Lower[k] / scale);
      if (std::isfinite(setup_.Upper[k]))
        problem.SetParameterUpperBound(u.data(), k, setup_.Upper[k] / scale);
    }
    ceres::Solver::Options options;
    options.minimizer_type = ceres::TRUST_REGION;
    options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    options.linear_solver_type = ceres::DENSE_QR;
    options.max_num_iterations = kMaxIterations;
    options.function_tolerance = minimum ? kTolerance : kIntervalFunctionTolerance;
    options.gradient_tolerance = kTolerance;
    options.parameter_tolerance = minimum ? kTolerance : kIntervalParameterTolerance;
    options.num_threads = 1;
    options.logging_type = ceres::SILENT;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    for (int k = 0; k < n; ++k) x[static_cast<std::size_t>(k)] = u[static_cast<std::size_t>(k)] * cost_->Scale(k);
    return summary.termination_type == ceres::CONVERGENCE;
  };

  std::vector<int> hold;
  if (held >= 0) hold.push_back(held);
  bool converged = solve(hold);
  // As the method does: the solver projects its steps onto the box, and a direction that
  // leaves it through one coordinate stalls the others; holding the coordinates that ended
  // on a bound frees them, and a last solve of all lets a held one leave its bound again.
  bool onBound = false;
  std::vector<int> bounded = hold;
  for (int k = 0; k < n; ++k) {
    if (k == held) continue;
    if (x[static_cast<std::size_t>(k)] == setup_.Lower[k] ||
        x[static_cast<std::size_t>(k)] == setup_.Upper[k]) {
      bounded.push_back(k);
      onBound = true;
    }
  }
  if (converged && onBound && static_cast<int>(bounded.size()) < n) {
    std::sort(bounded.begin(), bounded.end());
    solve(bounded);
    converged = solve(hold);
  }
  return Evaluate(x, observed, ssq) && converged && (!minimum || Polish(x, held, ssq));
}

// The solver compares sums of squares to accept a step, and near the minimum their change
// falls below their last digit while the parameters are still off in their ninth or tenth
// digit; a Gauss-Newton step from the residuals and the Jacobian themselves needs no such
// comparison and, from that close, lands on the minimum (exactly, for a linear model).
// Coordinates held or on a bound keep their values; a step that would leave the box, or
// raise the sum beyond its rounding, is not taken. Always true: the point stays valid.
bool TRefitter::Polish(std::vector<double>& x, int held, double& ssq) {
  std::vector<int> moving;
  for (int k = 0; k < setup_.n(); ++k) {
    const double v = x[static_cast<std::size_t>(k)];
    if (k != held && v != setup_.Lower[k] && v != setup_.Upper[k]) moving.push_back(k);
  }
  if (moving.empty()) return true;
  const std::size_t n = setup_.Names.size();
  const auto rows = static_cast<Eigen::Index>(setup_.Rows());
  const auto m = static_cast<Eigen::Index>(moving.size());
  for (int step = 0; step < kPolishSteps; ++step) {
    if (!cost_->At(x.data())) return true;
    const std::vector<double>& values = cost_->Values();
    const std::vector<double>& jacobian = cost_->Jacobian();
    const std::span<const double> y = cost_->Observed();
    Eigen::MatrixXd a(rows, m);
    Eigen::VectorXd b(rows);
    for (Eigen::Index i = 0; i < rows; ++i) {
      const auto row = static_cast<std::size_t>(i);
      const double root = setup_.RootWeights[row];
      b(i) = root * (y[row] - values[row]);
      for (Eigen::Index c = 0; c < m; ++c)
        a(i, c) = root * jacobian[row * n + static_cast<std::size_t>(moving[static_cast<std::size_t>(c)])];
    }
    // The least-norm step, so an undetermined direction is not wandered along.
    const Eigen::VectorXd delta = a.completeOrthogonalDecomposition().solve(b);
    std::vector<double> next = x;
    bool changes = false;
    for (Eigen::Index c = 0; c < m; ++c) {
      const int k = moving[static_cast<std::size_t>(c)];
      double& v = next[static_cast<std::size_t>(k)];
      const double moved = v + delta(c);
      if (!(moved > setup_.Lower[k] && moved < setup_.Upper[k])) return true;
      changes = changes || moved != v;
      v = moved;
    }
    double nextSsq = 0.0;
    if (!changes || !Evaluate(next, y, nextSsq) || !(nextSsq <= ssq * (1.0 + kPolishSlack)))
      return true;
    x = next;
    ssq = nextSsq;
  }
  return true;
}

TFitStatistics TRefitter::StatisticsAt(const std::vector<double>& x) {
  TStatisticsInput input;
  input.Parameters = setup_.Binding.Inputs;
  for (int k = 0; k < setup_.n(); ++k)
    input.Parameters[static_cast<std::size_t>(setup_.Position[k])].Value = x[k];
  const std::size_t count = input.Parameters.size();
  const std::size_t rows = static_cast<std::size_t>(setup_.Rows());
  // The statistics differentiate by every free parameter, fixed ones included (their
  // columns are ignored), so their evaluator binds all of them.
  TDerivativeEvaluator evaluator;
  evaluator.Bind(model_, setup_.Binding.Columns, setup_.Binding.Params.Symbols);
  for (int k = 0; k < setup_.n(); ++k) model_.SetValueAt(setup_.Symbols[k], x[k]);
  std::vector<double> values(rows), jacobian(rows * count);
  const int good = evaluator.EvaluateJacobian(static_cast<int>(rows), values, jacobian);
  if (good < static_cast<int>(rows))
    return MissingStatistics(input.Parameters, TStatisticsGap::NotDifferentiable, good);
  input.Jacobian = jacobian;
  input.Observed = setup_.Observed;
  input.Fitted = values;
  input.Weights = setup_.Weights;
  return ComputeFitStatistics(input);
}

}  // namespace sa

// A curve's fit: Eigen's Levenberg-Marquardt (the MINPACK algorithm) for a fit without
// bounds, whose per-solve set-up is a few allocations the worker keeps; Ceres's trust region
// for a fit with bounds or with fewer rows than free parameters. Both read the residuals and the exact Jacobian of one
// evaluation of the model, which the solver's second request at the same point reuses.

#include "batch/CurveFitter.h"

#include <ceres/ceres.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unsupported/Eigen/LevenbergMarquardt>

#include "base/AsciiCase.h"
#include "base/Messages.h"
#include "expression/BlockLoops.h"
#include "expression/DerivativeEvaluate.h"
#include "expression/Formula.h"
#include "stats/FitStatistics.h"

namespace sa::batch {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The residual a point that cannot be evaluated gets in the unbounded solver, so that its
// step is refused and the region shrinks (the solver has no other way to hear of it). Its
// squares summed over any curve stay far inside the double range.
constexpr double kRefusedResidual = 1e140;

bool SameBits(const double* a, const double* b, int n) {
  for (int i = 0; i < n; ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string TCurveOptions::Validate(int parameterCount) const {
  const auto n = static_cast<std::size_t>(parameterCount);
  if ((!Fixed.empty() && Fixed.size() != n) || (!Lower.empty() && Lower.size() != n) ||
      (!Upper.empty() && Upper.size() != n)) {
    return "The fixed flags and bounds must have one entry per parameter";
  }
  for (std::size_t j = 0; j < n; ++j) {
    const double lo = Lower.empty() ? -kInf : Lower[j];
    const double hi = Upper.empty() ? kInf : Upper[j];
    if (std::isnan(lo) || std::isnan(hi)) return "A bound must be a number";
    if (lo > hi) return "A lower bound is above its upper bound";
  }
  if (!Fixed.empty() && std::all_of(Fixed.begin(), Fixed.end(), [](bool f) { return f; })) {
    return "There is no free parameter";
  }
  if (MaxIterations < 1) return "MaxIterations must be >= 1";
  if (!(Tolerance > 0.0)) return "The tolerance must be > 0";
  return {};
}

bool TCurveOptions::Bounded() const {
  return std::any_of(Lower.begin(), Lower.end(), [](double v) { return v > -kInf; }) ||
         std::any_of(Upper.begin(), Upper.end(), [](double v) { return v < kInf; });
}

std::string StatusText(const TCurveResult& result) {
  return result.Ok() ? std::string("ok") : result.Message;
}

namespace {

// The residuals of the curve for Eigen's solver; a point that cannot be evaluated gets
// residuals so large that the solver refuses the step.
struct TEigenResiduals : Eigen::DenseFunctor<double> {
  TEigenResiduals(TCurveFitter::TImpl* fit, int n, int rows) : DenseFunctor<double>(n, rows), Fit(fit) {}
  int operator()(const InputType& x, ValueType& f) const;
  int df(const InputType& x, JacobianType& j) const;
  TCurveFitter::TImpl* Fit;
};

}  // namespace

struct TCurveFitter::TImpl {
  TCurveModel Model;
  TCurveOptions Options;
  TFormula Formula;
  TDerivativeEvaluator Evaluator;
  int P = 0;                      // parameters of the model
  std::vector<int> ParamSymbols;  // by parameter
  std::vector<int> Free;          // parameter indexes of the optimised coordinates
  // The formula's columns: one buffer per variable it reads (by symbol), the weight's.
  std::vector<std::pair<int, int>> VariableSymbols;  // (symbol, variable index)
  int WeightSymbol = -1;
  std::vector<std::vector<double>> Columns;  // by symbol; empty for a parameter
  int Capacity = 0;                          // rows the evaluator is bound for

  // The curve being fitted.
  int Rows = 0;
  const double* Y = nullptr;
  std::vector<double> RootW;  // sqrt(W) of a weighted fit, else empty
  std::vector<double> Params;  // every parameter, the fixed ones at their start value
  int Evaluations = 0;
  // Kept from curve to curve so that a fit allocates only its result: the free coordinates
  // the solver moves, their Eigen copy, the statistics' input (its names set once) and the
  // statistics themselves.
  std::vector<double> Point;
  Eigen::VectorXd SolverPoint;
  TStatisticsInput StatisticsInput;
  TStatisticsWorkspace StatisticsWorkspace;
  TFitStatistics Statistics;

  // The last evaluation: its free coordinates, outcome, residuals and Jacobian of the
  // fitted values over every parameter (rows x P, row-major).
  std::vector<double> LastPoint;
  bool LastOk = false;
  bool HaveLast = false;
  std::vector<double> Fitted;
  std::vector<double> Jacobian;

  TImpl(const TCurveModel& model, TCurveOptions options);
  void Reserve(int rows);
  // Sets the free coordinates x and evaluates every row with derivatives; false where a
  // row fails or a value or derivative is not finite.
  bool EvaluateAt(const double* x);
  double Residual(int row) const {
    const double d = Y[row] - Fitted[static_cast<std::size_t>(row)];
    return RootW.empty() ? d : RootW[static_cast<std::size_t>(row)] * d;
  }
  // d residual_row / d free coordinate k.
  double ResidualDerivative(int row, int k) const {
    const double g = Jacobian[static_cast<std::size_t>(row) * static_cast<std::size_t>(P) +
                              static_cast<std::size_t>(Free[static_cast<std::size_t>(k)])];
    return RootW.empty() ? -g : -RootW[static_cast<std::size_t>(row)] * g;
  }
  TCurveStatus SolveUnbounded(std::vector<double>& x, int& iterations, std::string& message);
  // Eigen's solver and its residuals, kept while the curves keep their number of rows (its
  // work vectors are sized by it); minimize starts every solve from scratch.
  std::unique_ptr<TEigenResiduals> EigenResiduals;
  std::unique_ptr<Eigen::LevenbergMarquardt<TEigenResiduals>> EigenSolver;
  TCurveStatus SolveWithCeres(std::vector<double>& x, int& iterations, std::string& message);
  void Finish(const double* w, TCurveResult& result);
};

TCurveFitter::TImpl::TImpl(const TCurveModel& model, TCurveOptions options)
    : Model(model), Options(std::move(options)) {
  P = static_cast<int>(Model.Parameters.size());
  const std::string refusal = Options.Validate(P);
  if (!refusal.empty()) throw TError(refusal);
  if (!Formula.Compile(Model.Text)) throw TError(Formula.ErrorText());
  Columns.resize(static_cast<std::size_t>(Formula.SymbolCount()));
  ParamSymbols.assign(static_cast<std::size_t>(P), -1);
  for (int s = 0; s < Formula.SymbolCount(); ++s) {
    const std::string& name = Formula.SymbolAt(s)->Name;
    const int p = Model.ParameterIndex(name);
    if (p >= 0) {
      ParamSymbols[static_cast<std::size_t>(p)] = s;
      continue;
    }
    bool variable = false;
    for (std::size_t v = 0; v < Model.Variables.size(); ++v) {
      if (EqualsIgnoringCase(Model.Variables[v], name)) {
        VariableSymbols.emplace_back(s, static_cast<int>(v));
        variable = true;
        break;
      }
    }
    if (!variable) WeightSymbol = s;
  }
  for (int p = 0; p < P; ++p) {
    if (Options.Fixed.empty() || !Options.Fixed[static_cast<std::size_t>(p)]) Free.push_back(p);
  }
  Params.assign(static_cast<std::size_t>(P), 0.0);
  LastPoint.assign(Free.size(), 0.0);
  Point.assign(Free.size(), 0.0);
  for (int p = 0; p < P; ++p) {
    const auto j = static_cast<std::size_t>(p);
    TParameterInput& parameter = StatisticsInput.Parameters.emplace_back();
    parameter.Name = Model.Parameters[j];
    parameter.Fixed = !Options.Fixed.empty() && Options.Fixed[j];
  }
  StatisticsInput.Tests = Options.KeepStatistics;
  Reserve(64);
}

void TCurveFitter::TImpl::Reserve(int rows) {
  if (rows <= Capacity) return;
  Capacity = std::max(rows, 2 * Capacity);
  std::vector<const double*> bound(Columns.size(), nullptr);
  auto column = [&](int symbol) {
    std::vector<double>& c = Columns[static_cast<std::size_t>(symbol)];
    c.assign(static_cast<std::size_t>(Capacity), 0.0);
    bound[static_cast<std::size_t>(symbol)] = c.data();
  };
  for (const auto& [symbol, variable] : VariableSymbols) column(symbol);
  if (WeightSymbol >= 0) column(WeightSymbol);
  Evaluator.Bind(Formula, bound, ParamSymbols);
  Fitted.assign(static_cast<std::size_t>(Capacity), 0.0);
  Jacobian.assign(static_cast<std::size_t>(Capacity) * static_cast<std::size_t>(P), 0.0);
  HaveLast = false;
}

bool TCurveFitter::TImpl::EvaluateAt(const double* x) {
  const int n = static_cast<int>(Free.size());
  if (HaveLast && SameBits(LastPoint.data(), x, n)) return LastOk;
  std::copy_n(x, n, LastPoint.begin());
  HaveLast = true;
  LastOk = false;
  ++Evaluations;
  for (int k = 0; k < n; ++k) Params[static_cast<std::size_t>(Free[static_cast<std::size_t>(k)])] = x[k];
  for (int p = 0; p < P; ++p) {
    Formula.SetValueAt(ParamSymbols[static_cast<std::size_t>(p)], Params[static_cast<std::size_t>(p)]);
  }
  const auto rows = static_cast<std::size_t>(Rows);
  if (Evaluator.EvaluateJacobian(Rows, std::span<double>(Fitted.data(), rows),
                                 std::span<double>(Jacobian.data(), rows * static_cast<std::size_t>(P))) <
      Rows) {
    return false;
  }
  // One pass without early exits (it vectorises): any residual or derivative that is not
  // finite leaves its bit 63 set.
  std::uint64_t notFinite = 0;
  for (int i = 0; i < Rows; ++i) notFinite |= block::NonFiniteBit(Residual(i));
  for (std::size_t i = 0; i < rows * static_cast<std::size_t>(P); ++i) notFinite |= block::NonFiniteBit(Jacobian[i]);
  if ((notFinite >> 63) != 0) return false;
  LastOk = true;
  return true;
}


int TEigenResiduals::operator()(const InputType& x, ValueType& f) const {
  if (!Fit->EvaluateAt(x.data())) {
    f.setConstant(kRefusedResidual);
    return 0;
  }
  for (int i = 0; i < values(); ++i) f[i] = Fit->Residual(i);
  return 0;
}

int TEigenResiduals::df(const InputType& x, JacobianType& j) const {
  // The solver asks for the Jacobian only at points it has accepted, which evaluated.
  if (!Fit->EvaluateAt(x.data())) return -1;
  for (int k = 0; k < inputs(); ++k) {
    for (int i = 0; i < values(); ++i) j(i, k) = Fit->ResidualDerivative(i, k);
  }
  return 0;
}

TCurveStatus TCurveFitter::TImpl::SolveUnbounded(std::vector<double>& x, int& iterations,
                                                 std::string& message) {
  const int n = static_cast<int>(x.size());
  if (!EigenSolver || EigenResiduals->values() != Rows) {
    EigenSolver.reset();
    EigenResiduals = std::make_unique<TEigenResiduals>(this, n, Rows);
    EigenSolver = std::make_unique<Eigen::LevenbergMarquardt<TEigenResiduals>>(*EigenResiduals);
  }
  Eigen::LevenbergMarquardt<TEigenResiduals>& lm = *EigenSolver;
  lm.setFtol(Options.Tolerance);
  lm.setXtol(Options.Tolerance);
  lm.setGtol(0.0);
  lm.setMaxfev(Options.MaxIterations);
  Eigen::VectorXd& v = SolverPoint;
  v = Eigen::Map<const Eigen::VectorXd>(x.data(), n);
  const Eigen::LevenbergMarquardtSpace::Status status = lm.minimize(v);
  using namespace Eigen::LevenbergMarquardtSpace;
  // The count starts at 1 and grows with each accepted step; it is set only once the
  // solver has taken its input (never for ImproperInputParameters).
  iterations = status == ImproperInputParameters ? 0 : static_cast<int>(lm.iterations()) - 1;
  std::copy_n(v.data(), n, x.begin());
  switch (status) {
    case RelativeReductionTooSmall:
    case RelativeErrorTooSmall:
    case RelativeErrorAndReductionTooSmall:
    case CosinusTooSmall:
    case FtolTooSmall:
    case XtolTooSmall:
    case GtolTooSmall:
      return TCurveStatus::Converged;
    case TooManyFunctionEvaluation:
      message = "The iteration limit was reached before the fit converged";
      return TCurveStatus::IterationLimit;
    default:
      message = "The solver could not go on from the point it reached";
      return TCurveStatus::Failed;
  }
}

namespace {

class TCeresResiduals final : public ceres::CostFunction {
 public:
  TCeresResiduals(TCurveFitter::TImpl* fit, int n, int rows) : fit_(fit), n_(n), rows_(rows) {
    set_num_residuals(rows);
    mutable_parameter_block_sizes()->push_back(n);
  }
  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const override {
    if (!fit_->EvaluateAt(parameters[0])) return false;
    for (int i = 0; i < rows_; ++i) residuals[i] = fit_->Residual(i);
    if (jacobians != nullptr && jacobians[0] != nullptr) {
      for (int i = 0; i < rows_; ++i) {
        for (int k = 0; k < n_; ++k) jacobians[0][i * n_ + k] = fit_->ResidualDerivative(i, k);
      }
    }
    return true;
  }

 private:
  TCurveFitter::TImpl* fit_;
  int n_;
  int rows_;
};

}  // namespace

TCurveStatus TCurveFitter::TImpl::SolveWithCeres(std::vector<double>& x, int& iterations,
                                               std::string& message) {
  const int n = static_cast<int>(x.size());
  TCeresResiduals residuals(this, n, Rows);
  ceres::Problem::Options problemOptions;
  problemOptions.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
  ceres::Problem problem(problemOptions);
  problem.AddResidualBlock(&residuals, nullptr, x.data());
  for (int k = 0; k < n; ++k) {
    const auto p = static_cast<std::size_t>(Free[static_cast<std::size_t>(k)]);
    if (!Options.Lower.empty() && Options.Lower[p] > -kInf) problem.SetParameterLowerBound(x.data(), k, Options.Lower[p]);
    if (!Options.Upper.empty() && Options.Upper[p] < kInf) problem.SetParameterUpperBound(x.data(), k, Options.Upper[p]);
  }
  ceres::Solver::Options options;
  options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
  options.linear_solver_type = ceres::DENSE_QR;
  options.max_num_iterations = Options.MaxIterations;
  options.function_tolerance = Options.Tolerance;
  options.parameter_tolerance = Options.Tolerance;
  options.gradient_tolerance = 0.0;
  options.num_threads = 1;
  options.logging_type = ceres::SILENT;
  ceres::Solver::Summary summary;
  ceres::Solve(options, &problem, &summary);
  iterations = summary.num_successful_steps;
  switch (summary.termination_type) {
    case ceres::CONVERGENCE:
      return TCurveStatus::Converged;
    case ceres::NO_CONVERGENCE:
      message = "The iteration limit was reached before the fit converged";
      return TCurveStatus::IterationLimit;
    default:
      message = summary.message;
      return TCurveStatus::Failed;
  }
}

void TCurveFitter::TImpl::Finish(const double* w, TCurveResult& result) {
  result.Evaluations = Evaluations;
  result.Params = Params;
  for (std::size_t k = 0; k < Free.size(); ++k) Point[k] = Params[static_cast<std::size_t>(Free[k])];
  // The solvers end at a point they accepted, which evaluated; this is that evaluation.
  if (!EvaluateAt(Point.data())) return;
  const auto rows = static_cast<std::size_t>(Rows);
  TStatisticsInput& input = StatisticsInput;
  for (int p = 0; p < P; ++p) {
    const auto j = static_cast<std::size_t>(p);
    TParameterInput& parameter = input.Parameters[j];
    parameter.Value = Params[j];
    parameter.OnBound = (!Options.Lower.empty() && Params[j] == Options.Lower[j]) ||
                        (!Options.Upper.empty() && Params[j] == Options.Upper[j]);
  }
  input.Jacobian = std::span<const double>(Jacobian.data(), rows * static_cast<std::size_t>(P));
  input.Observed = std::span<const double>(Y, rows);
  input.Fitted = std::span<const double>(Fitted.data(), rows);
  input.Weights = Options.Weighted ? std::span<const double>(w, rows) : std::span<const double>();
  TFitStatistics& stats = Statistics;
  ComputeFitStatistics(input, StatisticsWorkspace, stats);
  if (Options.KeepStatistics) result.Statistics = stats;
  if (stats.Available()) {
    for (int p = 0; p < P; ++p) {
      const TParameterStatistics& ps = stats.Parameters[static_cast<std::size_t>(p)];
      if (!ps.Fixed && ps.Identifiable) result.StdErr[static_cast<std::size_t>(p)] = ps.StdErr;
    }
    result.Rss = stats.Rss;
    result.R2 = stats.R2;
    return;
  }
  // No statistics (N <= p, say): the sum of squares still has its meaning.
  double sumW = 0.0;
  for (std::size_t i = 0; i < rows; ++i) sumW += Options.Weighted ? w[i] : 1.0;
  double rss = 0.0;
  for (std::size_t i = 0; i < rows; ++i) {
    const double d = Y[i] - Fitted[i];
    rss += (Options.Weighted ? w[i] / sumW : 1.0) * d * d;
  }
  result.Rss = rss;
  result.R2 = kNaN;
}

TCurveFitter::TCurveFitter(const TCurveModel& model, TCurveOptions options)
    : impl_(std::make_unique<TImpl>(model, std::move(options))) {}

TCurveFitter::~TCurveFitter() = default;

const TCurveModel& TCurveFitter::Model() const {
  return impl_->Model;
}

TCurveResult TCurveFitter::Fit(std::span<const double* const> x, const double* y, const double* w,
                               int rows, std::span<const double> start) {
  const auto began = std::chrono::steady_clock::now();
  TCurveResult result = FitCurve(x, y, w, rows, start);
  result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return result;
}

TCurveResult TCurveFitter::FitCurve(std::span<const double* const> x, const double* y,
                                    const double* w, int rows, std::span<const double> start) {
  TImpl& f = *impl_;
  if (x.size() < f.Model.Variables.size() || start.size() != static_cast<std::size_t>(f.P)) {
    throw std::invalid_argument("a curve needs one column per variable and one start value per parameter");
  }
  TCurveResult result;
  result.Params.assign(start.begin(), start.end());
  result.StdErr.assign(start.size(), kNaN);
  result.Rss = kNaN;
  result.R2 = kNaN;
  if (rows <= 0) {
    result.Status = TCurveStatus::TooFewRows;
    result.Message = "The data table has no rows";
    return result;
  }
  f.Reserve(rows);
  f.Rows = rows;
  f.Y = y;
  const auto n = static_cast<std::size_t>(rows);
  for (const auto& [symbol, variable] : f.VariableSymbols) {
    std::copy_n(x[static_cast<std::size_t>(variable)], n, f.Columns[static_cast<std::size_t>(symbol)].begin());
  }
  if (f.WeightSymbol >= 0) {
    std::vector<double>& c = f.Columns[static_cast<std::size_t>(f.WeightSymbol)];
    if (w != nullptr) {
      std::copy_n(w, n, c.begin());
    } else {
      std::fill_n(c.begin(), n, 1.0);
    }
  }
  f.RootW.clear();
  if (f.Options.Weighted) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double wi = w == nullptr ? 1.0 : w[i];
      if (wi < 0.0 || std::isnan(wi)) {
        result.Message = "The Levenberg-Marquardt method needs weights that are not negative";
        return result;
      }
      sum += wi;
    }
    if (!(sum > 0.0) || !std::isfinite(sum)) {
      result.Status = TCurveStatus::TooFewRows;
      result.Message = "The sum of the weights must be > 0";
      return result;
    }
    f.RootW.resize(n);
    for (std::size_t i = 0; i < n; ++i) f.RootW[i] = std::sqrt(w == nullptr ? 1.0 : w[i]);
  }
  std::copy(start.begin(), start.end(), f.Params.begin());
  f.Evaluations = 0;
  f.HaveLast = false;
  std::vector<double>& point = f.Point;
  for (std::size_t k = 0; k < f.Free.size(); ++k) {
    const auto p = static_cast<std::size_t>(f.Free[k]);
    point[k] = start[p];
    const double lo = f.Options.Lower.empty() ? -kInf : f.Options.Lower[p];
    const double hi = f.Options.Upper.empty() ? kInf : f.Options.Upper[p];
    if (!(start[p] >= lo && start[p] <= hi)) {
      result.Message = "The start value of " + f.Model.Parameters[p] + " is outside its bounds";
      return result;
    }
  }
  if (!f.EvaluateAt(point.data())) {
    result.Status = TCurveStatus::BadStart;
    result.Message = "You must change the starting parameters";
    result.Evaluations = f.Evaluations;
    return result;
  }
  // Eigen's solver takes no more parameters than residuals; Ceres's takes any shape.
  const bool ceres = f.Options.AlwaysCeres || f.Options.Bounded() || rows < static_cast<int>(f.Free.size());
  result.Status = ceres ? f.SolveWithCeres(point, result.Iterations, result.Message)
                                      : f.SolveUnbounded(point, result.Iterations, result.Message);
  for (std::size_t k = 0; k < f.Free.size(); ++k) f.Params[static_cast<std::size_t>(f.Free[k])] = point[k];
  f.Finish(w, result);
  if (result.Ok()) result.Message = "ok";
  return result;
}

}  // namespace sa::batch

// Levenberg-Marquardt on big tables of y = a*exp(-b*x)+c beside Ceres Solver's own fit of the
// same model written as a C++ functor with automatic derivatives (AutoDiffCostFunction, one
// residual block per row), at 10^4, 10^5 and 10^6 rows: the whole solve from the same start
// with the same options, and one evaluation of all residuals with their Jacobian. The
// program's side runs on 1 and 8 threads of the row pool, Ceres's on one.
#include <benchmark/benchmark.h>
#include <ceres/ceres.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "QuietRun.h"
#include "data/Data.h"
#include "engine/context/RunContext.h"
#include "engine/methods/LeastSquares.h"
#include "engine/methods/ResidualCost.h"
#include "engine/run/FitRun.h"
#include "expression/Formula.h"

namespace {

using namespace sa;

constexpr double kStart[] = {1.0, 0.1, 0.0};

// x uniform on [0, 6], y = 5 exp(-0.7 x) + 2 with normal noise of 0.05, the same rows on
// both sides.
struct TRows {
  std::vector<double> X;
  std::vector<double> Y;
};
const TRows& Rows(int count) {
  static std::vector<std::unique_ptr<TRows>> made;
  for (const auto& rows : made)
    if (static_cast<int>(rows->X.size()) == count) return *rows;
  auto rows = std::make_unique<TRows>();
  std::mt19937_64 random(0xdeca7);
  std::uniform_real_distribution<double> x(0.0, 6.0);
  std::normal_distribution<double> noise(0.0, 0.05);
  for (int i = 0; i < count; ++i) {
    rows->X.push_back(x(random));
    rows->Y.push_back(5.0 * std::exp(-0.7 * rows->X.back()) + 2.0 + noise(random));
  }
  made.push_back(std::move(rows));
  return *made.back();
}

// The program's side: the table, the model and the run's context on threads threads.
struct TProgramFit {
  TProgramFit(int count, int threads) : data(count, 1) {
    const TRows& rows = Rows(count);
    for (int i = 0; i < count; ++i) {
      TDataRec row(1);
      row.X[0] = rows.X[static_cast<std::size_t>(i)];
      row.Y = rows.Y[static_cast<std::size_t>(i)];
      data.SetRow(i, row);
    }
    data.VarNames = {"x"};
    data.LastParams = {{"a", kStart[0]}, {"b", kStart[1]}, {"c", kStart[2]}};
    data.ComputeMeanY();
    data.ComputeSumW();
    model.Compile("a*exp(-b*x)+c");
    loss.Compile("Obs_Pred");
    stats.LossKind = LossSquares;
    stats.EvalThreads = threads;
    ctx = std::make_unique<TRunContext>(stats, data, model, loss);
  }
  TData data;
  TFormula model;
  TFormula loss;
  TRunStats stats;
  std::unique_ptr<TRunContext> ctx;
};

class TQuietMonitor final : public ILeastSquaresMonitor {
 public:
  bool Iteration(int, double, const double*, double, const TLossSums&) override { return true; }
};

struct TDecay {
  TDecay(double x, double y) : x_(x), y_(y) {}
  template <class T>
  bool operator()(const T* p, T* r) const {
    r[0] = T(y_) - (p[0] * exp(-p[1] * T(x_)) + p[2]);
    return true;
  }
  double x_, y_;
};
using TDecayCost = ceres::AutoDiffCostFunction<TDecay, 1, 3>;

// The evaluations per iteration of the benchmark and the time per row and evaluation
// (ns_per_row_eval), from the count of all iterations' evaluations of count rows.
void CountEvaluations(benchmark::State& state, std::int64_t evaluations, int count) {
  state.counters["evaluations"] = static_cast<double>(evaluations) / state.iterations();
  state.counters["ns_per_row_eval"] =
      benchmark::Counter(static_cast<double>(evaluations) * count * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// state.range(0) rows, state.range(1) threads: the solve from kStart, its set-up (the cost's
// buffers) outside the time.
void BM_ProgramSolve(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  TProgramFit fit(count, static_cast<int>(state.range(1)));
  TQuietMonitor monitor;
  std::int64_t evaluations = 0;
  double b = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(std::begin(kStart), std::end(kStart), fit.ctx->Current.begin());
    TResidualCost cost(*fit.ctx, [&evaluations] { ++evaluations; });
    state.ResumeTiming();
    const TLeastSquaresResult result = SolveLeastSquares(*fit.ctx, cost, LossSquares, 1000, monitor);
    b = result.Best[1];
    benchmark::ClobberMemory();
  }
  state.counters["b"] = b;
  CountEvaluations(state, evaluations, count);
}

// A whole run of method 5 in its worker thread, as the window and simann-fit start it: the
// context, the solve, the final loss, the write-back and the statistics (their Jacobian on
// the pool, their decomposition on one thread).
void BM_ProgramRun(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  TProgramFit fit(count, 1);
  bench::TQuietReceiver receiver;
  std::int64_t evaluations = 0;
  for (auto _ : state) {
    fit.data.LastParams = {{"a", kStart[0]}, {"b", kStart[1]}, {"c", kStart[2]}};
    TRunRequest request;
    request.Method = MethodLevenbergMarquardt;
    request.Loss = LossSquares;
    request.Limits.RowThreads = static_cast<int>(state.range(1));
    request.Limits.EndBox = false;
    TFitRun run(request, receiver, fit.data, fit.model, fit.loss);
    run.WaitFor();
    evaluations += run.Summary().Evaluations;
  }
  CountEvaluations(state, evaluations, count);
}

// The same solve by Ceres over one AutoDiffCostFunction per row, with the program's options.
void BM_CeresSolve(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const TRows& rows = Rows(count);
  double p[3];
  ceres::Problem problem;
  for (int i = 0; i < count; ++i) {
    const auto row = static_cast<std::size_t>(i);
    problem.AddResidualBlock(new TDecayCost(new TDecay(rows.X[row], rows.Y[row])), nullptr, p);
  }
  ceres::Solver::Options options;
  options.linear_solver_type = ceres::DENSE_QR;
  options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
  options.max_num_iterations = 1000;
  options.function_tolerance = 1e-15;
  options.gradient_tolerance = 1e-15;
  options.parameter_tolerance = 1e-15;
  options.max_num_consecutive_invalid_steps = 1000;
  options.num_threads = 1;
  options.logging_type = ceres::SILENT;
  std::int64_t evaluations = 0;
  for (auto _ : state) {
    std::copy(std::begin(kStart), std::end(kStart), p);
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    evaluations += summary.num_residual_evaluations;
    benchmark::ClobberMemory();
  }
  state.counters["b"] = p[1];
  CountEvaluations(state, evaluations, count);
}

// One evaluation of every residual and its Jacobian row, as the solver asks for them, at two
// points in turn (so that each call is a fresh evaluation).
void BM_ProgramEvaluate(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  TProgramFit fit(count, static_cast<int>(state.range(1)));
  TResidualCost cost(*fit.ctx);
  std::vector<double> residuals(static_cast<std::size_t>(count));
  std::vector<double> jacobian(static_cast<std::size_t>(count) * 3);
  const double points[2][3] = {{5.0, 0.7, 2.0}, {5.0, 0.7000001, 2.0}};
  double* jacobians[] = {jacobian.data()};
  int turn = 0;
  for (auto _ : state) {
    const double* parameters[] = {points[turn]};
    turn ^= 1;
    benchmark::DoNotOptimize(cost.Evaluate(parameters, residuals.data(), jacobians));
    benchmark::ClobberMemory();
  }
  CountEvaluations(state, static_cast<std::int64_t>(state.iterations()), count);
}

// The functor's residual and Jacobian row for every row, into the same row-major table.
void BM_CeresEvaluate(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const TRows& rows = Rows(count);
  std::vector<std::unique_ptr<ceres::CostFunction>> costs;
  for (int i = 0; i < count; ++i) {
    const auto row = static_cast<std::size_t>(i);
    costs.push_back(std::make_unique<TDecayCost>(new TDecay(rows.X[row], rows.Y[row])));
  }
  std::vector<double> residuals(static_cast<std::size_t>(count));
  std::vector<double> jacobian(static_cast<std::size_t>(count) * 3);
  const double points[2][3] = {{5.0, 0.7, 2.0}, {5.0, 0.7000001, 2.0}};
  int turn = 0;
  for (auto _ : state) {
    const double* parameters[] = {points[turn]};
    turn ^= 1;
    for (std::size_t i = 0; i < costs.size(); ++i) {
      double* jacobians[] = {jacobian.data() + 3 * i};
      costs[i]->Evaluate(parameters, &residuals[i], jacobians);
    }
    benchmark::ClobberMemory();
  }
  CountEvaluations(state, static_cast<std::int64_t>(state.iterations()), count);
}

void Register() {
  QuietSolverLog();
  // Wall time: the pool's threads work while the caller waits.
  auto add = [](const char* name, void (*bench)(benchmark::State&), std::vector<std::int64_t> args) {
    benchmark::RegisterBenchmark(name, bench)->Args(args)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
  };
  for (const int rows : {10000, 100000, 1000000}) {
    for (const int threads : {1, 8}) {
      add("BM_ProgramRun", BM_ProgramRun, {rows, threads});
      add("BM_ProgramSolve", BM_ProgramSolve, {rows, threads});
      add("BM_ProgramEvaluate", BM_ProgramEvaluate, {rows, threads});
    }
    add("BM_CeresSolve", BM_CeresSolve, {rows});
    add("BM_CeresEvaluate", BM_CeresEvaluate, {rows});
  }
}

}  // namespace

int main(int argc, char** argv) {
  return sa::bench::RunBenchmarks(argc, argv, Register);
}

// The derivative evaluator beside what it replaces, in one run: for five model formulas over
// 1000 rows, the time per row of
// - Block: the values alone (the block evaluator; the floor);
// - Derivatives: values and the partials by every parameter, block by block;
// - Jacobian: the same into a row-major table of all rows (what a least-squares solver asks);
// - ForwardDifference: the values at the point and at one step off each parameter, the
//   cheapest (and least accurate) way to a Jacobian without derivatives.
#include <benchmark/benchmark.h>

#include "BenchmarkModels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "expression/BlockEvaluate.h"
#include "expression/DerivativeEvaluate.h"
#include "expression/Tformel.h"

namespace {

using namespace sa;

constexpr int kRows = 1000;

// A model compiled at its parameters, with x as the one column.
struct TProblem {
  TFormel formula;
  std::vector<double> x;
  std::vector<const double*> columns;
  std::vector<int> parameters;

  explicit TProblem(const bench::TBenchModel& model) {
    formula.Compile(model.Text);
    for (const TLastParam& p : model.Parameters) {
      formula.SetValue(p.Name, p.Value);
      parameters.push_back(formula.FindSymbolIndex(p.Name));
    }
    for (int i = 0; i < kRows; ++i) x.push_back(0.1 + 9.9 * i / (kRows - 1));
    columns.assign(static_cast<std::size_t>(formula.SymbolCount()), nullptr);
    columns[static_cast<std::size_t>(formula.FindSymbolIndex("x"))] = x.data();
  }
};

void ReportPerRow(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRows);
  state.counters["per_row"] = benchmark::Counter(
      kRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Block(benchmark::State& state, const bench::TBenchModel* model) {
  TProblem problem(*model);
  TBlockEvaluator block;
  block.Bind(problem.formula, problem.columns);
  for (auto _ : state) {
    for (int first = 0; first < kRows; first += BlockRows) {
      block.Evaluate(first, std::min(BlockRows, kRows - first));
      benchmark::DoNotOptimize(block.Values());
    }
  }
  ReportPerRow(state);
}

void BM_Derivatives(benchmark::State& state, const bench::TBenchModel* model) {
  TProblem problem(*model);
  TDerivativeEvaluator evaluator;
  evaluator.Bind(problem.formula, problem.columns, problem.parameters);
  for (auto _ : state) {
    for (int first = 0; first < kRows; first += BlockRows) {
      if (evaluator.Evaluate(first, std::min(BlockRows, kRows - first)) == 0) {
        state.SkipWithError("a row failed");
        return;
      }
      benchmark::DoNotOptimize(evaluator.Derivative(0));
    }
  }
  ReportPerRow(state);
}

void BM_Jacobian(benchmark::State& state, const bench::TBenchModel* model) {
  TProblem problem(*model);
  TDerivativeEvaluator evaluator;
  evaluator.Bind(problem.formula, problem.columns, problem.parameters);
  std::vector<double> values(kRows);
  std::vector<double> jacobian(kRows * problem.parameters.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(evaluator.EvaluateJacobian(kRows, values, jacobian));
    benchmark::ClobberMemory();
  }
  ReportPerRow(state);
}

void BM_ForwardDifference(benchmark::State& state, const bench::TBenchModel* model) {
  TProblem problem(*model);
  TBlockEvaluator block;
  block.Bind(problem.formula, problem.columns);
  const std::size_t p = problem.parameters.size();
  std::vector<double> values(kRows);
  std::vector<double> jacobian(kRows * p);
  for (auto _ : state) {
    for (int first = 0; first < kRows; first += BlockRows) {
      const int count = std::min(BlockRows, kRows - first);
      block.Evaluate(first, count);
      std::copy(block.Values(), block.Values() + count, values.begin() + first);
      for (std::size_t j = 0; j < p; ++j) {
        TFormelSymbol& symbol = *problem.formula.SymbolAt(problem.parameters[j]);
        const double at = symbol.Value;
        const double h = 1e-7 * std::max(1.0, std::fabs(at));
        symbol.Value = at + h;
        block.Evaluate(first, count);
        symbol.Value = at;
        for (int i = 0; i < count; ++i) {
          const auto r = static_cast<std::size_t>(first + i);
          jacobian[r * p + j] = (block.Values()[i] - values[r]) / h;
        }
      }
    }
    benchmark::ClobberMemory();
  }
  ReportPerRow(state);
}

void Register() {
  for (const bench::TBenchModel& model : bench::BenchmarkModels()) {
    const std::string label = model.Label;
    benchmark::RegisterBenchmark((label + "/Block").c_str(), BM_Block, &model);
    benchmark::RegisterBenchmark((label + "/Derivatives").c_str(), BM_Derivatives, &model);
    benchmark::RegisterBenchmark((label + "/Jacobian").c_str(), BM_Jacobian, &model);
    benchmark::RegisterBenchmark((label + "/ForwardDifference").c_str(), BM_ForwardDifference,
                                 &model);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

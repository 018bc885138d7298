// The derivative evaluator beside what it replaces, in one run: for five model formulas over
// 1000 rows, the time per row of
// - Block: the values alone (the block evaluator; the floor);
// - Derivatives: values and the partials by every parameter, block by block;
// - Jacobian: the same into a row-major table of all rows (what a least-squares solver asks);
// - ForwardDifference: the values at the point and at one step off each parameter, the
//   cheapest (and least accurate) way to a Jacobian without derivatives;
// - CeresJet: when its header is found, the same Jacobian by Ceres Solver's Jet over a
//   hand-written template of the formula (compiled forward-mode differentiation: the limit).
#include <benchmark/benchmark.h>

#include "BenchmarkModels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "expression/BlockEvaluate.h"
#include "expression/DerivativeEvaluate.h"
#include "expression/Formula.h"

#if defined(SA_HAVE_CERES_JET)
#include <ceres/jet.h>
#endif

namespace {

using namespace sa;

// Times several ways of getting a formula's values and partial derivatives over the same 1000
// rows. Each benchmark builds its own inputs, binds an evaluator to them once and leaves that
// set-up outside the timed loop, so only evaluation is measured. The evaluators take x from a
// column and the parameters from the formula's symbols, which lets the forward difference move a
// parameter without binding again. Registration hands every benchmark a pointer into the static
// model list, and all finish by reporting time per row.
constexpr int kRows = 1000;

// A model compiled at its parameters, with x as the one column.
struct TProblem {
  TFormula formula;
  std::vector<double> x;
  // One entry per formula symbol, indexed by symbol; null marks a symbol without a column, whose
  // value comes from the formula itself.
  std::vector<const double*> columns;
  // Symbol indices in the order of the model's parameter list, which fixes the column order of the
  // forward-difference Jacobian.
  std::vector<int> parameters;

  explicit TProblem(const bench::TBenchModel& model) {
    formula.Compile(model.Text);
    for (const TLastParam& p : model.Parameters) {
      formula.SetValue(p.Name, p.Value);
      parameters.push_back(formula.FindSymbolIndex(p.Name));
    }
    // Evenly spaced from 0.1 (i = 0) to 10 (i = 999). All rows are pushed before x.data() is taken
    // below, since a push may move the buffer.
    for (int i = 0; i < kRows; ++i) x.push_back(0.1 + 9.9 * i / (kRows - 1));
    columns.assign(static_cast<std::size_t>(formula.SymbolCount()), nullptr);
    columns[static_cast<std::size_t>(formula.FindSymbolIndex("x"))] = x.data();
  }
};

void ReportPerRow(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRows);
  // The rate counts rows over all iterations and the inversion turns it into seconds per row: an
  // iteration of 2 microseconds shows as 2 ns.
  state.counters["per_row"] = benchmark::Counter(
      kRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Block(benchmark::State& state, const bench::TBenchModel* model) {
  TProblem problem(*model);
  TBlockEvaluator block;
  block.Bind(problem.formula, problem.columns);
  for (auto _ : state) {
    for (int first = 0; first < kRows; first += BlockRows) {
      // The last block may be shorter: with blocks of 256, for example, it would start at row 768
      // and hold 232 rows.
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
      // A result of 0 counts as failure. The return is needed because SkipWithError does not leave
      // the loop by itself, and it also skips the per-row report.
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
  // Room for one row of partials per data row, for instance 7000 numbers for F3, allocated before
  // timing starts.
  std::vector<double> jacobian(kRows * problem.parameters.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(evaluator.EvaluateJacobian(kRows, values, jacobian));
    benchmark::ClobberMemory();
  }
  ReportPerRow(state);
}

// Every block is evaluated once at the point and once per parameter, so F4 with its eight
// parameters costs nine evaluations.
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
      // The base values must be copied out, because the stepped evaluations below deliver their
      // results through the same block.Values().
      std::copy(block.Values(), block.Values() + count, values.begin() + first);
      for (std::size_t j = 0; j < p; ++j) {
        TFormulaSymbol& symbol = *problem.formula.SymbolAt(problem.parameters[j]);
        const double at = symbol.Value;
        // The step is relative for large parameters and absolute below 1: 240 gives 2.4e-5, while
        // 0.3 gives 1e-7. The floor keeps h from vanishing for a parameter at or near zero.
        const double h = 1e-7 * std::max(1.0, std::fabs(at));
        symbol.Value = at + h;
        block.Evaluate(first, count);
        // Put back from the saved value rather than by subtracting h, so rounding cannot drift the
        // point and the next parameter is stepped alone.
        symbol.Value = at;
        for (int i = 0; i < count; ++i) {
          const auto r = static_cast<std::size_t>(first + i);
          // Row-major: with two parameters, row 3 and parameter 1 land at index 7.
          jacobian[r * p + j] = (block.Values()[i] - values[r]) / h;
        }
      }
    }
    benchmark::ClobberMemory();
  }
  ReportPerRow(state);
}

#if defined(SA_HAVE_CERES_JET)
// F1 to F5 as templates over the number type, as the lambdas of BenchmarkModels.h write them.
struct TJetModels {
  template <class T>
  static T F1(const T* b, double x) {
    return b[0] * x + b[1];
  }
  template <class T>
  static T F2(const T* b, double x) {
    return b[0] * (1.0 - exp(-b[1] * x));
  }
  template <class T>
  static T F3(const T* b, double x) {
    // The bracketed powers of x are plain double products, so each term needs only one
    // multiplication of a Jet by a number.
    return (b[0] + b[1] * x + b[2] * (x * x) + b[3] * (x * x * x)) /
           (1.0 + b[4] * x + b[5] * (x * x) + b[6] * (x * x * x));
  }
  template <class T>
  static T F4(const T* b, double x) {
    const T u = x - b[3];
    const T v = x - b[6];
    return b[0] * exp(-b[1] * x) + b[2] * exp(-(u * u) / (b[4] * b[4])) +
           b[5] * exp(-(v * v) / (b[7] * b[7]));
  }
  template <class T>
  static T F5(const T* b, double x) {
    return b[0] - b[1] * x - atan(b[2] / (x - b[3])) / std::numbers::pi;
  }
};

// The row-major Jacobian of all rows through Jet<double, N>, one row at a time.
template <int N, class F>
void BM_CeresJet(benchmark::State& state, const bench::TBenchModel* model, F formula) {
  using TJet = ceres::Jet<double, N>;
  const std::vector<double> b = bench::ParameterValues(*model);
  TJet parameters[N];
  // Seeds parameter j with derivative 1 in slot j and 0 elsewhere, so slot j of any result is the
  // partial by parameter j.
  for (int j = 0; j < N; ++j) parameters[j] = TJet(b[static_cast<std::size_t>(j)], j);
  std::vector<double> x;
  for (int i = 0; i < kRows; ++i) x.push_back(0.1 + 9.9 * i / (kRows - 1));
  std::vector<double> values(kRows);
  std::vector<double> jacobian(kRows * N);
  for (auto _ : state) {
    for (std::size_t r = 0; r < static_cast<std::size_t>(kRows); ++r) {
      // One call yields the value and all partials: F1 with a = 2 and b = 1 at x = 0.1 gives 1.2
      // with partials 0.1 and 1.
      const TJet value = formula(parameters, x[r]);
      values[r] = value.a;
      for (int j = 0; j < N; ++j) jacobian[r * N + static_cast<std::size_t>(j)] = value.v[j];
    }
    benchmark::ClobberMemory();
  }
  ReportPerRow(state);
}

// Each N must equal the parameter count of the model at that position in the list, since it sizes
// the parameter array the formula indexes and bounds the reads of the model's values.
void RegisterCeresJet() {
  const auto& models = bench::BenchmarkModels();
  using M = TJetModels;
  benchmark::RegisterBenchmark("F1/CeresJet",
                               BM_CeresJet<2, decltype(&M::F1<ceres::Jet<double, 2>>)>, &models[0],
                               &M::F1<ceres::Jet<double, 2>>);
  benchmark::RegisterBenchmark("F2/CeresJet",
                               BM_CeresJet<2, decltype(&M::F2<ceres::Jet<double, 2>>)>, &models[1],
                               &M::F2<ceres::Jet<double, 2>>);
  benchmark::RegisterBenchmark("F3/CeresJet",
                               BM_CeresJet<7, decltype(&M::F3<ceres::Jet<double, 7>>)>, &models[2],
                               &M::F3<ceres::Jet<double, 7>>);
  benchmark::RegisterBenchmark("F4/CeresJet",
                               BM_CeresJet<8, decltype(&M::F4<ceres::Jet<double, 8>>)>, &models[3],
                               &M::F4<ceres::Jet<double, 8>>);
  benchmark::RegisterBenchmark("F5/CeresJet",
                               BM_CeresJet<4, decltype(&M::F5<ceres::Jet<double, 4>>)>, &models[4],
                               &M::F5<ceres::Jet<double, 4>>);
}
#endif

void Register() {
  for (const bench::TBenchModel& model : bench::BenchmarkModels()) {
    const std::string label = model.Label;
    // The address stays valid until the benchmark runs because the loop variable refers to an
    // element of a static vector, not to a copy.
    benchmark::RegisterBenchmark((label + "/Block").c_str(), BM_Block, &model);
    benchmark::RegisterBenchmark((label + "/Derivatives").c_str(), BM_Derivatives, &model);
    benchmark::RegisterBenchmark((label + "/Jacobian").c_str(), BM_Jacobian, &model);
    benchmark::RegisterBenchmark((label + "/ForwardDifference").c_str(), BM_ForwardDifference,
                                 &model);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Registration has to come before the run, which only sees benchmarks already registered.
  Register();
#if defined(SA_HAVE_CERES_JET)
  RegisterCeresJet();
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

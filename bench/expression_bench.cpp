// Time per row of a loss evaluation for five model formulas over 1000 rows: set x, evaluate
// the model, add the squared residual. TFormula::Evaluate beside a hand-written lambda of the
// same formula (the limit) and, when it is installed, muparser.
#include <benchmark/benchmark.h>

#include "BenchmarkModels.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "expression/Formula.h"

#if defined(SA_HAVE_MUPARSER)
#include <muParser.h>
#endif

namespace {

// Shared by MakeRows, the timed loops and ReportPerRow, so the per-row figure follows a change
// here. It must stay above 1, since MakeRows divides by kRows - 1.
constexpr int kRows = 1000;

using TModel = sa::bench::TBenchModel;

const std::vector<TModel>& Models() {
  return sa::bench::BenchmarkModels();
}

// x from 0.1 to 10 and observations near the model.
struct TRows {
  std::vector<double> X;
  std::vector<double> Y;
};

// The sine factor moves each observation by at most 1 % of the model value. It is computed, not
// drawn, so the evaluators of one formula sum the same residuals.
TRows MakeRows(const TModel& model) {
  std::vector<double> b;
  for (const sa::TLastParam& p : model.Parameters) b.push_back(p.Value);
  TRows rows;
  for (int i = 0; i < kRows; ++i) {
    // 9.9 * i is already a double, so nothing truncates: i = 0 gives 0.1 and i = 999 gives 0.1 +
    // 9.9 = 10.
    const double x = 0.1 + 9.9 * i / (kRows - 1);
    rows.X.push_back(x);
    rows.Y.push_back(model.Lambda(b.data(), x) * (1.0 + 0.01 * std::sin(i)));
  }
  return rows;
}

// The counter turns the time of a pass into time per row: a pass of 20 us gives 1000 / 20e-6 = 5e7
// rows per second, inverted 2e-8 s, or 20 ns.
void ReportPerRow(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRows);
  state.counters["per_row"] = benchmark::Counter(
      kRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Evaluate(benchmark::State& state, const TModel& model) {
  const TRows rows = MakeRows(model);
  sa::TFormula formula;
  if (!formula.Compile(model.Text)) {
    state.SkipWithError(formula.ErrorText().c_str());
    return;
  }
  // Parameters are set once by name and x is resolved to an index, so no name lookup falls into
  // the timed loop.
  for (const sa::TLastParam& p : model.Parameters) formula.SetValue(p.Name, p.Value);
  const int x = formula.FindSymbolIndex("x");
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kRows; ++i) {
      formula.SetValueAt(x, rows.X[i]);
      double value = 0.0;
      formula.Evaluate(value);
      const double residual = rows.Y[i] - value;
      sum += residual * residual;
    }
    benchmark::DoNotOptimize(sum);
  }
  ReportPerRow(state);
}

void BM_Lambda(benchmark::State& state, const TModel& model) {
  const TRows rows = MakeRows(model);
  std::vector<double> b;
  for (const sa::TLastParam& p : model.Parameters) b.push_back(p.Value);
  // Opaque to the optimiser like a model chosen at run time.
  auto lambda = model.Lambda;
  benchmark::DoNotOptimize(lambda);
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kRows; ++i) {
      const double residual = rows.Y[i] - lambda(b.data(), rows.X[i]);
      sum += residual * residual;
    }
    benchmark::DoNotOptimize(sum);
  }
  ReportPerRow(state);
}

#if defined(SA_HAVE_MUPARSER)
// muparser keeps the addresses given to DefineVar: values must not grow after the binding, and
// writing x is all that a new row needs.
void BM_Muparser(benchmark::State& state, const TModel& model) {
  const TRows rows = MakeRows(model);
  std::vector<double> values;
  for (const sa::TLastParam& p : model.Parameters) values.push_back(p.Value);
  double x = 0.0;
  mu::Parser parser;
  try {
    for (std::size_t i = 0; i < values.size(); ++i) {
      parser.DefineVar(model.Parameters[i].Name, &values[i]);
    }
    parser.DefineVar("x", &x);
    parser.SetExpr(model.MuparserText);
    // The first Eval parses the expression. Doing it here keeps that out of the timing and lets a
    // syntax error be caught and reported.
    parser.Eval();
  } catch (const mu::Parser::exception_type& e) {
    state.SkipWithError(e.GetMsg().c_str());
    return;
  }
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kRows; ++i) {
      x = rows.X[i];
      const double residual = rows.Y[i] - parser.Eval();
      sum += residual * residual;
    }
    benchmark::DoNotOptimize(sum);
  }
  ReportPerRow(state);
}
#endif

// Registered per formula, the three evaluators side by side.
const bool kRegistered = [] {
  // Runs during static initialisation, before main looks for benchmarks. std::cref passes the
  // model without copying it, so the list must outlive the runs.
  for (const TModel& model : Models()) {
    const std::string label = model.Label;
    benchmark::RegisterBenchmark((label + "/Evaluate").c_str(), BM_Evaluate, std::cref(model));
    benchmark::RegisterBenchmark((label + "/Lambda").c_str(), BM_Lambda, std::cref(model));
#if defined(SA_HAVE_MUPARSER)
    benchmark::RegisterBenchmark((label + "/muparser").c_str(), BM_Muparser, std::cref(model));
#endif
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();

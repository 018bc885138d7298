// The block path of the loss functions beside the row-by-row path and its peers, in one run:
// - time per row of a loss evaluation over 1000 rows for five model formulas (set x,
//   evaluate, add the squared residual): the engine's loss function 0 over blocks and row by
//   row, the bare block evaluator and the bare Evaluate loop, a hand-written lambda of the
//   formula (the limit) and, when it is installed, ExprTk;
// - annealing steps of a real run in its worker on the 200-row problem of the engine
//   benchmark, over blocks and row by row.
#include <benchmark/benchmark.h>

#include "AnnealingRun.h"
#include "BenchMain.h"
#include "BenchmarkModels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "data/Data.h"
#include "engine/context/LossFunctions.h"
#include "engine/context/RunContext.h"
#include "expression/BlockEvaluate.h"
#include "expression/Formula.h"
#include "oracle/RowByRowLoss.h"

#if defined(SA_HAVE_EXPRTK)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wall"
#endif
#include <mrpt/3rdparty/exprtk.hpp>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#endif

namespace {

using namespace sa;

// ---- the five formulas over 1000 rows ----

constexpr int kRows = 1000;

using TModel = bench::TBenchModel;

const std::vector<TModel>& Models() {
  return bench::BenchmarkModels();
}

using bench::ParameterValues;

void ReportPerRow(benchmark::State& state, int rows) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * rows);
  state.counters["per_row"] = benchmark::Counter(
      rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The model compiled and set to its own parameters; false, with the benchmark skipped, when
// it does not compile.
bool CompileAtParameters(benchmark::State& state, const TModel& model, TFormula& formula) {
  if (!formula.Compile(model.Text)) {
    state.SkipWithError(formula.ErrorText().c_str());
    return false;
  }
  for (const TLastParam& p : model.Parameters) formula.SetValue(p.Name, p.Value);
  return true;
}

// The engine's loss function 0 at the model's parameters over blocks, or the tests'
// row-by-row reference of it.
void BM_Loss(benchmark::State& state, const TModel* model, bool rowByRow) {
  const auto data = bench::ModelTable(*model, kRows, 1.0);
  TFormula formel;
  TFormula loss;
  formel.Compile(model->Text);
  loss.Compile("Obs_Pred");
  TRunStats stats;
  stats.LossKind = LossSquares;
  const TLossFunc lossFunction = rowByRow ? test::RowByRowLoss : LossFunctions[LossSquares];
  TRunContext ctx(stats, *data, formel, loss);
  if (!ctx.Valid) {
    state.SkipWithError("the context refused the problem");
    return;
  }
  // The point of the formula's own parameters, in the context's order.
  for (const TLastParam& p : model->Parameters) formel.SetValue(p.Name, p.Value);
  std::vector<double> point;
  for (const int symbol : ctx.Params.Symbols) point.push_back(formel.SymbolAt(symbol)->Value);
  ctx.Eval.Point = point.data();
  for (auto _ : state) {
    const bool ok = lossFunction(ctx, ctx.Eval);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(ctx.Eval.Result);
  }
  ReportPerRow(state, kRows);
}

// The block evaluator alone, with the residual sum of the loss.
void BM_Block(benchmark::State& state, const TModel* model) {
  const auto data = bench::ModelTable(*model, kRows, 1.0);
  TFormula formula;
  if (!CompileAtParameters(state, *model, formula)) return;
  std::vector<double> x;
  std::vector<double> y;
  for (const TDataRec& row : data->Rows) {
    x.push_back(row.X[0]);
    y.push_back(row.Y);
  }
  std::vector<const double*> columns(static_cast<std::size_t>(formula.SymbolCount()), nullptr);
  columns[static_cast<std::size_t>(formula.FindSymbolIndex("x"))] = x.data();
  TBlockEvaluator block;
  block.Bind(formula, columns);
  for (auto _ : state) {
    double sum = 0.0;
    for (int first = 0; first < kRows; first += BlockRows) {
      const int count = std::min(BlockRows, kRows - first);
      block.Evaluate(first, count);
      const double* values = block.Values();
      for (int i = 0; i < count; ++i) {
        const double residual = y[static_cast<std::size_t>(first + i)] - values[i];
        sum += residual * residual;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  ReportPerRow(state, kRows);
}

// Evaluate per row, as the expression benchmark times it.
void BM_Evaluate(benchmark::State& state, const TModel* model) {
  const auto data = bench::ModelTable(*model, kRows, 1.0);
  TFormula formula;
  if (!CompileAtParameters(state, *model, formula)) return;
  const int x = formula.FindSymbolIndex("x");
  for (auto _ : state) {
    double sum = 0.0;
    for (const TDataRec& row : data->Rows) {
      formula.SetValueAt(x, row.X[0]);
      double value = 0.0;
      formula.Evaluate(value);
      const double residual = row.Y - value;
      sum += residual * residual;
    }
    benchmark::DoNotOptimize(sum);
  }
  ReportPerRow(state, kRows);
}

void BM_Lambda(benchmark::State& state, const TModel* model) {
  const auto data = bench::ModelTable(*model, kRows, 1.0);
  const std::vector<double> b = ParameterValues(*model);
  // Opaque to the optimiser like a model chosen at run time.
  auto lambda = model->Lambda;
  benchmark::DoNotOptimize(lambda);
  for (auto _ : state) {
    double sum = 0.0;
    for (const TDataRec& row : data->Rows) {
      const double residual = row.Y - lambda(b.data(), row.X[0]);
      sum += residual * residual;
    }
    benchmark::DoNotOptimize(sum);
  }
  ReportPerRow(state, kRows);
}

#if defined(SA_HAVE_EXPRTK)
void BM_ExprTk(benchmark::State& state, const TModel* model) {
  const auto data = bench::ModelTable(*model, kRows, 1.0);
  std::vector<double> values = ParameterValues(*model);
  double x = 0.0;
  exprtk::symbol_table<double> symbols;
  for (std::size_t i = 0; i < values.size(); ++i) {
    symbols.add_variable(model->Parameters[i].Name, values[i]);
  }
  symbols.add_variable("x", x);
  symbols.add_constants();
  exprtk::expression<double> expression;
  expression.register_symbol_table(symbols);
  exprtk::parser<double> parser;
  if (!parser.compile(model->Text, expression)) {
    state.SkipWithError(parser.error().c_str());
    return;
  }
  for (auto _ : state) {
    double sum = 0.0;
    for (const TDataRec& row : data->Rows) {
      x = row.X[0];
      const double residual = row.Y - expression.value();
      sum += residual * residual;
    }
    benchmark::DoNotOptimize(sum);
  }
  ReportPerRow(state, kRows);
}
#endif

// ---- annealing on the 200-row problem of the engine benchmark ----

void BM_AnnealingSteps(benchmark::State& state, const TModel* model, bool rowByRow) {
  bench::TimeAnnealingSteps(state, *model, rowByRow);
}

// Beside the median of repetitions, the fastest: on a machine shared with other work it is
// the repetition least disturbed.
double Fastest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

void Register() {
  for (const TModel& model : Models()) {
    const std::string label = model.Label;
    benchmark::RegisterBenchmark((label + "/LossBlocks").c_str(), BM_Loss, &model, false)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark((label + "/LossRowByRow").c_str(), BM_Loss, &model, true)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark((label + "/Block").c_str(), BM_Block, &model)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark((label + "/Evaluate").c_str(), BM_Evaluate, &model)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark((label + "/Lambda").c_str(), BM_Lambda, &model)
        ->ComputeStatistics("min", Fastest);
#if defined(SA_HAVE_EXPRTK)
    benchmark::RegisterBenchmark((label + "/ExprTk").c_str(), BM_ExprTk, &model)
        ->ComputeStatistics("min", Fastest);
#endif
  }
  for (const TModel& model : Models()) {
    const std::string label = model.Label;
    if (label != "F2" && label != "F4") continue;
    for (const bool rowByRow : {false, true}) {
      const std::string name = "Anneal200/" + label + (rowByRow ? "/RowByRow" : "/Blocks");
      benchmark::RegisterBenchmark(name.c_str(), BM_AnnealingSteps, &model, rowByRow)
          ->ComputeStatistics("min", Fastest)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  return sa::bench::RunBenchmarks(argc, argv, Register);
}

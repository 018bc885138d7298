// The block path of the loss functions beside the row-by-row path and its peers, in one run:
// - time per row of a loss evaluation over 1000 rows for five model formulas (set x,
//   evaluate, add the squared residual): the engine's loss function 0 over blocks and row by
//   row, the bare block evaluator and the bare Evaluate loop, a hand-written lambda of the
//   formula (the limit) and, when it is installed, ExprTk;
// - annealing steps of a real run in its worker on the 200-row problem of the engine
//   benchmark, over blocks and row by row.
#include <benchmark/benchmark.h>

#include "BenchmarkModels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "data/Data.h"
#include "engine/LossFunctions.h"
#include "engine/OpMethCalcParam.h"
#include "engine/Random.h"
#include "engine/ThreadIteration.h"
#include "expression/BlockEvaluate.h"
#include "expression/Messages.h"
#include "expression/Tformel.h"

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

std::vector<double> ParameterValues(const TModel& model) {
  std::vector<double> b;
  for (const TLastParam& p : model.Parameters) b.push_back(p.Value);
  return b;
}

// x from 0.1 to 10 and observations near the model: 1 % off by sin(frequency * row), as
// the expression benchmark (frequency 1) and the engine benchmark (7) have them.
std::unique_ptr<TData> MakeRows(const TModel& model, int rows, double frequency) {
  auto data = std::make_unique<TData>(rows, 1);
  const std::vector<double> b = ParameterValues(model);
  for (int i = 0; i < rows; ++i) {
    TDataRec row(1);
    row.X[0] = 0.1 + 9.9 * i / (rows - 1);
    row.Y = model.Lambda(b.data(), row.X[0]) * (1.0 + 0.01 * std::sin(frequency * i));
    data->SetRow(i, row);
  }
  data->VarNames = {"x"};
  data->Formula = model.Text;
  data->ComputeMeanY();
  data->ComputeSumW();
  return data;
}

void ReportPerRow(benchmark::State& state, int rows) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * rows);
  state.counters["per_row"] = benchmark::Counter(
      rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The engine's loss function 0 at the model's parameters, over blocks or row by row.
void BM_Loss(benchmark::State& state, const TModel* model, bool rowByRow) {
  const auto data = MakeRows(*model, kRows, 1.0);
  TFormel formel;
  TFormel loss;
  formel.Compile(model->Text);
  loss.Compile("Obs_Pred");
  TRunStats stats;
  stats.LossKind = 0;
  stats.RowByRow = rowByRow;
  TOpMethCalcParam ctx(stats, *data, formel, loss);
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
    const bool ok = LossFunctions[0](ctx, ctx.Eval);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(ctx.Eval.Result);
  }
  ReportPerRow(state, kRows);
}

// The block evaluator alone, with the residual sum of the loss.
void BM_Block(benchmark::State& state, const TModel* model) {
  const auto data = MakeRows(*model, kRows, 1.0);
  TFormel formula;
  if (!formula.Compile(model->Text)) {
    state.SkipWithError(formula.ErrorText().c_str());
    return;
  }
  for (const TLastParam& p : model->Parameters) formula.SetValue(p.Name, p.Value);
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
  const auto data = MakeRows(*model, kRows, 1.0);
  TFormel formula;
  if (!formula.Compile(model->Text)) {
    state.SkipWithError(formula.ErrorText().c_str());
    return;
  }
  for (const TLastParam& p : model->Parameters) formula.SetValue(p.Name, p.Value);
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
  const auto data = MakeRows(*model, kRows, 1.0);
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
  const auto data = MakeRows(*model, kRows, 1.0);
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

constexpr int kAnnealRows = 200;
// Steps of one timed annealing run; the run's thread start and its end report are spread
// over this many steps.
constexpr int kAnnealSteps = 20000;
// The step scale keeps the run near its start point (5 % off every parameter), where the
// loss evaluation costs what it costs at the formula's own parameters.
constexpr double kStepScale = 1e-9;

class TQuietReceiver : public IRunReceiver {
 public:
  void RunProgress(const TProgress&) override {}
  void RunError(const std::string&) override {}
  void EndOfRun(TFormel&, bool) override {}
};

class TQuietSink : public IMessageSink {
 public:
  void Error(const std::string&) override {}
  void Info(const std::string&) override {}
  TAnswer Ask(const std::string&, TAskButtons) override { return TAnswer::Cancel; }
  void Exception(const std::string&) override {}
};

// A whole run of standard annealing (Cauchy schedule, never ending by temperature here)
// ended by its step limit, progress throttled as in the window; CPU time per step.
void BM_AnnealingSteps(benchmark::State& state, const TModel* model, bool rowByRow) {
  TQuietSink sink;
  SetMessageSink(&sink);
  TQuietReceiver receiver;
  TAnnealStart start;
  start.R = kStepScale;
  TRunOptions options;
  options.StepLimit = kAnnealSteps;
  options.RowByRow = rowByRow;
  std::int64_t steps = 0;
  for (auto _ : state) {
    auto data = MakeRows(*model, kAnnealRows, 7.0);
    for (TLastParam p : model->Parameters) {
      p.Value *= 1.05;
      data->LastParams.push_back(p);
    }
    TFormel formel;
    TFormel loss;
    formel.Compile(model->Text);
    loss.Compile("Obs_Pred");
    SeedRandom(1);
    // The process's CPU time is the worker's (the main thread sleeps in WaitFor but for
    // the few progress hand-offs it serves).
    const std::clock_t cpuStart = std::clock();
    {
      ThreadIteration run(0, 0, 0, receiver, *data, formel, loss, start, 1, options);
      run.WaitFor();
      steps += run.Step();
    }
    state.SetIterationTime(static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
  }
  SetMessageSink(nullptr);
  state.SetItemsProcessed(steps);
  state.counters["ns_per_step"] = benchmark::Counter(
      static_cast<double>(steps) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

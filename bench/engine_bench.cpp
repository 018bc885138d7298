// What the engine adds around the evaluator: one loss evaluation (loss 0, 200 rows) beside
// 200 per-row Evaluate calls and a hand-written C++ loop over the same rows (the limit),
// and one annealing step of a real run in its worker beside one loss evaluation.
#include <benchmark/benchmark.h>

#include "AnnealingRun.h"
#include "BenchMain.h"
#include "BenchmarkModels.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/Data.h"
#include "engine/context/LossFunctions.h"
#include "engine/context/RunContext.h"
#include "engine/methods/Random.h"
#include "expression/Formula.h"

namespace {

using namespace sa;

constexpr int kRows = bench::kEngineRows;

using TModel = bench::TBenchModel;

const std::vector<TModel>& Models() {
  static const std::vector<TModel> models = bench::BenchmarkModels({"F2", "F4"});
  return models;
}

// Every benchmark cycles through the same points: the start point moved as an annealing
// trial of the run below moves it (standard direction, scale 1e-9/sqrt(n)). The cost of
// pow and exp depends on their arguments, and at some exact values (the start point's
// b5 = 1.575 is one) glibc's pow takes a slower path; points of one kind keep the four
// measurements comparable.
constexpr int kPoints = 64;

std::vector<std::vector<double>> TrialPoints(const TData& data) {
  const int n = static_cast<int>(data.LastParams.size());
  std::vector<double> start;
  for (const TLastParam& p : data.LastParams) start.push_back(p.Value);
  std::vector<double> direction(static_cast<std::size_t>(n));
  std::vector<std::vector<double>> points(kPoints,
                                          std::vector<double>(static_cast<std::size_t>(n)));
  SeedRandom(1);
  for (std::vector<double>& point : points) {
    RandomDirection(0, nullptr, n, direction.data());
    TrialPoint(start.data(), direction.data(),
               bench::kAnnealStepScale / std::sqrt(static_cast<double>(n)), n, point.data());
  }
  return points;
}

// The limit: the same sum of squares written out in C++.
void BM_HandLoop(benchmark::State& state, const TModel* model) {
  const auto data = bench::EngineProblem(*model);
  const auto points = TrialPoints(*data);
  std::size_t next = 0;
  for (auto _ : state) {
    const double* b = points[next++ % kPoints].data();
    double ssq = 0.0;
    for (const TDataRec& row : data->Rows) {
      const double d = row.Y - model->Lambda(b, row.X[0]);
      ssq += d * d;
    }
    benchmark::DoNotOptimize(ssq);
  }
  state.SetItemsProcessed(state.iterations());
}

// 200 times what one row costs the evaluator: set x, evaluate, add the squared deviation
// (and, once per pass, the parameters of the point).
void BM_RowEvaluate(benchmark::State& state, const TModel* model) {
  const auto data = bench::EngineProblem(*model);
  const auto points = TrialPoints(*data);
  TFormula formel;
  if (!formel.Compile(model->Text)) {
    state.SkipWithError("does not compile");
    return;
  }
  std::vector<int> params;
  for (const TLastParam& p : data->LastParams) params.push_back(formel.FindSymbolIndex(p.Name));
  const int x = formel.FindSymbolIndex("x");
  std::size_t next = 0;
  for (auto _ : state) {
    const std::vector<double>& point = points[next++ % kPoints];
    for (std::size_t k = 0; k < params.size(); ++k) formel.SetValueAt(params[k], point[k]);
    double ssq = 0.0;
    for (const TDataRec& row : data->Rows) {
      formel.SetValueAt(x, row.X[0]);
      double predicted = 0.0;
      formel.Evaluate(predicted);
      const double d = row.Y - predicted;
      ssq += d * d;
    }
    benchmark::DoNotOptimize(ssq);
  }
  state.SetItemsProcessed(state.iterations());
}

// One evaluation of loss 0 through the run's loss function, as a method calls it.
void BM_LossEvaluation(benchmark::State& state, const TModel* model) {
  const auto data = bench::EngineProblem(*model);
  auto points = TrialPoints(*data);
  TFormula formel;
  TFormula loss;
  formel.Compile(model->Text);
  loss.Compile("Obs_Pred");
  TRunStats stats;
  stats.LossKind = LossSquares;
  TRunContext ctx(stats, *data, formel, loss);
  if (!ctx.Valid) {
    state.SkipWithError("the context refused the problem");
    return;
  }
  std::size_t next = 0;
  for (auto _ : state) {
    ctx.Eval.Point = points[next++ % kPoints].data();
    const bool ok = LossFunctions[LossSquares](ctx, ctx.Eval);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(ctx.Eval.Result);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_AnnealingStep(benchmark::State& state, const TModel* model) {
  bench::TimeAnnealingSteps(state, *model, false);
}

void Register() {
  for (const TModel& model : Models()) {
    const std::string label = model.Label;
    benchmark::RegisterBenchmark(("BM_HandLoop/" + label).c_str(), BM_HandLoop, &model);
    benchmark::RegisterBenchmark(("BM_RowEvaluate/" + label).c_str(), BM_RowEvaluate, &model);
    benchmark::RegisterBenchmark(("BM_LossEvaluation/" + label).c_str(), BM_LossEvaluation, &model);
    benchmark::RegisterBenchmark(("BM_AnnealingStep/" + label).c_str(), BM_AnnealingStep, &model)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  return sa::bench::RunBenchmarks(argc, argv, Register);
}

// One loss evaluation of a big table of the heaviest model (F4) on 1, 2, 4 and 8 threads of
// the run's pool, at 10^6 rows and around the size from which tables are chunked; and the
// same table size summed in row order on one thread (just below the chunked size).
#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include "BenchmarkModels.h"

#include <memory>
#include <string>
#include <vector>

#include "data/Data.h"
#include "engine/context/LossFunctions.h"
#include "engine/context/RunContext.h"
#include "expression/Formula.h"

namespace {

using namespace sa;

const bench::TBenchModel& Heaviest() {
  static const std::vector<bench::TBenchModel> models = bench::BenchmarkModels({"F4"});
  return models.front();
}

// state.range(0) rows, state.range(1) threads.
void BM_BigTableLoss(benchmark::State& state) {
  const bench::TBenchModel& model = Heaviest();
  const auto data = bench::ModelTable(model, static_cast<int>(state.range(0)), 7.0);
  data->LastParams = model.Parameters;
  TFormula formel;
  TFormula loss;
  formel.Compile(model.Text);
  loss.Compile("Obs_Pred");
  TRunStats stats;
  stats.LossKind = LossSquares;
  stats.EvalThreads = static_cast<int>(state.range(1));
  TRunContext ctx(stats, *data, formel, loss);
  if (!ctx.Valid) {
    state.SkipWithError("the context refused the problem");
    return;
  }
  for (auto _ : state) {
    const bool ok = LossFunctions[LossSquares](ctx, ctx.Eval);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(ctx.Eval.Result);
  }
  state.counters["threads"] = ctx.Prepared.Pool ? ctx.Prepared.Pool->Threads() : 0;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Register() {
  auto* b = benchmark::RegisterBenchmark("BM_BigTableLoss", BM_BigTableLoss);
  b->Unit(benchmark::kMicrosecond)->UseRealTime();
  for (int threads : {1, 2, 4, 8}) b->Args({1000000, threads});
  b->Args({ChunkedRows - 1, 1});
  for (int threads : {1, 2, 4, 8}) b->Args({ChunkedRows, threads});
}

}  // namespace

int main(int argc, char** argv) {
  return sa::bench::RunBenchmarks(argc, argv, Register);
}

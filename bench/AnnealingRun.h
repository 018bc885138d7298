// One whole standard-annealing run on the engine's problem, timed: the run the engine and
// block benchmarks measure annealing steps with.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include "BenchmarkModels.h"
#include "base/Messages.h"
#include "engine/methods/Random.h"
#include "engine/settings/RunSettings.h"
#include "engine/run/FitRun.h"
#include "expression/Formula.h"
#include "oracle/RowByRowLoss.h"

namespace sa::bench {

class TQuietReceiver : public IRunReceiver {
 public:
  void RunProgress(const TProgress&) override {}
  void RunError(const std::string&) override {}
  void EndOfRun(TFormula&, bool) override {}
};

class TQuietSink : public IMessageSink {
 public:
  void Error(const std::string&) override {}
  void Info(const std::string&) override {}
  TAnswer Ask(const std::string&, TAskButtons) override { return TAnswer::Cancel; }
  void Exception(const std::string&) override {}
};

struct TAnnealTiming {
  std::int64_t Steps = 0;
  double CpuSeconds = 0.0;
  double WallSeconds = 0.0;
};

// Steps of one timed run; the run's thread start and its end report are spread over them.
inline constexpr int kAnnealSteps = 20000;
// The step scale keeps the run near its start point, where the loss evaluation costs what
// it costs at the formula's own parameters; a run that wandered would be timed on a loss of
// another cost. Each step still does all its work (draws, trial point, evaluation,
// acceptance, schedule).
inline constexpr double kAnnealStepScale = 1e-9;

// Standard annealing (Cauchy schedule, never ending by temperature here) ended by its step
// limit, progress throttled as in the window, with the generator seeded alike each time.
// The process's CPU time is the worker's (the main thread sleeps in WaitFor but for the few
// progress hand-offs it serves), so a busy machine that preempts the worker does not count
// against the engine.
inline TAnnealTiming TimeAnnealingRun(const TBenchModel& model, bool rowByRow) {
  TQuietSink sink;
  SetMessageSink(&sink);
  TQuietReceiver receiver;
  TRunRequest options;
  options.Method = MethodStandardAnnealing;
  options.Loss = LossSquares;
  options.Schedule = ScheduleCauchy;
  options.Settings.AnnealStart.R = kAnnealStepScale;
  options.Limits.MaxSteps = kAnnealSteps;
  if (rowByRow) options.LossFunction = test::RowByRowLoss;
  auto data = EngineProblem(model);
  TFormula formel;
  TFormula loss;
  formel.Compile(model.Text);
  loss.Compile("Obs_Pred");
  SeedRandom(1);
  TAnnealTiming timing;
  const std::clock_t cpuStart = std::clock();
  const auto wallStart = std::chrono::steady_clock::now();
  {
    options.Settings.ReadTable(*data);
    TFitRun run(options, receiver, *data, formel, loss);
    run.WaitFor();
    timing.Steps = run.Summary().Steps;
  }
  timing.CpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  timing.WallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  SetMessageSink(nullptr);
  return timing;
}

// Whole runs as one benchmark: the CPU time of each run is the iteration's time (manual
// time), with the CPU and wall nanoseconds per step as counters.
inline void TimeAnnealingSteps(benchmark::State& state, const TBenchModel& model, bool rowByRow) {
  std::int64_t steps = 0;
  double wallSeconds = 0.0;
  for (auto _ : state) {
    const TAnnealTiming timing = TimeAnnealingRun(model, rowByRow);
    state.SetIterationTime(timing.CpuSeconds);
    steps += timing.Steps;
    wallSeconds += timing.WallSeconds;
  }
  state.SetItemsProcessed(steps);
  state.counters["ns_per_step"] = benchmark::Counter(
      static_cast<double>(steps) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["wall_ns_per_step"] = wallSeconds * 1e9 / static_cast<double>(steps);
}

}  // namespace sa::bench

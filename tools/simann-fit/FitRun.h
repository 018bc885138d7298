// One run of a method on a document, exactly as the window's Calculate starts it: a
// TFitRun whose reports this thread serves until the run has ended.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "InterruptWatch.h"
#include "ProgressLine.h"
#include "data/Data.h"
#include "engine/settings/RunSettings.h"
#include "engine/run/FitRun.h"
#include "expression/Formula.h"
#include "stats/FitStatistics.h"

namespace sa::cli {

struct TRunRequest {
  int Method = 0;
  int LossIndex = 0;
  int ScheduleIndex = 0;
  int StepFactor = 1;
  TAnnealStart AnnealStart;
  std::optional<std::int64_t> MaxSteps;  // the engine's step limit
  std::optional<double> MaxSeconds;      // wall time after which the run is asked to stop
  int Threads = 0;                       // worker threads of a global search; 0: one per core
};

struct TRunResult {
  bool Started = false;  // false: the indexes were refused (the message was shown)
  bool Success = false;  // the run's ReturnValue; the best point is then in LastParams
  int Steps = 0;         // the run's Step
  double CurrentAlpha = 0.0;
  double LineStep = 0.0;
  double TrustRegion = 0.0;      // the trust region's radius at the end (Levenberg-Marquardt)
  std::int64_t Evaluations = 0;  // model evaluations of the run, each over all rows
  double StdErr = 0.0;           // of the run's last successful evaluation
  double RSquared = 0.0;         // likewise
  TEndReason EndReason = TEndReason::None;
  double Seconds = 0.0;  // wall time from the start of the run to its end report
  // Of a successful run, at the parameters it wrote back.
  std::optional<TFitStatistics> Statistics;
  std::vector<TMinimum> Minima;  // of a global search, best first
};

// Must be called on the thread that serves MainThreadQueue() (the program's main thread).
// The run's messages go through the program's message sink; progress goes to display. Once
// interrupt asks to stop (it wakes the queue), the run is stopped as by --max-seconds.
TRunResult RunMethod(TData& table, TFormula& model, TFormula& loss, const TRunRequest& request,
                     TProgressLine& display, const TInterruptWatch& interrupt);

}  // namespace sa::cli

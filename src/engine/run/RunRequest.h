// What one run is asked to do, as one value: the method, loss and schedule, the method's
// settings, and the limits of its steps, time, threads and random draws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "data/Data.h"
#include "engine/context/LossFunctions.h"
#include "engine/settings/RunSettings.h"
#include "outliers/OutlierTest.h"

namespace sa {

// The settings a method reads. Sigma and Etta are not among them: they belong to the loss,
// and a run of the likelihood writes its Sigma back into the table. The per-parameter start
// temperatures stay in the table too (one per free parameter, resized by the run).
struct TMethodSettings {
  TAnnealStart AnnealStart;  // methods 0 and 1, and the chains of the global search
  // The annealing step factor (MinStepFactor..MaxStepFactor) the run starts with; the window
  // may move it while the run works (TFitRun::SetStepFactor).
  int StepFactor = 1;
  // As the table keeps them (defaults those of a new table): Epsilon the stop threshold of
  // methods 2 to 4, H the difference step of the numerical gradient (methods 2 and 4, <= 0:
  // DefaultDifferenceStep), Delta and Gamma the first step and its shrink factor of Hooke and
  // Jeeves, MaxIterations the iteration limit of Levenberg-Marquardt (and of each polish of
  // the global search), Starts the chains of the global search. The methods refuse values
  // out of their rule (SettingRules) when they start, as they always have.
  double Epsilon = SettingRow(TSettingId::Epsilon).Default;
  double H = SettingRow(TSettingId::H).Default;
  double Delta = SettingRow(TSettingId::Delta).Default;
  double Gamma = SettingRow(TSettingId::Gamma).Default;
  double MaxIterations = SettingRow(TSettingId::MaxIterations).Default;
  double Starts = SettingRow(TSettingId::Starts).Default;

  // The table's Epsilon, H, Delta, Gamma, MaxIterations and Starts into these settings.
  void ReadTable(const TData& table);
};

struct TRunLimits {
  // The method ends as a stopped run (TEndReason::StepLimit) when its step counter reaches
  // this; none by default.
  std::optional<std::int64_t> MaxSteps;
  // Wall time in seconds (> 0, at most MaxRunSeconds) from the start of the run after
  // which it is stopped (TEndReason::TimeLimit); none by default.
  std::optional<double> MaxSeconds;
  // Worker threads of a global search: 0 for as many as the machine has cores; never more
  // than its chains. Its result does not depend on this.
  int Threads = 0;
  // Threads that evaluate a table of ChunkedRows rows or more (the loss, the residuals and
  // Jacobian of the least-squares methods, the statistics' Jacobian): 0 for one per core.
  // Results do not depend on it.
  int RowThreads = 0;
  // The state the program's random generator is set to when the run starts (SeedRandom);
  // none: the generator goes on from its present state.
  std::optional<std::int32_t> Seed;
  // Least time in milliseconds from the end of one progress hand-off to the next; the
  // reports in between are only recorded. The first report of a run always goes through,
  // and the last recorded one is handed over before the end report. 0: every report.
  int ProgressIntervalMs = 40;
  // False: a successful run's end shows no information box (a fit of many data sets tells
  // how its runs ended once, in its summary).
  bool EndBox = true;
};

// The longest MaxSeconds: 10^7 s, about 116 days. Beyond it a limit means no limit, and
// its deadline in the clock's nanoseconds would come near their range.
constexpr double MaxRunSeconds = 1e7;

struct TRunRequest {
  int Method = MethodStandardAnnealing;
  int Loss = LossSquares;
  int Schedule = ScheduleCauchy;
  TMethodSettings Settings;
  TRunLimits Limits;
  // The loss function the run evaluates instead of the one of its loss index (none by
  // default); it must keep the contract of TLossFunc. The tests run their row-by-row
  // reference through it to compare whole runs.
  TLossFunc LossFunction = nullptr;
  // Outlier detection before the method: a Cauchy fit by Levenberg-Marquardt of the rows
  // not excluded by hand (rows marked as outliers before are tested again), its residuals
  // tested (TestResiduals), the rows found marked TRowMark::Outlier; then the method on the
  // rest. None by default: the run is the method's alone.
  std::optional<TOutlierOptions> Outliers;

  // Empty when a run can start from this request, else the message that refuses it: a loss
  // index outside the loss rows "invalid _LossFuncForm", a schedule index outside 0..7
  // "invalid _AnnealingRatesForm", then the refusal of Outliers (checked in this order). A
  // method index outside the method list is no refusal: such a run runs nothing and ends with
  // failure. The method's own settings are checked by the method when it starts, after the
  // model's checks.
  std::string Validate() const;
};

}  // namespace sa

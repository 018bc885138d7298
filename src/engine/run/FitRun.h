// The worker thread of one run: runs one method and reports to its window only through
// synchronous calls into the main thread (progress, error, end).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/Data.h"
#include "engine/methods/GlobalSearch.h"
#include "engine/context/LossFunctions.h"
#include "engine/context/RunContext.h"
#include "engine/settings/RunSettings.h"
#include "expression/Formula.h"
#include "stats/FitStatistics.h"

namespace sa {

// Which value a progress report shows as its third figure: the temperature, the line
// search's step, the trust region's radius or the number of chains that have ended.
enum class TProgressVariant { Annealing, LineSearch, TrustRegion, Chains };

// The values one progress report hands to the window, taken as one consistent set.
struct TProgress {
  TProgressVariant Variant = TProgressVariant::Annealing;
  int Step = 0;            // the method's counter; the window shows Step + 1
  double LossValue = 0.0;  // the table's LossValue
  // CurrentAlpha (annealing variant), LineStep (line-search variant), TrustRegion (the
  // radius of the trust region, trust-region variant) or the chains ended (chains variant).
  double Alpha = 0.0;
  double StdErr = 0.0;
  double RSquared = 0.0;
};

// How a run ended.
enum class TEndReason {
  None,       // still running, or failed before iterating
  Criterion,  // the method's own stop (temperature, Epsilon, step counter limit of the method)
  RSquared,   // R^2 of 1 or not a number
  StepLimit,  // the optional step limit of TRunOptions
  Stopped,    // Terminate was asked
};

// The receiver of a run's reports; every call comes in the main thread.
class IRunReceiver {
 public:
  virtual ~IRunReceiver() = default;
  virtual void RunProgress(const TProgress& progress) = 0;
  // Default: ShowError(message).
  virtual void RunError(const std::string& message);
  // The run's last values, first in the end report (before its information box), for a run
  // that has reported progress: last.Step is the number of steps done minus one, so Step + 1
  // is the count the information box gives. Default: nothing.
  virtual void RunEnding(const TProgress& last);
  // The run's last call. Before it the engine has set Idle, called RunEnding and, on success, shown
  // "End of iterations after %d steps\nAlpha= %.lg" with ShowInfo.
  virtual void EndOfRun(TFormula& model, bool success) = 0;
};

struct TRunOptions {
  // The method ends as a stopped run when its step counter reaches this (none by default).
  std::optional<std::int64_t> StepLimit;
  // Minimum time in milliseconds from the end of one progress hand-off to the next; the
  // reports in between are only recorded. The first report of a run always goes through,
  // and the last recorded one is handed over before the end report. 0: every report.
  int ProgressIntervalMs = 40;
  // Worker threads of a global search: 0 for as many as the machine has cores; never more
  // than its chains. Its result does not depend on this.
  int Threads = 0;
  // The loss function the run evaluates instead of the one of its loss index (none by
  // default); it must keep the contract of TLossFunc. The tests run their row-by-row
  // reference through it to compare whole runs.
  TLossFunc LossFunction = nullptr;
};

// One run of a fit. Created and destroyed in the main thread, which must serve
// MainThreadQueue() while the run works (the GUI through SetWakeUp, other callers through
// ServeUntil or WaitFor): every report waits there until the main thread has run it.
class TFitRun {
 public:
  // Starts the worker at once. A loss index outside 0..6 ("invalid _LossFuncForm") or an
  // annealing-rate index outside 0..7 ("invalid _AnnealingRatesForm") shows an error box
  // and starts no run (Started() false; WaitFor returns at once). Otherwise the table's
  // MeanY and SumW are computed before the worker starts. A method index outside 0..4 runs
  // no method: the run sends only its end report, with failure. annealStart is copied.
  TFitRun(int method, int lossKind, int rateIndex, IRunReceiver& window, TData& data,
                  TFormula& model, TFormula& loss, const TAnnealStart& annealStart, int stepFactor,
                  TRunOptions options = {});
  // Terminates and waits (serving the main-thread queue) if still running.
  ~TFitRun();
  TFitRun(const TFitRun&) = delete;
  TFitRun& operator=(const TFitRun&) = delete;

  void Terminate();
  bool Terminated() const;
  // Main thread: waits for the worker to end while running its synchronous calls, so a
  // report sent meanwhile (the end report included) is carried out inside the wait. Not
  // from inside one of this run's own reports: the worker waits for that report to return.
  void WaitFor();
  bool Started() const;
  bool Finished() const;  // the end report has been carried out
  bool ReturnValue() const;
  TEndReason EndReason() const;

  // Written by the window while the run iterates; read by the annealing driver every step.
  void SetStepFactor(int value);
  int StepFactor() const;
  bool Idle() const;

  // Main thread: runs read under the run's state lock, so it sees the table (LossValue,
  // Sigma, LastParams) and the model as they are between two evaluations, e.g. for a save
  // while the run works. read must not wait for the run.
  void WithStateLocked(const std::function<void()>& read);
  // The model's symbol values of the last evaluated point, by index (the chart's copy).
  std::vector<double> SnapshotModelValues();

  // Main thread, from the end report on: the statistics of a successful run at the
  // parameters it wrote back; nullptr before, and for a failed run.
  const TFitStatistics* Statistics() const;

  // Progress values; read them in the main thread inside a report or after the end (at
  // other moments they are some recent value). StdErr and RSquared are those of the last
  // successful evaluation.
  int Step() const;
  double CurrentAlpha() const;
  double LineStep() const;
  double TrustRegion() const;
  // The model evaluations of the run so far: each a pass of the model over all rows (with
  // its derivatives, for the methods that take them).
  std::int64_t Evaluations() const;
  // The distinct minima of a global search, best first (empty for the other methods). Main
  // thread, after the end.
  const std::vector<TMinimum>& Minima() const;
  double StdErr() const;
  double RSquared() const;
  int ParamCount() const;
  int Method() const;
  int LossKind() const;

  // ---- implementation ----
 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace sa

// The worker thread of one run: runs one method and reports to its window only through
// synchronous calls into the main thread (progress, error, end).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/Data.h"
#include "engine/context/LossFunctions.h"
#include "engine/context/RunContext.h"
#include "engine/methods/GlobalSearch.h"
#include "engine/run/RunRequest.h"
#include "engine/run/RunSummary.h"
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
  // The run's present figures; Variant says which one its method reports (Shown).
  double Temperature = 0.0;        // CurrentAlpha of the annealing methods
  double LineStep = 0.0;           // the line search's step, methods 2 and 4
  double TrustRegionRadius = 0.0;  // Levenberg-Marquardt
  int ChainsDone = 0;              // the global search's ended chains
  double StdErr = 0.0;
  double RSquared = 0.0;

  // The figure of Variant: what the window and the progress line show third.
  double Shown() const;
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
  // The run's last call. Before it the engine has set Idle, formed the run's summary
  // (TFitRun::Summary), called RunEnding and, on success, shown the end-of-run box with
  // ShowInfo: "End of iterations after %d steps\nAlpha= %.lg" for the annealing methods;
  // for the others the figure they report ("Iterations= %d", "Chains done= %d") in place of
  // Alpha, and the end message on a third line when a limit or a failure ended the solver.
  virtual void EndOfRun(TFormula& model, bool success) = 0;
};

// One run of a fit. Created and destroyed in the main thread, which must serve
// MainThreadQueue() while the run works (the GUI through SetWakeUp, other callers through
// ServeUntil or WaitFor): every report waits there until the main thread has run it.
class TFitRun {
 public:
  // Starts the worker at once, unless request.Validate() refuses: then the refusal is shown
  // (ShowError) and no run starts (Started() false; WaitFor returns at once). Otherwise the
  // generator is seeded when the limits name a seed, and the table's MeanY and SumW are
  // computed before the worker starts. A method index outside the method list runs no
  // method: the run sends only its end report, with failure. The request is copied.
  TFitRun(const TRunRequest& request, IRunReceiver& window, TData& data, TFormula& model,
          TFormula& loss);
  // Terminates and waits (serving the main-thread queue) if still running.
  ~TFitRun();
  TFitRun(const TFitRun&) = delete;
  TFitRun& operator=(const TFitRun&) = delete;

  // Asks the run to stop at its next step; it ends as stopped with the best point so far.
  void Terminate();
  // Main thread: the same, with the words its end message gives instead of "stopped"
  // (e.g. "stopped by SIGINT"); the first cause given is kept.
  void Terminate(const std::string& cause);
  bool Terminated() const;
  // Main thread: waits for the worker to end while running its synchronous calls, so a
  // report sent meanwhile (the end report included) is carried out inside the wait. Not
  // from inside one of this run's own reports: the worker waits for that report to return.
  void WaitFor();
  bool Started() const;
  bool Finished() const;  // the end report has been carried out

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

  // Main thread: how the run went, complete from its end report on (inside EndOfRun
  // included). Before that only its Method, LossIndex and Started are set.
  const TRunSummary& Summary() const;

  // ---- implementation ----
 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace sa

// The worker thread of one run: runs one method and reports to its window only through
// synchronous calls into the main thread (progress, error, end).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/Data.h"
#include "engine/OpMethCalcParam.h"
#include "engine/RunSettings.h"
#include "expression/Tformel.h"

namespace sa {

enum class TProgressVariant { Annealing, LineSearch };

// The values one progress report hands to the window, taken as one consistent set.
struct TProgress {
  TProgressVariant Variant = TProgressVariant::Annealing;
  int Step = 0;             // the method's counter; the window shows Step + 1
  double LossValue = 0.0;   // the table's LossValue
  double Alpha = 0.0;       // CurrentAlpha (annealing variant) or LineStep (line-search variant)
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
  // The run's last call. Before it the engine has set Idle and, on success, shown
  // "End of iterations after %d steps\nAlpha= %.lg" with ShowInfo.
  virtual void EndOfRun(TFormel& model, bool success) = 0;
};

struct TRunOptions {
  // The method ends as a stopped run when its step counter reaches this (none by default).
  std::optional<std::int64_t> StepLimit;
  // Minimum time between two progress hand-offs; the first and the last always go through.
  int ProgressIntervalMs = 40;
};

class ThreadIteration {
 public:
  // Starts the worker at once. Invalid indexes show an error box and start no run
  // (Started() false; WaitFor returns at once).
  ThreadIteration(int method, int lossKind, int rateIndex, IRunReceiver& window, TData& data,
                  TFormel& model, TFormel& loss, const TAnnealStart& annealStart, int stepFactor,
                  TRunOptions options = {});
  // Terminates and waits (serving the main-thread queue) if still running.
  ~ThreadIteration();
  ThreadIteration(const ThreadIteration&) = delete;
  ThreadIteration& operator=(const ThreadIteration&) = delete;

  void Terminate();
  bool Terminated() const;
  // Main thread: waits for the worker to end while running its synchronous calls.
  void WaitFor();
  bool Started() const;
  bool Finished() const;  // the end report has been carried out
  bool ReturnValue() const;
  TEndReason EndReason() const;

  // Written by the window while the run iterates; read by the annealing driver every step.
  void SetStepFactor(int value);
  int StepFactor() const;
  bool Idle() const;

  // Main thread: the model's symbol values of the last evaluated point, by index, taken
  // between two evaluations.
  std::vector<double> SnapshotModelValues();
  // The lock a main-thread reader (a save while the run works) takes around its read.
  std::mutex& StateMutex();

  // Progress values; read them in the main thread inside a report or after the end.
  int Step() const;
  double CurrentAlpha() const;
  double LineStep() const;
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

// The method drivers and what they share of their run: the context with its start
// checks, evaluations under the state lock, the stop test, the counters and the reports.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Messages.h"
#include "data/Data.h"
#include "engine/methods/GlobalSearch.h"
#include "engine/context/LossFunctions.h"
#include "engine/context/RunContext.h"
#include "engine/methods/Random.h"
#include "engine/settings/RunSettings.h"
#include "engine/run/FitRun.h"
#include "expression/Formula.h"
#include "stats/FitStatistics.h"

namespace sa {

// The loops of every method run while their step counter is below this.
constexpr int MaxMethodSteps = 2147483646;
// First line-search step of methods 2 and 4, halved until the loss falls.
constexpr double FirstLineStep = 100.0;
// Difference step of the numerical gradient when the table's H is not > 0.
constexpr double DefaultDifferenceStep = 0.0001;

// One run as its method driver sees it: the settings it was created with, the values the
// window reads (atomics, so a reader outside a report sees an old or a new value, never a
// torn one) and the operations every driver shares. Worker thread unless noted.
class TMethodRun {
 public:
  // The request must be valid (Validate); lossFunc and rateFunc are those of its indexes.
  TMethodRun(const TRunRequest& request, TLossFunc lossFunc, TSchedule rateFunc,
             IRunReceiver& window, TData& data, TFormula& model, TFormula& loss);
  TMethodRun(const TMethodRun&) = delete;
  TMethodRun& operator=(const TMethodRun&) = delete;

  // ---- set-up and finish, the same in every driver ----

  // Builds the context while holding the state lock (it writes the model's values), so the
  // main thread's snapshot never sees half of it; its messages are sent after the lock is
  // released, in the order they were raised.
  // A robust loss's context also gets its scale (the table's Scale, or LeastSquaresScale
  // when that is 0), the same for every context of the run (RobustScale).
  std::unique_ptr<TRunContext> BuildContext();
  double RobustScale() const { return summary_.RobustScale; }
  // ReturnValue := true, then false when the context is not valid (its checks, those of
  // the settings included, have reported why). True when the method may go on.
  bool Begin(const TRunContext& ctx);
  // Success write-back under the state lock: the context's FinishRun(point, loss).
  void FinishRun(TRunContext& ctx, const double* point, double loss);
  // The same without the LossValue step (Hooke and Jeeves keeps the value it reported).
  void FinishRun(TRunContext& ctx, const double* point);
  // Hands over the last recorded progress and sends the end report (the summary formed,
  // then the run's last values, IRunReceiver::RunEnding); returns ReturnValue. A successful
  // run first forms the statistics of the point it wrote back.
  bool End();
  // Ends a run whose start point cannot be evaluated: fails it with "You must change the
  // starting parameters", then End.
  bool EndAtUnusableStart();
  // Fails the run with message through the error report, then End.
  bool EndWithError(const std::string& message);
  // The outlier detection of the request (Outliers) before the method: true when the test
  // was made and its rows marked; else the run has been ended (its end report sent) with
  // the marks as they were before the run.
  bool ScreenOutliers();

  // ---- inside the loop ----

  // One loss evaluation of block under the state lock.
  bool Evaluate(TRunContext& ctx, TEvalBlock& block);
  // True when the loop must end before step k: termination was asked, k reached the step
  // limit of the request, or MaxMethodSteps. Records the reason (Stopped, StepLimit or
  // Criterion).
  bool StopBefore(int k);
  void EndBy(TEndReason reason) { endReason_.store(reason); }
  // The same with the words of the end message (the solver's own); before the end report.
  void EndBy(TEndReason reason, std::string message) {
    endMessage_ = std::move(message);
    EndBy(reason);
  }
  // Any thread, once the request's MaxSeconds have passed: the run stops at its next step
  // and ends as TimeLimit.
  void StopAtTimeLimit() {
    timeLimitPassed_.store(true);
    terminated_.store(true, std::memory_order_release);
  }
  // R^2 of the last successful evaluation is 1 or not a number.
  bool PerfectFit() const;
  void SetStep(int k) { step_.store(k, std::memory_order_relaxed); }
  void SetCurrentAlpha(double t) { currentAlpha_.store(t, std::memory_order_relaxed); }
  void SetLineStep(double s) { lineStep_.store(s, std::memory_order_relaxed); }
  void SetTrustRegion(double radius) { trustRegion_.store(radius, std::memory_order_relaxed); }
  // One more pass of the model over all rows (Evaluate counts its own).
  void CountEvaluation() { evaluations_.fetch_add(1, std::memory_order_relaxed); }
  void CountEvaluations(std::int64_t count) {
    evaluations_.fetch_add(count, std::memory_order_relaxed);
  }
  // The chains of a global search that have ended (its progress shows them).
  void SetChainsDone(int count) { chainsDone_.store(count, std::memory_order_relaxed); }
  // The distinct minima of a global search, best first; set before its end report.
  void SetMinima(std::vector<TMinimum> minima) { minima_ = std::move(minima); }
  // The window's step factor of the moment (it may change it while the run works).
  int StepFactor() const { return stepFactor_.load(std::memory_order_relaxed); }
  // True from Begin on until the run fails; the drivers write back only a successful run.
  bool Succeeded() const { return returnValue_.load(); }
  // The table's Sigma and LossValue as the window may read them, under the state lock.
  void SetLossValue(double loss);
  void SetSigmaAndLoss(double sigma, double loss);
  // Any other change of the table the main thread may read while the run works.
  template <class F>
  void WithStateLock(F&& change) {
    std::lock_guard<std::mutex> lock(stats_.StateMutex);
    change();
  }

  // ---- reports ----

  // Records the values of a progress report as one set; hands them to the window (and
  // waits for it) when it is the run's first report or ProgressIntervalMs have passed
  // since the last hand-off ended.
  void Progress(TProgressVariant variant);
  // The progress of a least-squares fit the run makes before its method's first step (the
  // robust loss's default scale, the outlier test's robust fit), through the same throttle:
  // its iteration as the step, its loss, and StdErr and R^2 of its sums over rows; the
  // third figure its trust region where the method shows one, else the method's own as it
  // stands. Changes none of the run's values. False when the run was asked to stop.
  bool PreliminaryProgress(int step, double radius, double loss, const TLossSums& sums,
                           double rows);
  // The error report; it carries its own text. While the context is being built the text
  // is kept and sent once the state lock is released.
  void ReportError(const std::string& message);
  // An information box in the main thread (a worker's ShowInfo), deferred like errors.
  void ReportInfo(const std::string& message);
  // A question in the main thread (a worker's AskUser); it waits for the answer.
  TAnswer Ask(const std::string& message, TAskButtons buttons);
  // A failure that escaped the method: ReturnValue false, its message through the error
  // report. Throws nothing.
  void Fail(const std::string& message);
  // The end report with failure if the method did not send one. Throws nothing.
  void EnsureEnded();
  bool EndSent() const { return endSent_; }

  // ---- the run's settings and values ----
  const int Method;
  const int LossKind;
  const TLossFunc LossFunc;
  const TSchedule RateFunc;
  IRunReceiver& Window;
  TData& DataTable;
  TFormula& ModelFormula;
  TFormula& LossFormula;
  // Copied at creation: the window's values may go away or change. The step factor the
  // run reads is StepFactor(), which the window may change.
  const TMethodSettings Settings;
  const TRunLimits Limits;
  const std::optional<TOutlierOptions> OutlierOptions;

 private:
  // The run's owner reads and sets the values below for its window.
  friend class TFitRun;

  // Shared with the context and the loss functions: ParamCount, StdErr, RSquared, Idle.
  TRunStats stats_;
  std::atomic<double> currentAlpha_{100.0};
  std::atomic<double> lineStep_{0.0};
  std::atomic<double> trustRegion_{0.0};
  std::atomic<int> chainsDone_{0};
  std::vector<TMinimum> minima_;
  // The rows marked as outliers when the run was created, which its detection tests again
  // (they take part in its robust fit); set back to outliers when the detection fails.
  std::vector<int> retested_;
  std::optional<TOutlierSummary> outliers_;  // the detection's outcome, for the summary
  std::atomic<std::int64_t> evaluations_{0};
  std::atomic<int> step_{0};
  std::atomic<int> stepFactor_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> returnValue_{false};
  std::atomic<TEndReason> endReason_{TEndReason::None};
  std::string endMessage_;  // the worker's particular end message, read at its end report
  std::atomic<bool> finished_{false};  // set in the main thread by the end report
  // Set by the run's deadline (Limits.MaxSeconds) before it asks for termination.
  std::atomic<bool> timeLimitPassed_{false};
  // Main thread: the cause given to Terminate, for the end message.
  std::string stopCause_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  // Formed by End in the main thread, inside the end report; read there from then on.
  TRunSummary summary_;
  // The summary's part the worker forms before the end report: the fit's statistics at
  // the written-back parameters (of a successful run) and the minima of a global search.
  std::optional<TFitStatistics> statistics_;

  struct TDeferred {
    bool isError;
    std::string text;
  };
  // The run's present values as one progress report, the step as the method's counter.
  TProgress CurrentProgress(TProgressVariant variant) const;
  // Records progress as the latest report and hands it off when the throttle lets it.
  void Report(const TProgress& progress);
  // Main thread, inside the end report (the worker waits): the summary of the run.
  void FormSummary(bool success);
  void HandOffProgress();
  // The robust scale into ctx and the summary; ctx not Valid (and the refusal reported) when
  // none can be formed.
  void SetRobustScale(TRunContext& ctx);
  void SendError(const std::string& message);
  void SendInfo(const std::string& message);
  // ScreenOutliers without its care for what escapes it.
  bool ScreenOutliersOnce();

  bool deferMessages_ = false;
  std::vector<TDeferred> deferred_;
  TProgress latest_;
  bool progressPending_ = false;
  bool handedOff_ = false;
  std::chrono::steady_clock::time_point lastHandOff_;
  bool endSent_ = false;
};

// The numerical gradient by central differences at the vector block.Point designates,
// each coordinate moved in place and put back by the opposite addition. False when an
// evaluation fails or a component is not finite; g is incomplete then.
bool Gradient(TMethodRun& run, TRunContext& ctx, TEvalBlock& block, double* g);

// The halving line search of methods 2 and 4 from x along sign * direction (sign -1: against
// a gradient, +1: along a search direction): the largest of 100, 50, 25, ... whose trial
// point has a lower loss than x, or 0 when none has. Leaves trial at x + sign*step*direction
// with that step and lossX at the loss of x from its last successful evaluation.
double LineSearch(TMethodRun& run, TRunContext& ctx, double* x, const double* direction,
                  double sign, double* trial, double& lossX);

}  // namespace sa

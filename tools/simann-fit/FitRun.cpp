// Serving a run from the command line: the main thread does nothing but carry out the
// run's reports, and asks the run to stop once --max-seconds have passed.

#include "FitRun.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/run/CallQueue.h"

namespace sa::cli {
namespace {

class TFitReceiver : public IRunReceiver {
 public:
  explicit TFitReceiver(TProgressLine& display) : display_(display) {}
  void RunProgress(const TProgress& progress) override { display_.Show(progress); }
  void EndOfRun(TFormula&, bool) override { display_.Clear(); }

 private:
  TProgressLine& display_;
};

// Wakes the main thread's queue once the deadline has passed, so that its wait re-checks
// the clock; a run that ends earlier cancels it.
class TDeadlineAlarm {
 public:
  explicit TDeadlineAlarm(std::chrono::steady_clock::time_point deadline)
      : deadline_(deadline), thread_([this] { Wait(); }) {}
  ~TDeadlineAlarm() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  TDeadlineAlarm(const TDeadlineAlarm&) = delete;
  TDeadlineAlarm& operator=(const TDeadlineAlarm&) = delete;

  bool Passed() const { return passed_.load(); }

 private:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_until(lock, deadline_, [this] { return cancelled_; })) return;
    passed_.store(true);
    MainThreadQueue().Notify();
  }

  const std::chrono::steady_clock::time_point deadline_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool cancelled_ = false;
  std::atomic<bool> passed_{false};
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace

TRunResult RunMethod(TData& table, TFormula& model, TFormula& loss, const TRunRequest& request,
                     TProgressLine& display, const TInterruptWatch& interrupt) {
  TRunResult result;
  TFitReceiver receiver(display);
  TRunOptions options;
  options.StepLimit = request.MaxSteps;
  options.Threads = request.Threads;
  // Each hand-off makes the worker wait for the main thread; the display shows no more
  // than ten a second, and without a display fewer still are enough.
  options.ProgressIntervalMs = 100;

  const auto start = std::chrono::steady_clock::now();
  TFitRun run(request.Method, request.LossIndex, request.ScheduleIndex, receiver, table,
                      model, loss, request.AnnealStart, request.StepFactor, options);
  if (!run.Started()) return result;
  result.Started = true;

  {
    // --max-seconds is at most MaxRunSeconds, so the deadline in the clock's ticks stays far
    // from their range.
    std::optional<TDeadlineAlarm> alarm;
    if (request.MaxSeconds) {
      alarm.emplace(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(*request.MaxSeconds)));
    }
    MainThreadQueue().ServeUntil(
        [&] { return run.Finished() || (alarm && alarm->Passed()) || interrupt.StopRequested(); });
    // The Stop button: the run leaves its loop at its next step and ends as stopped.
    if (!run.Finished()) run.Terminate();
  }
  run.WaitFor();
  result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  result.Success = run.ReturnValue();
  result.Steps = run.Step();
  result.CurrentAlpha = run.CurrentAlpha();
  result.LineStep = run.LineStep();
  result.TrustRegion = run.TrustRegion();
  result.Evaluations = run.Evaluations();
  result.StdErr = run.StdErr();
  result.RSquared = run.RSquared();
  result.EndReason = run.EndReason();
  if (const TFitStatistics* stats = run.Statistics()) result.Statistics = *stats;
  result.Minima = run.Minima();
  return result;
}

}  // namespace sa::cli

// The worker thread of one run: creation with its checks, the dispatch on the method, the
// boundary that turns whatever escapes a method into an error and an end report, and the
// values the window reads while the run works.

#include "engine/run/FitRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "base/Messages.h"
#include "engine/run/CallQueue.h"
#include "engine/context/LossFunctions.h"
#include "engine/run/MethodRun.h"
#include "engine/methods/Random.h"
#include "engine/run/RunThreads.h"

namespace sa {

namespace {

// The worker's messages (the checks of the context, CheckLossFormula) go to its own
// window through the reports, never straight to a box from the wrong thread.
class TWorkerSink : public IMessageSink {
 public:
  explicit TWorkerSink(TMethodRun& run) : run_(run) {}
  void Error(const std::string& text) override { run_.ReportError(text); }
  void Info(const std::string& text) override { run_.ReportInfo(text); }
  TAnswer Ask(const std::string& text, TAskButtons buttons) override {
    return run_.Ask(text, buttons);
  }
  void Exception(const std::string& text) override { run_.ReportError(text); }

 private:
  TMethodRun& run_;
};

}  // namespace

void IRunReceiver::RunError(const std::string& message) {
  ShowError(message);
}

void IRunReceiver::RunEnding(const TProgress&) {}

namespace {

// Asks the run to stop once its MaxSeconds have passed, from a thread of its own that
// sleeps until then; the run's end cancels it.
class TDeadline {
 public:
  TDeadline(std::chrono::steady_clock::time_point deadline, TMethodRun& run)
      : deadline_(deadline), run_(run), thread_([this] { Wait(); }) {}
  ~TDeadline() {
    Cancel();
    thread_.join();
  }
  TDeadline(const TDeadline&) = delete;
  TDeadline& operator=(const TDeadline&) = delete;

  void Cancel() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
    }
    changed_.notify_all();
  }

 private:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_until(lock, deadline_, [this] { return cancelled_; })) return;
    run_.StopAtTimeLimit();
  }

  const std::chrono::steady_clock::time_point deadline_;
  TMethodRun& run_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool cancelled_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace

struct TFitRun::TImpl {
  TImpl(const TRunRequest& request, TLossFunc lossFunc, TSchedule rateFunc, IRunReceiver& window,
        TData& data, TFormula& model, TFormula& loss)
      : run(request, lossFunc, rateFunc, window, data, model, loss) {}

  void Execute();

  TMethodRun run;
  bool started = false;
  std::atomic<bool> ended{false};  // Execute has returned; nothing of the run is touched after
  std::optional<TDeadline> deadline;  // after run: it refers to it
};

void TFitRun::TImpl::Execute() {
  {
    TWorkerSink sink(run);
    TScopedThreadSink scopedSink(&sink);
    try {
      if (const TMethodRow* method = FindMethodRow(run.Method)) {
        if (!run.OutlierOptions || run.ScreenOutliers())
          run.returnValue_.store(method->Driver(run));
      }
    } catch (const std::exception& e) {
      run.Fail(e.what());
    } catch (...) {
      run.Fail("Unknown error in the iteration");
    }
    run.EnsureEnded();
  }
  if (deadline) deadline->Cancel();
  // The last touch of this object: from here on WaitFor may return and the owner destroy
  // it, while the kept thread goes on to wait for its next run.
  ended.store(true);
  MainThreadQueue().Notify();
}

TFitRun::TFitRun(const TRunRequest& request, IRunReceiver& window, TData& data, TFormula& model,
                 TFormula& loss) {
  const std::string refusal = request.Validate();
  TLossFunc lossFunc = nullptr;
  TSchedule rateFunc = nullptr;
  if (refusal.empty()) {
    lossFunc = request.LossFunction != nullptr
                   ? request.LossFunction
                   : LossFunctions[static_cast<std::size_t>(request.Loss)];
    rateFunc = Schedules[static_cast<std::size_t>(request.Schedule)];
  }
  impl_ = std::make_unique<TImpl>(request, lossFunc, rateFunc, window, data, model, loss);
  if (!refusal.empty()) {
    impl_->run.summary_.Started = false;
    ShowError(refusal);
    return;
  }
  if (request.Limits.Seed) SeedRandom(*request.Limits.Seed);
  if (request.Outliers) {
    // Rows an earlier test marked are tested again; rows excluded by hand stay out.
    impl_->run.retested_ = RowsMarked(data, TRowMark::Outlier);
    for (const int row : impl_->run.retested_)
      data.Rows[static_cast<std::size_t>(row)].Mark = TRowMark::Included;
  }
  data.ComputeMeanY();
  data.ComputeSumW();
  TImpl* impl = impl_.get();
  if (const std::optional<double>& seconds = request.Limits.MaxSeconds) {
    // At most MaxRunSeconds, so the deadline in the clock's ticks stays far from their range.
    impl->deadline.emplace(
        impl->run.started_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(std::min(*seconds, MaxRunSeconds))),
        impl->run);
  }
  RunThreads().Start([impl] { impl->Execute(); });
  impl->started = true;
}

TFitRun::~TFitRun() {
  Terminate();
  WaitFor();
}

void TFitRun::Terminate() {
  impl_->run.terminated_.store(true, std::memory_order_release);
}

void TFitRun::Terminate(const std::string& cause) {
  if (!impl_->run.terminated_.load() && impl_->run.stopCause_.empty())
    impl_->run.stopCause_ = cause;
  Terminate();
}

bool TFitRun::Terminated() const {
  return impl_->run.terminated_.load();
}

void TFitRun::WaitFor() {
  if (!impl_->started) return;
  TImpl* impl = impl_.get();
  MainThreadQueue().ServeUntil([impl] { return impl->ended.load(); });
}

bool TFitRun::Started() const {
  return impl_->started;
}
bool TFitRun::Finished() const {
  return impl_->run.finished_.load();
}

void TFitRun::SetStepFactor(int value) {
  impl_->run.stepFactor_.store(value, std::memory_order_relaxed);
}
int TFitRun::StepFactor() const {
  return impl_->run.stepFactor_.load(std::memory_order_relaxed);
}
bool TFitRun::Idle() const {
  return impl_->run.stats_.Idle.load();
}

void TFitRun::WithStateLocked(const std::function<void()>& read) {
  impl_->run.WithStateLock(read);
}

std::vector<double> TFitRun::SnapshotModelValues() {
  const TFormula& model = impl_->run.ModelFormula;
  std::vector<double> values;
  WithStateLocked([&] {
    values.resize(static_cast<std::size_t>(model.SymbolCount()));
    for (int i = 0; i < model.SymbolCount(); ++i)
      values[static_cast<std::size_t>(i)] = model.SymbolAt(i)->Value;
  });
  return values;
}

const TRunSummary& TFitRun::Summary() const {
  return impl_->run.summary_;
}

}  // namespace sa

// The worker thread of one run: creation with its checks, the dispatch on the method, the
// boundary that turns whatever escapes a method into an error and an end report, and the
// values the window reads while the run works.

#include "engine/run/FitRun.h"

#include <exception>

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

struct TFitRun::TImpl {
  TImpl(int method, int lossKind, TLossFunc lossFunc, TSchedule rateFunc, IRunReceiver& window,
        TData& data, TFormula& model, TFormula& loss, const TAnnealStart& annealStart, int stepFactor,
        const TRunOptions& options)
      : run(method, lossKind, lossFunc, rateFunc, window, data, model, loss, annealStart,
            stepFactor, options) {}

  void Execute();

  TMethodRun run;
  bool started = false;
  std::atomic<bool> ended{false};  // Execute has returned; nothing of the run is touched after
};

void TFitRun::TImpl::Execute() {
  {
    TWorkerSink sink(run);
    TScopedThreadSink scopedSink(&sink);
    try {
      if (const TMethodRow* method = FindMethodRow(run.Method)) {
        run.returnValue_.store(method->Driver(run));
      }
    } catch (const std::exception& e) {
      run.Fail(e.what());
    } catch (...) {
      run.Fail("Unknown error in the iteration");
    }
    run.EnsureEnded();
  }
  // The last touch of this object: from here on WaitFor may return and the owner destroy
  // it, while the kept thread goes on to wait for its next run.
  ended.store(true);
  MainThreadQueue().Notify();
}

TFitRun::TFitRun(int method, int lossKind, int rateIndex, IRunReceiver& window,
                                 TData& data, TFormula& model, TFormula& loss,
                                 const TAnnealStart& annealStart, int stepFactor,
                                 TRunOptions options) {
  const bool lossValid = lossKind >= 0 && lossKind < LossCount;
  const bool rateValid = rateIndex >= 0 && rateIndex < ScheduleCount;
  impl_ = std::make_unique<TImpl>(
      method, lossKind,
      !lossValid                        ? nullptr
      : options.LossFunction != nullptr ? options.LossFunction
                                        : LossFunctions[static_cast<std::size_t>(lossKind)],
      rateValid ? Schedules[static_cast<std::size_t>(rateIndex)] : nullptr, window, data, model,
      loss, annealStart, stepFactor, options);
  if (!lossValid) {
    ShowError("invalid _LossFuncForm");
    return;
  }
  if (!rateValid) {
    ShowError("invalid _AnnealingRatesForm");
    return;
  }
  data.ComputeMeanY();
  data.ComputeSumW();
  TImpl* impl = impl_.get();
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
bool TFitRun::ReturnValue() const {
  return impl_->run.returnValue_.load();
}
TEndReason TFitRun::EndReason() const {
  return impl_->run.endReason_.load();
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

const TFitStatistics* TFitRun::Statistics() const {
  const TMethodRun& run = impl_->run;
  return run.statisticsReady_.load(std::memory_order_acquire) && run.statistics_ ? &*run.statistics_
                                                                                 : nullptr;
}

int TFitRun::Step() const {
  return impl_->run.step_.load(std::memory_order_relaxed);
}
double TFitRun::CurrentAlpha() const {
  return impl_->run.currentAlpha_.load(std::memory_order_relaxed);
}
double TFitRun::LineStep() const {
  return impl_->run.lineStep_.load(std::memory_order_relaxed);
}
double TFitRun::TrustRegion() const {
  return impl_->run.trustRegion_.load(std::memory_order_relaxed);
}
const std::vector<TMinimum>& TFitRun::Minima() const {
  return impl_->run.minima_;
}
std::int64_t TFitRun::Evaluations() const {
  return impl_->run.evaluations_.load(std::memory_order_relaxed);
}
double TFitRun::StdErr() const {
  TMethodRun& run = impl_->run;
  std::lock_guard<std::mutex> lock(run.stats_.StateMutex);
  return run.stats_.StdErr;
}
double TFitRun::RSquared() const {
  TMethodRun& run = impl_->run;
  std::lock_guard<std::mutex> lock(run.stats_.StateMutex);
  return run.stats_.RSquared;
}
int TFitRun::ParamCount() const {
  TMethodRun& run = impl_->run;
  std::lock_guard<std::mutex> lock(run.stats_.StateMutex);
  return run.stats_.ParamCount;
}
int TFitRun::Method() const {
  return impl_->run.Method;
}
int TFitRun::LossKind() const {
  return impl_->run.LossKind;
}

}  // namespace sa

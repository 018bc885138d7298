// The four reports of a run (progress with its throttle, error, end) and the worker's
// other messages, each carried into the main thread through the call queue.

#include <string>

#include "base/Messages.h"
#include "base/NumberText.h"
#include "engine/run/CallQueue.h"
#include "engine/run/MethodRun.h"
#include "engine/context/RunStatistics.h"

namespace sa {
namespace {

// printf semantics of "End of iterations after %d steps\nAlpha= %.lg": "%.lg" is a
// precision of 0, which %g takes as one significant digit.
std::string EndOfIterationsText(int steps, double alpha) {
  return "End of iterations after " + std::to_string(steps) +
         " steps\nAlpha= " + FormatDouble("%.lg", alpha);
}

}  // namespace

TProgress TMethodRun::CurrentProgress(TProgressVariant variant) const {
  TProgress progress;
  progress.Variant = variant;
  progress.Step = step_.load(std::memory_order_relaxed);
  progress.LossValue = DataTable.LossValue;
  switch (variant) {
    case TProgressVariant::Annealing:
      progress.Alpha = currentAlpha_.load(std::memory_order_relaxed);
      break;
    case TProgressVariant::LineSearch:
      progress.Alpha = lineStep_.load(std::memory_order_relaxed);
      break;
    case TProgressVariant::TrustRegion:
      progress.Alpha = trustRegion_.load(std::memory_order_relaxed);
      break;
    case TProgressVariant::Chains:
      progress.Alpha = chainsDone_.load(std::memory_order_relaxed);
      break;
  }
  progress.StdErr = stats_.StdErr;
  progress.RSquared = stats_.RSquared;
  return progress;
}

void TMethodRun::Progress(TProgressVariant variant) {
  latest_ = CurrentProgress(variant);
  progressPending_ = true;
  // An annealing run may accept millions of points; a blocking repaint for each would make
  // the display the bottleneck of the fit.
  if (!handedOff_ || std::chrono::steady_clock::now() - lastHandOff_ >=
                         std::chrono::milliseconds(Options.ProgressIntervalMs)) {
    HandOffProgress();
  }
}

void TMethodRun::HandOffProgress() {
  const TProgress progress = latest_;
  progressPending_ = false;
  handedOff_ = true;
  MainThreadQueue().Synchronize([this, &progress] { Window.RunProgress(progress); });
  // Measured from the end of the hand-off: a slow repaint does not eat the worker's time.
  lastHandOff_ = std::chrono::steady_clock::now();
}

void TMethodRun::ReportError(const std::string& message) {
  if (deferMessages_) {
    deferred_.push_back({true, message});
    return;
  }
  SendError(message);
}

void TMethodRun::ReportInfo(const std::string& message) {
  if (deferMessages_) {
    deferred_.push_back({false, message});
    return;
  }
  SendInfo(message);
}

void TMethodRun::SendError(const std::string& message) {
  // The window sees the reports in the order the worker sent them.
  if (progressPending_) HandOffProgress();
  MainThreadQueue().Synchronize([this, &message] { Window.RunError(message); });
}

void TMethodRun::SendInfo(const std::string& message) {
  if (progressPending_) HandOffProgress();
  MainThreadQueue().Synchronize([&message] { ShowInfo(message); });
}

TAnswer TMethodRun::Ask(const std::string& message, TAskButtons buttons) {
  TAnswer answer = TAnswer::Cancel;
  MainThreadQueue().Synchronize([&] { answer = AskUser(message, buttons); });
  return answer;
}

bool TMethodRun::EndAtUnusableStart() {
  return EndWithError("You must change the starting parameters");
}

bool TMethodRun::EndWithError(const std::string& message) {
  returnValue_.store(false);
  ReportError(message);
  return End();
}

bool TMethodRun::End() {
  // The labels finish on the run's true last values, however the throttle fell.
  if (progressPending_) HandOffProgress();
  endSent_ = true;
  const bool success = returnValue_.load();
  // After the write-back, from the model's values and the table: nothing the method's
  // result depends on is touched, and the window never waits for the decomposition.
  if (success) {
    try {
      statistics_ = StatisticsAtModel(DataTable, ModelFormula, LossKind);
    } catch (const std::exception&) {
      statistics_.reset();  // out of memory: the run's result stands without them
    }
    statisticsReady_.store(true, std::memory_order_release);
  }
  const int steps = step_.load(std::memory_order_relaxed);
  const double alpha = currentAlpha_.load(std::memory_order_relaxed);
  // The values the run ends on, also when steps went by unreported (annealing reports
  // accepted points only); its step is the last one done, so a window that shows Step + 1
  // shows the count of the information box. Only for a run that reported at all.
  const bool reported = handedOff_;
  TProgress last = CurrentProgress(latest_.Variant);
  last.Step = steps - 1;
  MainThreadQueue().Synchronize([this, success, steps, alpha, reported, &last] {
    stats_.Idle.store(true);
    // Set even when the window's handler throws, so a waiting caller sees the end.
    struct TMarkFinished {
      std::atomic<bool>& finished;
      ~TMarkFinished() { finished.store(true); }
    } mark{finished_};
    if (reported) Window.RunEnding(last);
    if (success) ShowInfo(EndOfIterationsText(steps, alpha));
    Window.EndOfRun(ModelFormula, success);
  });
  return success;
}

void TMethodRun::Fail(const std::string& message) {
  returnValue_.store(false);
  endReason_.store(TEndReason::None);
  deferMessages_ = false;
  try {
    ReportError(message);
  } catch (...) {
    // The window could not show it; the end report below still restores its idle state.
  }
}

void TMethodRun::EnsureEnded() {
  // A second try when the first failed in the hand-off of the last progress (the window's
  // progress handler threw): that hand-off is not repeated, the end report goes out.
  for (int attempt = 0; attempt < 2 && !endSent_; ++attempt) {
    try {
      End();
    } catch (...) {
      // Once the end report has been carried out nothing is left to tell the window.
    }
  }
}

}  // namespace sa

// The four reports of a run (progress with its throttle, error, end) and the worker's
// other messages, each carried into the main thread through the call queue.

#include <string>

#include "base/Messages.h"
#include "base/NumberText.h"
#include "engine/context/LossSums.h"
#include "engine/context/RunStatistics.h"
#include "engine/run/CallQueue.h"
#include "engine/run/MethodRun.h"
#include "engine/sets/SetTables.h"

namespace sa {

// The end-of-run box of a successful run. For the annealing methods printf's "End of
// iterations after %d steps\nAlpha= %.lg" ("%.lg" is a precision of 0, which %g takes as one
// significant digit); the others name the figure they report instead of a temperature they
// never lower, and a solve that a limit or a failure ended says so.
std::string EndOfRunText(const TRunSummary& summary) {
  std::string text = "End of iterations after " + std::to_string(summary.Steps) + " steps\n";
  if (IsAnnealingMethod(summary.Method))
    return text + "Alpha= " + FormatDouble("%.lg", summary.Temperature);
  if (MethodShowsFigure(summary.Method, TProgressFigure::ChainsDone)) {
    text += "Chains done= " + std::to_string(summary.ChainsDone);
  } else {
    text += "Iterations= " + std::to_string(summary.Iterations);
  }
  if (summary.EndReason == TEndReason::IterationLimit ||
      summary.EndReason == TEndReason::NoConvergence) {
    // A line of its own reads as a sentence; the message is worded to go inside one.
    std::string line = summary.EndMessage;
    if (!line.empty() && line[0] >= 'a' && line[0] <= 'z')
      line[0] = static_cast<char>(line[0] - 'a' + 'A');
    text += "\n" + line;
  }
  return text;
}

double TProgress::Shown() const {
  switch (Variant) {
    case TProgressVariant::LineSearch:
      return LineStep;
    case TProgressVariant::TrustRegion:
      return TrustRegionRadius;
    case TProgressVariant::Chains:
      return ChainsDone;
    case TProgressVariant::Annealing:
      break;
  }
  return Temperature;
}

TProgress TMethodRun::CurrentProgress(TProgressVariant variant) const {
  TProgress progress;
  progress.Variant = variant;
  progress.Step = step_.load(std::memory_order_relaxed);
  progress.LossValue = DataTable.LossValue;
  progress.Temperature = currentAlpha_.load(std::memory_order_relaxed);
  progress.LineStep = lineStep_.load(std::memory_order_relaxed);
  progress.TrustRegionRadius = trustRegion_.load(std::memory_order_relaxed);
  progress.ChainsDone = chainsDone_.load(std::memory_order_relaxed);
  progress.StdErr = stats_.StdErr;
  progress.RSquared = stats_.RSquared;
  return progress;
}

namespace {

// The variant whose figure the method's progress caption names.
TProgressVariant CaptionedVariant(int method) {
  const TMethodRow* row = FindMethodRow(method);
  switch (row != nullptr ? row->Figure : TProgressFigure::None) {
    case TProgressFigure::LineStep:
      return TProgressVariant::LineSearch;
    case TProgressFigure::TrustRegion:
      return TProgressVariant::TrustRegion;
    case TProgressFigure::ChainsDone:
      return TProgressVariant::Chains;
    case TProgressFigure::Temperature:
    case TProgressFigure::None:
      break;
  }
  return TProgressVariant::Annealing;
}

}  // namespace

void TMethodRun::Progress(TProgressVariant variant) {
  Report(CurrentProgress(variant));
}

bool TMethodRun::PreliminaryProgress(int step, double radius, double loss, const TLossSums& sums,
                                     double rows) {
  TProgress progress = CurrentProgress(CaptionedVariant(Method));
  progress.Step = step;
  progress.LossValue = loss;
  if (progress.Variant == TProgressVariant::TrustRegion) progress.TrustRegionRadius = radius;
  const loss_sums::TFitFigures figures = loss_sums::FiguresOf(sums.Ssq, sums.Sst, rows);
  progress.StdErr = figures.StdErr;
  progress.RSquared = figures.RSquared;
  Report(progress);
  return !terminated_.load(std::memory_order_acquire);
}

void TMethodRun::Report(const TProgress& progress) {
  latest_ = progress;
  progressPending_ = true;
  // An annealing run may accept millions of points; a blocking repaint for each would make
  // the display the bottleneck of the fit.
  if (!handedOff_ || std::chrono::steady_clock::now() - lastHandOff_ >=
                         std::chrono::milliseconds(Limits.ProgressIntervalMs)) {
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
  // A global fit of several sets has statistics by blocks, formed by its owner (TSetsFit).
  if (success && !IsGlobalFit(DataTable)) {
    try {
      statistics_ = StatisticsAtModel(DataTable, ModelFormula, LossKind, stats_.EvalThreads);
    } catch (const std::exception&) {
      statistics_.reset();  // out of memory: the run's result stands without them
    }
  }
  // The values the run ends on, also when steps went by unreported (annealing reports
  // accepted points only); its step is the last one done, so a window that shows Step + 1
  // shows the count of the information box. Only for a run that reported at all.
  const bool reported = handedOff_;
  TProgress last = CurrentProgress(latest_.Variant);
  last.Step = step_.load(std::memory_order_relaxed) - 1;
  MainThreadQueue().Synchronize([this, success, reported, &last] {
    stats_.Idle.store(true);
    // Set even when the window's handler throws, so a waiting caller sees the end.
    struct TMarkFinished {
      std::atomic<bool>& finished;
      ~TMarkFinished() { finished.store(true); }
    } mark{finished_};
    FormSummary(success);
    if (reported) Window.RunEnding(last);
    if (success && Limits.EndBox) ShowInfo(EndOfRunText(summary_));
    Window.EndOfRun(ModelFormula, success);
  });
  return success;
}

void TMethodRun::FormSummary(bool success) {
  TRunSummary& s = summary_;
  s.Success = success;
  TEndReason reason = endReason_.load();
  std::string message = endMessage_;
  if (reason == TEndReason::Stopped) {
    if (!stopCause_.empty()) {
      message = stopCause_;
    } else if (timeLimitPassed_.load()) {
      reason = TEndReason::TimeLimit;
    }
  }
  s.EndReason = reason;
  s.EndMessage = message.empty() ? EndReasonRow(reason).Message : message;
  s.Steps = step_.load(std::memory_order_relaxed);
  s.Iterations = IsAnnealingMethod(Method) || MethodShowsFigure(Method, TProgressFigure::ChainsDone)
                     ? 0
                     : s.Steps;
  s.Evaluations = evaluations_.load(std::memory_order_relaxed);
  s.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  {
    std::lock_guard<std::mutex> lock(stats_.StateMutex);
    s.LossValue = DataTable.LossValue;
    s.StdErr = stats_.StdErr;
    s.RSquared = stats_.RSquared;
    s.ParamCount = stats_.ParamCount;
  }
  s.Statistics = std::move(statistics_);
  s.Minima = std::move(minima_);
  s.Outliers = std::move(outliers_);
  s.Temperature = currentAlpha_.load(std::memory_order_relaxed);
  s.LineStep = lineStep_.load(std::memory_order_relaxed);
  s.TrustRegionRadius = trustRegion_.load(std::memory_order_relaxed);
  s.ChainsDone = chainsDone_.load(std::memory_order_relaxed);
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

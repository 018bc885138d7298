// Serving a run from the command line: the main thread does nothing but carry out the
// run's reports, and asks the run to stop when a signal comes.

#include "FitRun.h"

#include <csignal>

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

class TSetsReceiver : public ISetsFitReceiver {
 public:
  explicit TSetsReceiver(TProgressLine& display) : display_(display) {}
  void SetsFitProgress(int, const TProgress& progress) override { display_.Show(progress); }
  void SetsFitEnded(const TSetsFitSummary&) override { display_.Clear(); }

 private:
  TProgressLine& display_;
};

}  // namespace

TSetsFitSummary RunSets(TData& table, const TFormula& model, const TFormula& loss,
                        const TRunRequest& request, TProgressLine& display,
                        const TInterruptWatch& interrupt) {
  TSetsReceiver receiver(display);
  TSetsFit fit(request, receiver, table, model, loss);
  MainThreadQueue().ServeUntil([&] { return fit.Finished() || interrupt.StopRequested(); });
  if (!fit.Finished())
    fit.Terminate(interrupt.Signal() == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM");
  fit.WaitFor();
  return fit.Summary();
}

TRunSummary RunMethod(TData& table, TFormula& model, TFormula& loss, const TRunRequest& request,
                      TProgressLine& display, const TInterruptWatch& interrupt) {
  TFitReceiver receiver(display);
  TFitRun run(request, receiver, table, model, loss);
  if (!run.Started()) return run.Summary();
  MainThreadQueue().ServeUntil([&] { return run.Finished() || interrupt.StopRequested(); });
  // The Stop button: the run leaves its loop at its next step and ends as stopped.
  if (!run.Finished()) {
    run.Terminate(interrupt.Signal() == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM");
  }
  run.WaitFor();
  return run.Summary();
}

}  // namespace sa::cli

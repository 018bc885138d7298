// A fit run: creation checks, the reports and the thread they arrive in, stopping,
// the step limit, the throttle of progress, failures that escape a method, and runs that
// work at the same time as each other and as the main thread's reads.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "MessageRecorder.h"
#include "engine/methods/Random.h"
#include "engine/RunHarness.h"

namespace sa {
namespace {

using test::TProblem;
using test::TRecordingReceiver;

std::string PrintfAlpha(double alpha) {
  char text[64];
  std::snprintf(text, sizeof text, "%.lg", alpha);
  return text;
}

bool SameProgress(const TProgress& a, const TProgress& b) {
  return a.Variant == b.Variant && a.Step == b.Step && a.LossValue == b.LossValue &&
         a.Shown() == b.Shown() && a.StdErr == b.StdErr && a.RSquared == b.RSquared;
}

TEST(FitRun, InvalidLossOrScheduleIndexShowsAnErrorBoxAndStartsNoRun) {
  struct Case {
    int loss;
    int schedule;
    const char* message;
  };
  const Case cases[] = {
      {LossCount, 0, "invalid _LossFuncForm"}, {-1, 0, "invalid _LossFuncForm"},
      {0, 8, "invalid _AnnealingRatesForm"}, {0, -1, "invalid _AnnealingRatesForm"},
      {LossCount, 8, "invalid _LossFuncForm"},  // the loss is checked first
  };
  for (const Case& c : cases) {
    test::TMessageRecorder messages;
    auto problem = test::NoisyLine();
    TRecordingReceiver receiver;
    auto run = test::StartRun(*problem, receiver, {0, c.loss, c.schedule});
    EXPECT_FALSE(run->Started());
    run->WaitFor();
    EXPECT_EQ(messages.Texts("error"), std::vector<std::string>{c.message}) << c.message;
    EXPECT_TRUE(receiver.events.empty());
    EXPECT_TRUE(run->Idle());
    EXPECT_FALSE(run->Summary().Started);
  }
}

TEST(FitRun, AMethodIndexOutsideTheListRunsNothingButEnds) {
  test::TMessageRecorder messages;
  auto problem = test::NoisyLine(1.0, 2.0);
  TRecordingReceiver receiver;
  auto run = test::RunToEnd(*problem, receiver, {MethodCount, 0, 0});
  EXPECT_TRUE(receiver.EndedOnce());
  EXPECT_FALSE(receiver.EndSuccess());
  EXPECT_EQ(receiver.events.size(), 1u);
  EXPECT_TRUE(messages.entries.empty());
  EXPECT_EQ(problem->Last("a"), 1.0);
}

// Each refusal before the first point, for every method: only the message and the end
// report, no information box, nothing of the document changed.
TEST(FitRun, ARunThatCannotStartReportsOnlyItsMessageAndTheEnd) {
  struct Case {
    const char* name;
    const char* formula;
    int loss;
    std::vector<std::vector<double>> rows;
    double sigma;
    const char* lossFormula;
    const char* message;
  };
  const std::vector<std::vector<double>> rows = {{0, 1}, {1, 3}, {2, 5}};
  const Case cases[] = {
      {"no parameters", "2*x", 0, rows, 1.0, "Obs_Pred", "Function Model has no Parameters"},
      {"no variables", "a+b", 0, rows, 1.0, "Obs_Pred", "Function Model has no Variables"},
      {"no rows", "a*x+b", 0, {}, 1.0, "Obs_Pred", "The data table has no rows"},
      {"weights add up to 0",
       "a*x+b",
       2,
       {{0, 1, 1}, {1, 3, -1}, {2, 5, 0}},
       1.0,
       "Obs_Pred",
       "The sum of the weights must be > 0"},
      {"weights whose sum overflows, loss 2",
       "a*x+b",
       2,
       {{0, 1, 1e308}, {1, 3, 1e308}, {2, 5, 1}},
       1.0,
       "Obs_Pred",
       "The sum of the weights is beyond the range of numbers: divide the weights by a common "
       "factor"},
      {"weights whose sum overflows, loss 3",
       "a*x+b",
       3,
       {{0, 1, 1e308}, {1, 3, 1e308}, {2, 5, 1}},
       1.0,
       "Obs_Pred",
       "The sum of the weights is beyond the range of numbers: divide the weights by a common "
       "factor"},
      {"negative sigma", "a*x+b", 4, rows, -1.0, "Obs_Pred", "Sigma must be >=0"},
      {"zero sigma", "a*x+b", 5, rows, 0.0, "Obs_Pred", "Sigma must be > 0"},
      {"loss formula without Obs_Pred", "a*x+b", 6, rows, 1.0, "Weight*2", "you must use Obs_Pred"},
  };
  for (const Case& c : cases) {
    for (int method = 0; method < MethodCount; ++method) {
      SCOPED_TRACE(std::string(c.name) + ", method " + std::to_string(method));
      test::TMessageRecorder messages;
      TProblem problem({"x"}, c.rows, c.formula, {{"a", 0.5}}, c.lossFormula);
      ASSERT_TRUE(problem.compiled);
      problem.data.Sigma = c.sigma;
      problem.data.LossValue = 42.0;
      TRecordingReceiver receiver;
      auto run = test::RunToEnd(problem, receiver, {method, c.loss, 0});
      ASSERT_EQ(receiver.events.size(), 2u);
      EXPECT_EQ(receiver.events[0].kind, test::TRunEvent::Kind::Error);
      EXPECT_EQ(receiver.events[0].message, c.message);
      EXPECT_TRUE(receiver.EndedOnce());
      EXPECT_FALSE(receiver.EndSuccess());
      EXPECT_FALSE(run->Summary().Success);
      EXPECT_EQ(run->Summary().EndReason, TEndReason::None);
      EXPECT_TRUE(messages.entries.empty());
      EXPECT_TRUE(run->Idle());
      EXPECT_EQ(problem.data.LossValue, 42.0);
      ASSERT_EQ(problem.data.LastParams.size(), 1u);
      EXPECT_EQ(problem.Last("a"), 0.5);
      EXPECT_EQ(problem.data.Sigma, c.sigma);
    }
  }
}

// The context is built under the state lock, but its messages wait until the lock is
// free: the window may read the model (the chart) while it shows one.
TEST(FitRun, TheMainThreadMayReadTheRunsStateInsideAnErrorReport) {
  TProblem problem({"x"}, {{0, 1}, {1, 3}}, "a*x+b", {}, "Obs_Pred^2+c");
  TRecordingReceiver receiver;
  std::unique_ptr<TFitRun> run;
  std::size_t symbols = 0;
  receiver.onError = [&](const std::string&) {
    symbols = run->SnapshotModelValues().size();
    run->WithStateLocked([] {});
  };
  run = test::StartRun(problem, receiver, {0, 6, 0});
  run->WaitFor();
  EXPECT_EQ(receiver.Errors(),
            std::vector<std::string>{
                "you must only use the variable, which the function model contains"});
  EXPECT_EQ(symbols, 3u);
  EXPECT_TRUE(receiver.EndedOnce());
}

TEST(FitRun, WeightsThatAddUpToZeroPlayNoPartOutsideTheWeightedLosses) {
  TProblem problem({"x"}, {{0, 1, 1}, {1, 3, -1}, {2, 5, 0}}, "a*x+b", {{"a", 0}, {"b", 0}});
  TRecordingReceiver receiver;
  auto run = test::RunToEnd(problem, receiver, {3, 0, 0});
  EXPECT_TRUE(receiver.Errors().empty());
  EXPECT_TRUE(receiver.EndSuccess());
  EXPECT_NEAR(problem.Last("a"), 2.0, 1e-3);
  EXPECT_NEAR(problem.Last("b"), 1.0, 1e-3);
}

TEST(FitRun, ReportsArriveInTheServingThreadWithIdleClearedUntilTheEnd) {
  auto problem = test::NoisyLine();
  TRecordingReceiver receiver;
  std::unique_ptr<TFitRun> run;
  std::vector<bool> idleInProgress;
  bool idleAtEnd = false;
  receiver.onProgress = [&](const TProgress&) { idleInProgress.push_back(run->Idle()); };
  receiver.onEnd = [&](TFormula&, bool) { idleAtEnd = run->Idle(); };
  SeedRandom(7);
  run = test::StartRun(*problem, receiver, {0, 0, 3});
  run->WaitFor();
  ASSERT_FALSE(idleInProgress.empty());
  for (bool idle : idleInProgress) EXPECT_FALSE(idle);
  EXPECT_TRUE(idleAtEnd);
  for (const test::TRunEvent& e : receiver.events) EXPECT_EQ(e.thread, std::this_thread::get_id());
  EXPECT_TRUE(receiver.EndedOnce());
  EXPECT_EQ(run->Summary().ParamCount, 2);
}

TEST(FitRun, StopInsideAProgressReportEndsAfterThatStepWithTheBestPointWrittenBack) {
  test::TMessageRecorder messages;
  auto problem = test::NoisyLine();
  TRecordingReceiver receiver;
  std::unique_ptr<TFitRun> run;
  int reports = 0;
  receiver.onProgress = [&](const TProgress&) {
    if (++reports == 3) run->Terminate();
  };
  SeedRandom(11);
  // Cauchy annealing from 100 would go on for 2^31 steps: only the stop ends it.
  run = test::StartRun(*problem, receiver, {0, 0, 0});
  run->WaitFor();

  const std::vector<TProgress> progress = receiver.Progress();
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(run->Summary().EndReason, TEndReason::Stopped);
  EXPECT_TRUE(run->Summary().Success);
  // The label showed Step + 1 for the step of the third report; that many steps were made.
  EXPECT_EQ(run->Summary().Steps, progress[2].Step + 1);
  EXPECT_EQ(messages.Texts("info"),
            std::vector<std::string>{
                test::EndText(run->Summary().Steps, PrintfAlpha(run->Summary().Temperature))});
  EXPECT_EQ(problem->data.LossValue, progress[2].LossValue);
  const double a = problem->Last("a");
  const double b = problem->Last("b");
  EXPECT_DOUBLE_EQ(test::SumOfSquares(problem->data, [&](double x) { return a * x + b; }),
                   problem->data.LossValue);
}

TEST(FitRun, StopFromTheMainThreadCarriesOutTheEndReportInsideTheWait) {
  test::TMessageRecorder messages;
  auto problem = test::NoisyLine();
  TRecordingReceiver receiver;
  bool waiting = false;
  bool endInsideWait = false;
  receiver.onEnd = [&](TFormula&, bool) { endInsideWait = waiting; };
  SeedRandom(5);
  auto run = test::StartRun(*problem, receiver, {1, 0, 0});
  MainThreadQueue().ServeUntil([&] { return receiver.Progress().size() >= 3; });
  EXPECT_FALSE(run->Finished());
  EXPECT_TRUE(messages.entries.empty());

  run->Terminate();
  waiting = true;
  run->WaitFor();
  waiting = false;

  EXPECT_TRUE(endInsideWait);
  EXPECT_TRUE(receiver.EndedOnce());
  EXPECT_TRUE(receiver.EndSuccess());
  EXPECT_EQ(run->Summary().EndReason, TEndReason::Stopped);
  EXPECT_EQ(messages.Texts("info"),
            std::vector<std::string>{
                test::EndText(run->Summary().Steps, PrintfAlpha(run->Summary().Temperature))});
  EXPECT_EQ(problem->data.LossValue, receiver.Progress().back().LossValue);
}

TEST(FitRun, DestroyingAWorkingRunStopsItAndWaits) {
  auto problem = test::NoisyLine();
  TRecordingReceiver receiver;
  SeedRandom(3);
  {
    auto run = test::StartRun(*problem, receiver, {0, 0, 0});
    MainThreadQueue().ServeUntil([&] { return !receiver.Progress().empty(); });
  }
  EXPECT_TRUE(receiver.EndedOnce());
  EXPECT_TRUE(receiver.EndSuccess());
}

// Every method, with a seed and a step limit, gives the same run twice; Epsilon -1 takes
// away the methods' own stops, so the limit is what ends each run. Levenberg-Marquardt
// solves this line in a few iterations whatever its settings; its step limit is tested on a
// problem that needs more.
TEST(FitRun, AStepLimitEndsEveryMethodAsAStoppedRunThatRepeatsExactly) {
  for (int method = 0; method < MethodCount; ++method) {
    // The global search counts the steps of chains that run side by side.
    if (method == MethodLevenbergMarquardt || method == MethodGlobalSearch) continue;
    SCOPED_TRACE("method " + std::to_string(method));
    std::vector<TProgress> progress[2];
    double a[2], b[2], loss[2];
    for (int pass = 0; pass < 2; ++pass) {
      test::TMessageRecorder messages;
      auto problem = test::NoisyLine();
      problem->data.Epsilon = -1.0;
      TRecordingReceiver receiver;
      SeedRandom(1234);
      auto run = test::RunToEnd(*problem, receiver, {method, 0, 0}, test::EveryReport(25));
      EXPECT_EQ(run->Summary().EndReason, TEndReason::StepLimit);
      EXPECT_TRUE(run->Summary().Success);
      EXPECT_EQ(run->Summary().Steps, 25);
      EXPECT_EQ(messages.Texts("info").size(), 1u);
      progress[pass] = receiver.Progress();
      a[pass] = problem->Last("a");
      b[pass] = problem->Last("b");
      loss[pass] = problem->data.LossValue;
    }
    ASSERT_EQ(progress[0].size(), progress[1].size());
    for (std::size_t i = 0; i < progress[0].size(); ++i)
      EXPECT_TRUE(SameProgress(progress[0][i], progress[1][i])) << i;
    EXPECT_EQ(a[0], a[1]);
    EXPECT_EQ(b[0], b[1]);
    EXPECT_EQ(loss[0], loss[1]);
  }
}

// Records the run's last values and what had been reported when they came.
class TEndingReceiver : public TRecordingReceiver {
 public:
  explicit TEndingReceiver(const test::TMessageRecorder& messages) : messages_(messages) {}
  void RunEnding(const TProgress& last) override {
    endings.push_back(last);
    infoBoxesBefore = messages_.Texts("info").size();
    endsBefore = EndCount();
  }
  std::vector<TProgress> endings;
  std::size_t infoBoxesBefore = 0;
  int endsBefore = 0;

 private:
  const test::TMessageRecorder& messages_;
};

TEST(FitRun, TheLastValuesComeFirstInTheEndReportOfEveryMethod) {
  for (int method = 0; method < MethodCount; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    test::TMessageRecorder messages;
    auto problem = test::NoisyLine();
    problem->data.Epsilon = -1.0;
    TEndingReceiver receiver(messages);
    SeedRandom(99);
    auto run = test::RunToEnd(*problem, receiver, {method, 0, 0}, test::EveryReport(40));
    ASSERT_EQ(receiver.endings.size(), 1u);
    const TProgress& last = receiver.endings.front();
    // Shown as Step + 1, the step reads the count of the information box.
    EXPECT_EQ(last.Step + 1, run->Summary().Steps);
    EXPECT_EQ(last.LossValue, problem->data.LossValue);
    EXPECT_EQ(last.Variant, receiver.Progress().back().Variant);
    EXPECT_EQ(receiver.infoBoxesBefore, 0u);
    EXPECT_EQ(receiver.endsBefore, 0);
    EXPECT_EQ(messages.Texts("info").size(), 1u);
  }
  // A run that never reported leaves the values alone.
  test::TMessageRecorder messages;
  auto problem = test::NoisyLine();
  TEndingReceiver receiver(messages);
  test::RunToEnd(*problem, receiver, {MethodCount, 0, 0});
  EXPECT_TRUE(receiver.endings.empty());
}

TEST(FitRun, AStepLimitOfZeroWritesTheStartPointBack) {
  auto problem = test::NoisyLine(1.5, 0.5);
  TRecordingReceiver receiver;
  auto run = test::RunToEnd(*problem, receiver, {0, 0, 0}, test::EveryReport(0));
  EXPECT_EQ(run->Summary().EndReason, TEndReason::StepLimit);
  EXPECT_EQ(run->Summary().Steps, 0);
  EXPECT_EQ(problem->Last("a"), 1.5);
  EXPECT_EQ(problem->Last("b"), 0.5);
  EXPECT_DOUBLE_EQ(problem->data.LossValue,
                   test::SumOfSquares(problem->data, [](double x) { return 1.5 * x + 0.5; }));
}

// Whatever the timing, a throttled run hands over a part of the reports an unthrottled
// run of the same problem sends: the first one, the last one, and only real ones between.
// With an interval longer than the run only the first and the last remain.
TEST(FitRun, ThrottledProgressIsASubsequenceThatKeepsTheFirstAndTheLastReport) {
  auto collect = [](int intervalMs) {
    auto problem = test::Decay();
    TRecordingReceiver receiver;
    TRunRequest options;
    options.Limits.ProgressIntervalMs = intervalMs;
    test::RunToEnd(*problem, receiver, {3, 0, 0}, options);
    return receiver.Progress();
  };
  const std::vector<TProgress> all = collect(0);
  ASSERT_GT(all.size(), 5u);
  for (int interval : {40, 1000000}) {
    SCOPED_TRACE(interval);
    const std::vector<TProgress> throttled = collect(interval);
    ASSERT_FALSE(throttled.empty());
    EXPECT_TRUE(SameProgress(throttled.front(), all.front()));
    EXPECT_TRUE(SameProgress(throttled.back(), all.back()));
    if (interval == 1000000) {
      EXPECT_EQ(throttled.size(), 2u);
    }
    std::size_t j = 0;
    for (const TProgress& p : throttled) {
      while (j < all.size() && !SameProgress(all[j], p)) ++j;
      ASSERT_LT(j, all.size()) << "a report the run never recorded";
      ++j;
    }
  }
}

TEST(FitRun, AnExceptionFromTheWindowEndsTheRunWithItsMessageAndOneEndReport) {
  test::TMessageRecorder messages;
  auto problem = test::NoisyLine(1.0, 1.0);
  TRecordingReceiver receiver;
  int reports = 0;
  receiver.onProgress = [&](const TProgress&) {
    if (++reports == 2) throw std::runtime_error("the window failed");
  };
  SeedRandom(9);
  auto run = test::RunToEnd(*problem, receiver, {0, 0, 0});
  EXPECT_EQ(receiver.Errors(), std::vector<std::string>{"the window failed"});
  EXPECT_TRUE(receiver.EndedOnce());
  EXPECT_FALSE(receiver.EndSuccess());
  EXPECT_FALSE(run->Summary().Success);
  EXPECT_TRUE(messages.Texts("info").empty());
  EXPECT_EQ(problem->Last("a"), 1.0);
}

TEST(FitRun, TheSnapshotInsideAReportHoldsThePointOfThatReport) {
  // Annealing reports right after a point is accepted, which was the last one evaluated.
  auto problem = test::NoisyLine();
  TRecordingReceiver receiver;
  std::unique_ptr<TFitRun> run;
  const int ia = problem->model.FindSymbolIndex("a");
  const int ib = problem->model.FindSymbolIndex("b");
  int checked = 0;
  receiver.onProgress = [&](const TProgress& p) {
    const std::vector<double> values = run->SnapshotModelValues();
    ASSERT_EQ(values.size(), 3u);
    const double a = values[static_cast<std::size_t>(ia)];
    const double b = values[static_cast<std::size_t>(ib)];
    EXPECT_DOUBLE_EQ(test::SumOfSquares(problem->data, [&](double x) { return a * x + b; }),
                     p.LossValue);
    ++checked;
  };
  SeedRandom(21);
  run = test::StartRun(*problem, receiver, {0, 0, 3});
  run->WaitFor();
  EXPECT_GT(checked, 3);
}

// Three runs at once, each with its own window: the two that fail see only their own
// message, the third fits while another thread keeps copying its model's values and
// reading its table under the state lock.
TEST(FitRun, RunsAtTheSameTimeKeepTheirOwnMessagesAndShareTheirStateSafely) {
  test::TMessageRecorder messages;
  TProblem noParams({"x"}, {{0, 1}, {1, 3}}, "2*x");
  TProblem noVars({"x"}, {{0, 1}, {1, 3}}, "a+b");
  auto fit = test::NoisyLine();
  TRecordingReceiver first, second, third;
  std::atomic<bool> stop{false};
  std::atomic<int> snapshots{0};
  std::atomic<bool> nonFinite{false};
  // The fit may end before the reader's thread is first scheduled. A report holds its
  // worker until it returns, so holding the first one until the reader has taken a copy
  // puts at least one read inside the run, however the threads are scheduled.
  bool held = false;
  third.onProgress = [&](const TProgress&) {
    if (held) return;
    held = true;
    snapshots.wait(0);
  };
  SeedRandom(99);
  auto runA = test::StartRun(noParams, first, {0, 0, 0});
  auto runB = test::StartRun(noVars, second, {2, 0, 0});
  auto runC = test::StartRun(*fit, third, {1, 0, 3});

  std::thread reader([&] {
    while (!stop.load()) {
      const std::vector<double> values = runC->SnapshotModelValues();
      double total = 0.0;
      for (double v : values) total += v;
      runC->WithStateLocked([&] {
        total += fit->data.LossValue + fit->data.Sigma;
        for (const TLastParam& p : fit->data.LastParams) total += p.Value;
      });
      if (!std::isfinite(total)) nonFinite = true;
      snapshots.fetch_add(1);
      snapshots.notify_all();
    }
  });
  runA->WaitFor();
  runB->WaitFor();
  runC->WaitFor();
  stop = true;
  reader.join();

  EXPECT_EQ(first.Errors(), std::vector<std::string>{"Function Model has no Parameters"});
  EXPECT_EQ(second.Errors(), std::vector<std::string>{"Function Model has no Variables"});
  EXPECT_TRUE(third.Errors().empty());
  EXPECT_TRUE(first.EndedOnce() && second.EndedOnce() && third.EndedOnce());
  EXPECT_TRUE(third.EndSuccess());
  EXPECT_EQ(messages.Texts("info").size(), 1u);
  EXPECT_TRUE(held);
  EXPECT_GT(snapshots.load(), 0);
  EXPECT_FALSE(nonFinite.load());
}

}  // namespace
}  // namespace sa

// What a run's summary says of its end: the end-of-run box of each method, the reason and
// the words of a stop, a time limit and a step limit, the one-line report, and the figures
// of a point evaluated without a run.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "engine/RunHarness.h"
#include "engine/context/RunStatistics.h"
#include "engine/methods/Random.h"
#include "engine/run/EvaluatePoint.h"

namespace sa {
namespace {

using test::TRecordingReceiver;

std::string PrintfAlpha(double alpha) {
  char text[64];
  std::snprintf(text, sizeof text, "%.lg", alpha);
  return text;
}

// The annealing methods keep the box they always had; the others name the figure they
// report instead of an Alpha they never lower.
TEST(RunSummary, TheEndOfRunBoxShowsTheFigureEachMethodReports) {
  struct TCase {
    int method;
    const char* figure;
  };
  const TCase cases[] = {
      {MethodStandardAnnealing, "Alpha"},   {MethodAdaptiveAnnealing, "Alpha"},
      {MethodGradient, "Iterations"},       {MethodHookeJeeves, "Iterations"},
      {MethodFletcherReeves, "Iterations"}, {MethodLevenbergMarquardt, "Iterations"},
      {MethodGlobalSearch, "Chains done"},  {MethodNelderMead, "Iterations"},
  };
  static_assert(std::size(cases) == MethodCount);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.method);
    test::TMessageRecorder messages;
    auto problem = test::NoisyLine(1.0, 0.5);
    TRecordingReceiver receiver;
    SeedRandom(3);
    auto run = test::RunToEnd(*problem, receiver, {c.method, LossSquares, ScheduleGeometric},
                              test::EveryReport(2000));
    const TRunSummary& s = run->Summary();
    ASSERT_TRUE(s.Success);
    std::string value;
    if (IsAnnealingMethod(c.method)) {
      value = PrintfAlpha(s.Temperature);
      EXPECT_EQ(s.Iterations, 0);
    } else if (UsesStarts(c.method)) {
      value = std::to_string(s.ChainsDone);
      EXPECT_EQ(s.ChainsDone, SettingRow(TSettingId::Starts).Default);
    } else {
      value = std::to_string(s.Iterations);
      EXPECT_EQ(s.Iterations, s.Steps);
    }
    EXPECT_EQ(messages.Texts("info"),
              std::vector<std::string>{test::EndText(s.Steps, c.figure, value)});
  }
}

// An annealing run on a schedule that cools for far longer than the limits allow, so only a
// limit or a stop ends it; the step limit is a bound in case the others fail.
std::unique_ptr<TFitRun> SlowAnnealing(test::TProblem& problem, TRecordingReceiver& receiver,
                                       TRunLimits limits) {
  TRunRequest request = test::EveryReport(20'000'000);
  request.Limits.MaxSeconds = limits.MaxSeconds;
  request.Limits.ProgressIntervalMs = 40;
  return test::StartRun(problem, receiver, {MethodStandardAnnealing, LossSquares, ScheduleCauchy},
                        request);
}

TEST(RunSummary, ATimeLimitEndsTheRunAsTheTimeLimitWithItsBestPoint) {
  test::TMessageRecorder messages;
  auto problem = test::NoisyLine();
  TRecordingReceiver receiver;
  TRunLimits limits;
  limits.MaxSeconds = 0.05;
  auto run = SlowAnnealing(*problem, receiver, limits);
  run->WaitFor();
  const TRunSummary& s = run->Summary();
  EXPECT_TRUE(s.Success);
  EXPECT_EQ(s.EndReason, TEndReason::TimeLimit);
  EXPECT_EQ(s.EndMessage, "the time limit was reached");
  EXPECT_STREQ(EndReasonRow(s.EndReason).Name, "stopped");
  EXPECT_LT(s.Steps, 20'000'000);
  EXPECT_GE(s.Seconds, 0.05);
}

TEST(RunSummary, AStopKeepsTheFirstCauseItWasGiven) {
  struct TCase {
    std::vector<std::string> causes;  // none: Terminate without one
    const char* message;
  };
  const TCase cases[] = {
      {{}, "stopped"},
      {{"stopped by SIGINT"}, "stopped by SIGINT"},
      {{"stopped by SIGTERM", "stopped by SIGINT"}, "stopped by SIGTERM"},
  };
  for (const TCase& c : cases) {
    test::TMessageRecorder messages;
    auto problem = test::NoisyLine();
    TRecordingReceiver receiver;
    std::unique_ptr<TFitRun> run;
    receiver.onProgress = [&](const TProgress&) {
      if (c.causes.empty()) run->Terminate();
      for (const std::string& cause : c.causes) run->Terminate(cause);
    };
    run = SlowAnnealing(*problem, receiver, {});
    run->WaitFor();
    const TRunSummary& s = run->Summary();
    EXPECT_TRUE(s.Success) << c.message;
    EXPECT_EQ(s.EndReason, TEndReason::Stopped) << c.message;
    EXPECT_EQ(s.EndMessage, c.message);
  }
}

TEST(RunSummary, TheBriefReportTellsTheEndTheCountsAndTheLossInOneLine) {
  test::TMessageRecorder messages;
  TRecordingReceiver receiver;
  test::TProblem exact({"x"}, {{0, 1}, {1, 3}, {2, 5}}, "a*x+b", {{"a", 2}, {"b", 1}});
  auto run = test::RunToEnd(exact, receiver, {MethodHookeJeeves, LossSquares, 0});
  const TRunSummary& s = run->Summary();
  const std::string head = "method 3: criterion (the method's own stop criterion), 12 steps, " +
                           std::to_string(s.Evaluations) + " evaluations, loss 0, ";
  EXPECT_EQ(s.BriefReport().substr(0, head.size()), head);
  EXPECT_EQ(s.BriefReport().find('\n'), std::string::npos);
  EXPECT_EQ(s.BriefReport().substr(s.BriefReport().size() - 2), " s");

  TRecordingReceiver failedReceiver;
  test::TProblem constant({"x"}, {{0, 1}, {1, 2}}, "2*x");
  auto failed = test::RunToEnd(constant, failedReceiver, {MethodHookeJeeves, LossSquares, 0});
  EXPECT_EQ(failed->Summary().BriefReport().rfind("method 3: failed, 0 steps", 0), 0u);
}

// The point a run wrote back has the figures the run reports, and the statistics the run
// formed there; a model the run refuses has none.
TEST(RunSummary, EvaluatingThePointARunWroteBackGivesTheRunsFigures) {
  for (const int loss : {LossSquares, LossAbsolute, LossLikelihood}) {
    SCOPED_TRACE(loss);
    test::TMessageRecorder messages;
    auto problem = test::NoisyLine(1.0, 0.5);
    TRecordingReceiver receiver;
    auto run = test::RunToEnd(*problem, receiver, {MethodLevenbergMarquardt, loss, 0});
    const TRunSummary& s = run->Summary();
    ASSERT_TRUE(s.Success);
    const std::optional<TPointEvaluation> point = EvaluatePoint(
        problem->data, problem->model, problem->loss, loss, TPointDetail::WithStatistics);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->Loss, problem->data.LossValue);
    EXPECT_EQ(point->StdErr, s.StdErr);
    EXPECT_EQ(point->RSquared, s.RSquared);
    ASSERT_TRUE(point->Statistics && s.Statistics);
    EXPECT_EQ(point->Statistics->Covariance, s.Statistics->Covariance);
    EXPECT_FALSE(EvaluatePoint(problem->data, problem->model, problem->loss, loss)->Statistics);
  }
  test::TMessageRecorder messages;
  test::TProblem constant({"x"}, {{0, 1}, {1, 2}}, "2*x");
  EXPECT_FALSE(EvaluatePoint(constant.data, constant.model, constant.loss, LossSquares));
  EXPECT_FALSE(EvaluatePoint(constant.data, constant.model, constant.loss, LossCount));
  EXPECT_TRUE(messages.entries.empty()) << "the refusals are a run's to report";
}

}  // namespace
}  // namespace sa

// A robust loss's run with the default scale first fits the rows by least squares: that fit
// reports each iteration as the method's own progress would be shown, and Stop ends it and
// the run there, before the method has changed anything of the table.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "ReferenceLines.h"
#include "RunHarness.h"
#include "engine/settings/RunSettings.h"

namespace sa {
namespace {

using test::TProblem;
using test::TRecordingReceiver;

constexpr double kStartA = 1.5, kStartB = 0.5;

std::unique_ptr<TProblem> WeightedLineWithOutliers() {
  auto problem = std::make_unique<TProblem>(std::vector<std::string>{"x"}, test::LineWithOutliers(),
                                            "a*x+b",
                                            std::vector<TLastParam>{{"a", kStartA}, {"b", kStartB}});
  problem->data.Scale = 0.0;  // formed from the least-squares fit
  return problem;
}

// The sums over the rows {x, y, w} at the line (a, b): sum w d^2 and sum d^2.
struct TLineSums {
  double weighted = 0.0;
  double squares = 0.0;
};
TLineSums SumsAt(const std::vector<std::vector<double>>& rows, double a, double b) {
  TLineSums s;
  for (const auto& r : rows) {
    const double d = r[1] - (a * r[0] + b);
    s.weighted += r[2] * d * d;
    s.squares += d * d;
  }
  return s;
}

TEST(RobustRunProgress, TheDefaultScalesFitReportsEachIterationAsTheMethodShowsItsOwn) {
  struct Case {
    const char* name;
    int method;
    TProgressVariant variant;  // of the method's third figure, as its caption names it
  };
  const Case cases[] = {{"Levenberg-Marquardt", MethodLevenbergMarquardt, TProgressVariant::TrustRegion},
                        {"gradient", MethodGradient, TProgressVariant::LineSearch}};
  const auto rows = test::LineWithOutliers();
  const TLineSums start = SumsAt(rows, kStartA, kStartB);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto problem = WeightedLineWithOutliers();
    test::TMessageRecorder messages;
    TRecordingReceiver receiver;
    auto run = test::RunToEnd(*problem, receiver, {c.method, LossHuber, 0});
    ASSERT_TRUE(receiver.EndSuccess()) << ::testing::PrintToString(receiver.Errors());
    const std::vector<TProgress> progress = receiver.Progress();
    ASSERT_GT(progress.size(), 3u);
    // The least-squares fit's start: its loss sum W d^2, the statistics of sum d^2.
    EXPECT_EQ(progress[0].Step, 0);
    EXPECT_NEAR(progress[0].LossValue, start.weighted, 1e-12 * start.weighted);
    EXPECT_NEAR(progress[0].StdErr, std::sqrt(start.squares / rows.size()), 1e-12);
    // Its iterations, each lowering that loss, until the method starts again from step 0.
    std::size_t k = 1;
    for (; k < progress.size() && progress[k].Step > 0; ++k) {
      EXPECT_EQ(progress[k].Step, static_cast<int>(k));
      EXPECT_LE(progress[k].LossValue, progress[k - 1].LossValue);
    }
    ASSERT_GT(k, 2u) << "the least-squares fit reported its iterations";
    ASSERT_LT(k, progress.size());
    for (const TProgress& p : progress) EXPECT_EQ(p.Variant, c.variant);
    if (c.method == MethodLevenbergMarquardt) {
      // Its own start: the robust loss of the start values, its trust region shown.
      const double c2 = run->Summary().RobustScale * run->Summary().RobustScale;
      double robust = 0.0;
      for (const auto& r : rows) {
        const double d = r[1] - (kStartA * r[0] + kStartB);
        const double z = r[2] * d * d / c2;
        robust += c2 * (z <= 1.0 ? z : 2.0 * std::sqrt(z) - 1.0);
      }
      EXPECT_NEAR(progress[k].LossValue, robust, 1e-12 * robust);
      EXPECT_GT(progress[1].Shown(), 0.0);
    }
  }
}

TEST(RobustRunProgress, StopDuringTheDefaultScalesFitEndsTheRunWithNothingChanged) {
  auto problem = WeightedLineWithOutliers();
  problem->data.LossValue = 123.0;  // of an earlier run
  test::TMessageRecorder messages;
  TRecordingReceiver receiver;
  std::unique_ptr<TFitRun> run;
  receiver.onProgress = [&](const TProgress& p) {
    if (p.Step == 1) run->Terminate();
  };
  run = test::StartRun(*problem, receiver, {MethodLevenbergMarquardt, LossHuber, 0});
  run->WaitFor();
  EXPECT_TRUE(receiver.EndedOnce());
  EXPECT_FALSE(receiver.EndSuccess());
  EXPECT_EQ(run->Summary().EndReason, TEndReason::Stopped);
  EXPECT_TRUE(receiver.Errors().empty()) << ::testing::PrintToString(receiver.Errors());
  EXPECT_TRUE(messages.Texts().empty()) << ::testing::PrintToString(messages.Texts());
  // The fit stopped after the iteration that reported; the method never began.
  EXPECT_EQ(receiver.Progress().size(), 2u);
  EXPECT_EQ(run->Summary().Steps, 0);
  EXPECT_EQ(problem->Last("a"), kStartA);
  EXPECT_EQ(problem->Last("b"), kStartB);
  EXPECT_EQ(problem->data.LossValue, 123.0);
}

}  // namespace
}  // namespace sa

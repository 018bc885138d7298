// The simplex search as a whole run: every loss to its own optimum, the evaluation limit and
// the step limit, its refusals, and Stop with the best point written back.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "ReferenceLines.h"
#include "RunHarness.h"

namespace sa {
namespace {

using test::TProblem;
using test::TRecordingReceiver;

// Runs the simplex method end to end and checks its outcome from outside. Each test builds a
// problem, sets its limits and tolerances in problem.data, runs it with a recording receiver, and
// then compares three views that must agree: the events the receiver got, the run's summary, and
// the parameters and LossValue left in the problem. Reference optima come from separate line
// solvers, so the search is not measured against itself.
constexpr int kSimplex = MethodNelderMead;

TEST(NelderMead, EveryLossReachesItsOwnOptimum) {
  const auto rows = test::LineWithOutliers();
  // The reference lines and problem.data.Scale both take this value; with different scales the two
  // sides would minimise different losses.
  constexpr double kScale = 0.5;  // of the robust losses
  struct Case {
    int loss;
    const char* lossFormula;
    test::TLine expected;
    // Relative to the size of each expected coefficient: 1e-7 allows an error of 2e-7 on a value
    // of 2. The absolute losses get the looser 1e-5.
    double tolerance;
  };
  const Case cases[] = {
      {LossSquares, "Obs_Pred", test::WeightedLeastSquares(rows, false), 1e-7},
      {LossAbsolute, "Obs_Pred", test::LeastAbsoluteDeviations(rows, false), 1e-5},
      {LossWeightedSquares, "Obs_Pred", test::WeightedLeastSquares(rows, true), 1e-7},
      {LossWeightedAbsolute, "Obs_Pred", test::LeastAbsoluteDeviations(rows, true), 1e-5},
      {LossLikelihood, "Obs_Pred", test::WeightedLeastSquares(rows, false), 1e-7},
      // With the default Etta of 10 the distance it squares is negative at every point and
      // least in size where the sum of squares is least.
      {LossNormalisation, "Obs_Pred", test::WeightedLeastSquares(rows, false), 1e-7},
      {LossUserDefined, "Obs_Pred^2*Weight", test::WeightedLeastSquares(rows, true), 1e-7},
      {LossHuber, "Obs_Pred", test::RobustLine(rows, test::HuberRhoPrime, kScale), 1e-7},
      {LossSoftL1, "Obs_Pred", test::RobustLine(rows, test::SoftL1RhoPrime, kScale), 1e-7},
      {LossCauchy, "Obs_Pred", test::RobustLine(rows, test::CauchyRhoPrime, kScale), 1e-7},
      {LossArctan, "Obs_Pred", test::RobustLine(rows, test::ArctanRhoPrime, kScale), 1e-7},
  };
  // A new loss stops compilation until it gets a row. Only the count is compared, so each row has
  // to name a different loss.
  static_assert(std::size(cases) == LossCount, "a case per loss");
  for (const Case& c : cases) {
    SCOPED_TRACE(LossCaptions[static_cast<std::size_t>(c.loss)]);
    test::TMessageRecorder messages;
    TProblem problem({"x"}, rows, "a*x+b", {{"a", 0.0}, {"b", 0.0}}, c.lossFormula);
    // A failed ASSERT leaves the whole test, so the losses after this one are not tried.
    ASSERT_TRUE(problem.compiled);
    // No tolerance on the loss: the search ends where its simplex can shrink no further.
    problem.data.Epsilon = 0.0;
    problem.data.MaxIterations = 3000;
    problem.data.Scale = kScale;
    TRecordingReceiver receiver;
    auto run = test::RunToEnd(problem, receiver, {kSimplex, c.loss, 0});
    EXPECT_TRUE(receiver.Errors().empty());
    EXPECT_TRUE(receiver.EndedOnce());
    ASSERT_TRUE(receiver.EndSuccess());
    // Shows that the search stopped by itself and was not cut off by the 3000 evaluations allowed.
    EXPECT_EQ(run->Summary().EndReason, TEndReason::Criterion);
    EXPECT_NEAR(problem.Last("a"), c.expected.a, c.tolerance * std::fabs(c.expected.a));
    EXPECT_NEAR(problem.Last("b"), c.expected.b, c.tolerance * std::fabs(c.expected.b));
    // Each report is a new best point, so the losses fall, down to the one written back.
    const std::vector<TProgress> progress = receiver.Progress();
    ASSERT_GE(progress.size(), 2u);
    for (std::size_t i = 1; i < progress.size(); ++i)
      EXPECT_LE(progress[i].LossValue, progress[i - 1].LossValue);
    // Compared exactly: the last report and the written-back loss must be the same double.
    EXPECT_EQ(progress.back().LossValue, problem.data.LossValue);
    EXPECT_TRUE(run->Summary().Statistics.has_value());
  }
}

TEST(NelderMead, ItsLimitsEndTheRunAndItsSettingsAreCheckedFirst) {
  struct Case {
    const char* what;
    double epsilon;
    double maxIterations;
    // Zero is a real limit, not "unlimited": that row expects StepLimit after 0 steps. An empty
    // value sets none.
    std::optional<std::int64_t> stepLimit;
    std::optional<TEndReason> reason;  // none: refused with the message
    int steps;
    const char* message;
  };
  const Case cases[] = {
      {"the evaluation limit", 1e-12, 10, std::nullopt, TEndReason::IterationLimit, 10, ""},
      {"the step limit", 1e-12, 1000, 7, TEndReason::StepLimit, 7, ""},
      {"no step at all", 1e-12, 1000, 0, TEndReason::StepLimit, 0, ""},
      {"Epsilon too large", 0.002, 1000, std::nullopt, std::nullopt, 0, "Epsilon must be <=1E-3"},
      {"no evaluation allowed", 1e-4, 0, std::nullopt, std::nullopt, 0,
       "MaxIterations must be a whole number from 1 to 2147483646"},
      {"a part of an evaluation", 1e-4, 2.5, std::nullopt, std::nullopt, 0,
       "MaxIterations must be a whole number from 1 to 2147483646"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TMessageRecorder messages;
    auto problem = test::Decay();
    problem->data.Epsilon = c.epsilon;
    problem->data.MaxIterations = c.maxIterations;
    // A marker no fit produced: a refused run must leave it, and the start value of b1, untouched.
    problem->data.LossValue = 42.0;
    TRecordingReceiver receiver;
    auto run = test::RunToEnd(*problem, receiver, {kSimplex, LossSquares, 0},
                              test::EveryReport(c.stepLimit));
    EXPECT_TRUE(receiver.EndedOnce());
    if (c.reason) {
      EXPECT_TRUE(receiver.EndSuccess());
      EXPECT_EQ(run->Summary().EndReason, *c.reason);
      // Steps count evaluations here, so MaxIterations of 10 ends at step 10 with 12 evaluations
      // in all, and a limit of 0 still makes 2.
      EXPECT_EQ(run->Summary().Steps, c.steps);
      // The start, the search's evaluations and the written-back point's.
      EXPECT_EQ(run->Summary().Evaluations, c.steps + 2);
    } else {
      EXPECT_FALSE(receiver.EndSuccess());
      EXPECT_EQ(receiver.Errors(), std::vector<std::string>{c.message});
      EXPECT_EQ(problem->data.LossValue, 42.0);
      EXPECT_EQ(problem->Last("b1"), 1.0);
    }
  }
}

TEST(NelderMead, StopEndsAtOnceWithTheBestPointWrittenBack) {
  test::TMessageRecorder messages;
  auto problem = test::Decay();
  problem->data.Epsilon = 0.0;
  TRecordingReceiver receiver;
  // Declared before the callback, which captures it by reference while it is still null. It must
  // be assigned before the fourth report dereferences it.
  std::unique_ptr<TFitRun> run;
  int reports = 0;
  receiver.onProgress = [&](const TProgress&) {
    // Equality, not >=, so reports arriving after the fourth do not call Terminate again.
    if (++reports == 4) run->Terminate();
  };
  run = test::StartRun(*problem, receiver, {kSimplex, LossSquares, 0});
  run->WaitFor();
  EXPECT_EQ(run->Summary().EndReason, TEndReason::Stopped);
  EXPECT_TRUE(receiver.EndSuccess());
  EXPECT_LT(run->Summary().Steps, 1000);
  const double b1 = problem->Last("b1");
  const double b2 = problem->Last("b2");
  // Recomputes the loss from the written-back b1 and b2, proving that the parameters and LossValue
  // belong to the same point.
  EXPECT_DOUBLE_EQ(problem->data.LossValue, test::SumOfSquares(problem->data, [&](double x) {
                     return b1 * std::exp(-b2 * x);
                   }));
  for (const TProgress& p : receiver.Progress()) EXPECT_GE(p.LossValue, problem->data.LossValue);
}

}  // namespace
}  // namespace sa

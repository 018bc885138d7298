// Standard and adaptive annealing run end to end in a worker: convergence, the counts of
// the temperature criterion, the annealed Sigma, the step factor, points that cannot be
// evaluated at the start and during the run.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "engine/methods/Random.h"
#include "engine/RunHarness.h"

namespace sa {
namespace {

using test::TProblem;
using test::TRecordingReceiver;

constexpr int kCauchy = 0;
constexpr int kGeometric = 3;
constexpr int kPower = 5;

TEST(Annealing, BothMethodsConvergeToTheLeastSquaresLine) {
  for (int method : {0, 1}) {
    SCOPED_TRACE("method " + std::to_string(method));
    auto problem = test::NoisyLine();
    // Power annealing with Beta 0.05 cools to 1e-307 in about 13800 steps; C 0.05 lets
    // the parameters' own temperatures of method 1 fall at the same pace.
    problem->annealStart.Beta = 0.05;
    problem->annealStart.C = 0.05;
    TRecordingReceiver receiver;
    SeedRandom(2024);
    auto run = test::RunToEnd(*problem, receiver, {method, 0, kPower});
    EXPECT_TRUE(receiver.EndSuccess());
    EXPECT_EQ(run->Summary().EndReason, TEndReason::Criterion);
    const auto [slope, intercept] = test::LeastSquaresLine(problem->data);
    EXPECT_NEAR(problem->Last("a"), slope, 0.02);
    EXPECT_NEAR(problem->Last("b"), intercept, 0.05);
    const double a = problem->Last("a");
    const double b = problem->Last("b");
    EXPECT_DOUBLE_EQ(problem->data.LossValue,
                     test::SumOfSquares(problem->data, [&](double x) { return a * x + b; }));
  }
}

// 100 * 0.5^1027 is about 6.95e-308, the first temperature at or below 1e-307.
TEST(Annealing, GeometricCoolingFrom100WithBetaOneHalfEndsAfterExactly1027Steps) {
  for (int method : {0, 1}) {
    SCOPED_TRACE("method " + std::to_string(method));
    test::TMessageRecorder messages;
    auto problem = test::NoisyLine();
    TRecordingReceiver receiver;
    SeedRandom(1);
    auto run = test::RunToEnd(*problem, receiver, {method, 0, kGeometric});
    EXPECT_EQ(run->Summary().Steps, 1027);
    EXPECT_EQ(run->Summary().EndReason, TEndReason::Criterion);
    EXPECT_DOUBLE_EQ(run->Summary().Temperature, 100.0 * std::pow(0.5, 1027));
    EXPECT_EQ(messages.Texts("info"), std::vector<std::string>{test::EndText(1027, "7e-308")});

    const std::vector<TProgress> progress = receiver.Progress();
    ASSERT_GE(progress.size(), 2u);
    // The first report follows the start point: step 0 (the label shows 1) at Alpha.
    EXPECT_EQ(progress[0].Variant, TProgressVariant::Annealing);
    EXPECT_EQ(progress[0].Step, 0);
    EXPECT_EQ(progress[0].Shown(), 100.0);
    EXPECT_DOUBLE_EQ(progress[0].LossValue,
                     test::SumOfSquares(problem->data, [](double) { return 0.0; }));
    // After the start, one report per accepted trial: at most one per step.
    for (std::size_t i = 2; i < progress.size(); ++i) {
      EXPECT_GT(progress[i].Step, progress[i - 1].Step);
    }
    EXPECT_EQ(problem->data.LossValue, progress.back().LossValue);
  }
}

TEST(Annealing, AStartPointThatFitsExactlyDoesNotEndTheRun) {
  TProblem problem({"x"}, {{0, 1}, {1, 3}, {2, 5}}, "a*x+b", {{"a", 2}, {"b", 1}});
  TRecordingReceiver receiver;
  SeedRandom(17);
  auto run = test::RunToEnd(problem, receiver, {0, 0, kGeometric});
  ASSERT_FALSE(receiver.Progress().empty());
  EXPECT_EQ(receiver.Progress()[0].RSquared, 1.0);
  EXPECT_EQ(run->Summary().Steps, 1027);
  EXPECT_EQ(run->Summary().EndReason, TEndReason::Criterion);
}

// Losses 4 and 5 anneal Sigma with the parameters; the others never touch it.
TEST(Annealing, SigmaIsAnnealedOnlyWithTheLikelihoodLosses) {
  struct Case {
    int loss;
    bool annealsSigma;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{4, true}, Case{5, true}}) {
    SCOPED_TRACE("loss " + std::to_string(c.loss));
    auto problem = test::NoisyLine();
    problem->data.Sigma = 0.7;
    TRecordingReceiver receiver;
    std::vector<double> sigmas;
    std::unique_ptr<TFitRun> run;
    receiver.onProgress = [&](const TProgress&) {
      run->WithStateLocked([&] { sigmas.push_back(problem->data.Sigma); });
    };
    SeedRandom(31);
    run = test::StartRun(*problem, receiver, {0, c.loss, kGeometric});
    run->WaitFor();
    EXPECT_TRUE(receiver.EndSuccess());
    ASSERT_GT(sigmas.size(), 2u);
    bool changed = false;
    for (double s : sigmas) {
      EXPECT_GT(s, 0.0);
      changed = changed || s != 0.7;
    }
    EXPECT_EQ(changed, c.annealsSigma);
    if (!c.annealsSigma) {
      EXPECT_EQ(problem->data.Sigma, 0.7);
    }
  }
}

TEST(Annealing, TheAdaptiveMethodSizesTheInitialTemperaturesToTheParameters) {
  auto problem = test::NoisyLine();
  ASSERT_EQ(problem->data.nTi, 0);
  TRecordingReceiver receiver;
  SeedRandom(8);
  test::RunToEnd(*problem, receiver, {1, 0, kGeometric});
  EXPECT_EQ(problem->data.nTi, 2);
  EXPECT_EQ(problem->data.Ti, (std::vector<double>{1.0, 1.0}));
}

// Each accepted point is one step from the one before, so the step factor in force bounds
// the move: R 0.1 with one parameter gives moves below 0.1 at factor 1 and below 5 once
// the window has moved its trackbar to 50.
TEST(Annealing, AStepFactorChangedDuringTheRunScalesTheFollowingSteps) {
  TProblem problem({"x"}, {{1, 2.1}, {2, 3.9}, {3, 6.1}}, "a*x", {{"a", 0}});
  const int ia = problem.model.FindSymbolIndex("a");
  TRecordingReceiver receiver;
  std::unique_ptr<TFitRun> run;
  std::vector<double> accepted;
  int changedAt = -1;
  receiver.onProgress = [&](const TProgress&) {
    accepted.push_back(run->SnapshotModelValues()[static_cast<std::size_t>(ia)]);
    if (accepted.size() == 20) {
      run->SetStepFactor(50);
      changedAt = 20;
    }
  };
  SeedRandom(77);
  run = test::StartRun(problem, receiver, {0, 0, kCauchy}, test::EveryReport(3000));
  run->WaitFor();
  EXPECT_EQ(run->StepFactor(), 50);
  ASSERT_GT(accepted.size(), 40u);
  double largestAfter = 0.0;
  for (std::size_t i = 1; i < accepted.size(); ++i) {
    const double move = std::fabs(accepted[i] - accepted[i - 1]);
    if (static_cast<int>(i) < changedAt) {
      EXPECT_LT(move, 0.1 + 1e-12) << i;
    } else {
      EXPECT_LT(move, 5.0 + 1e-9) << i;
      largestAfter = std::max(largestAfter, move);
    }
  }
  EXPECT_GT(largestAfter, 0.1);
}

TEST(Annealing, AStartPointThatCannotBeEvaluatedEndsTheRunAndChangesNothing) {
  struct Case {
    const char* name;
    const char* formula;
    double a;
  };
  const Case cases[] = {
      {"domain error", "ln(a*x)+b", -300},
      {"invalid operation fault", "a*x+b*0/(x-2)", 1},
      {"overflow fault", "b*exp(a*x)", 300},
      {"loss beyond the double range", "b*exp(a*x)", 200},
  };
  for (const Case& c : cases) {
    for (int method : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + ", method " + std::to_string(method));
      test::TMessageRecorder messages;
      TProblem problem({"x"}, {{1, 1}, {2, 2}, {3, 3}}, c.formula, {{"a", c.a}, {"b", 2}});
      problem.data.LossValue = 5.0;
      TRecordingReceiver receiver;
      SeedRandom(4);
      auto run = test::RunToEnd(problem, receiver, {method, 0, kGeometric});
      EXPECT_EQ(receiver.Errors(),
                std::vector<std::string>{"You must change the starting parameters"});
      EXPECT_TRUE(receiver.Progress().empty());
      EXPECT_TRUE(receiver.EndedOnce());
      EXPECT_FALSE(receiver.EndSuccess());
      EXPECT_TRUE(messages.entries.empty());
      EXPECT_EQ(problem.Last("a"), c.a);
      EXPECT_EQ(problem.data.LossValue, 5.0);
    }
  }
}

// Steps of 350 in a: most trials overflow exp (a fault) or square beyond the double range
// (a loss that is not finite). They are only counted, so the temperature, halved at each
// evaluated trial, needs more than 1027 steps to fall below 1e-307.
TEST(Annealing, TrialsThatFaultAreOnlyCountedAndTheRunGoesOn) {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i <= 4; ++i) rows.push_back({double(i), 2.0 * std::exp(0.5 * i)});
  TProblem problem({"x"}, rows, "b*exp(a*x)", {{"a", 0.3}, {"b", 1.0}});
  problem.annealStart.R = 500.0;
  const double startLoss =
      test::SumOfSquares(problem.data, [](double x) { return 1.0 * std::exp(0.3 * x); });
  TRecordingReceiver receiver;
  SeedRandom(12);
  auto run = test::RunToEnd(problem, receiver, {0, 0, kGeometric});
  EXPECT_TRUE(receiver.Errors().empty());
  EXPECT_TRUE(receiver.EndedOnce());
  EXPECT_TRUE(receiver.EndSuccess());
  EXPECT_EQ(run->Summary().EndReason, TEndReason::Criterion);
  EXPECT_GT(run->Summary().Steps, 1027);
  EXPECT_TRUE(std::isfinite(problem.data.LossValue));
  EXPECT_LE(problem.data.LossValue, startLoss);
}

}  // namespace
}  // namespace sa

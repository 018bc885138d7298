// Method 5, Levenberg-Marquardt: the optimum of each loss it takes against one computed
// another way, what it refuses before the run, and the run's contract (reports, stop,
// limits, write-back).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "ReferenceLines.h"
#include "RunHarness.h"

namespace sa {
namespace {

using test::TProblem;
using test::TRecordingReceiver;
using test::LeastAbsoluteDeviations;
using test::LineWithOutliers;
using test::TLine;
using test::WeightedLeastSquares;

constexpr int kLm = MethodLevenbergMarquardt;

TEST(LevenbergMarquardt, EachAcceptedLossReachesItsOptimum) {
  const auto rows = LineWithOutliers();
  struct Case {
    int loss;
    TLine expected;
    double tolerance;
  };
  const Case cases[] = {
      {LossSquares, WeightedLeastSquares(rows, false), 1e-10},
      {LossAbsolute, LeastAbsoluteDeviations(rows, false), 1e-7},
      {LossWeightedSquares, WeightedLeastSquares(rows, true), 1e-10},
      {LossWeightedAbsolute, LeastAbsoluteDeviations(rows, true), 1e-7},
      {LossLikelihood, WeightedLeastSquares(rows, false), 1e-10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("loss " + std::to_string(c.loss));
    test::TMessageRecorder messages;
    TProblem problem({"x"}, rows, "a*x+b", {{"a", 0.0}, {"b", 0.0}});
    TRecordingReceiver receiver;
    auto run = test::RunToEnd(problem, receiver, {kLm, c.loss, 0});
    EXPECT_TRUE(receiver.Errors().empty());
    EXPECT_TRUE(receiver.EndedOnce());
    EXPECT_TRUE(receiver.EndSuccess());
    EXPECT_EQ(run->Summary().EndReason, TEndReason::Criterion);
    EXPECT_NEAR(problem.Last("a"), c.expected.a, c.tolerance * std::fabs(c.expected.a));
    EXPECT_NEAR(problem.Last("b"), c.expected.b, c.tolerance * std::fabs(c.expected.b));
    // The loss written back is the run's own loss function at the point written back.
    const double a = problem.Last("a");
    const double b = problem.Last("b");
    double ssq = 0, sad = 0, wssq = 0, wsad = 0, sumW = 0;
    for (const auto& r : rows) sumW += r[2];
    for (const auto& r : rows) {
      const double d = r[1] - (a * r[0] + b);
      ssq += d * d;
      sad += std::fabs(d);
      wssq += r[2] / sumW * d * d;
      wsad += r[2] / sumW * std::fabs(d);
    }
    const double n = double(rows.size());
    const double sigma = std::sqrt(ssq / n);
    const double expectedLoss[] = {ssq, sad, wssq, wsad,
                                   n * std::log(sigma * 2.5066282746310007) + n / 2.0};
    EXPECT_NEAR(problem.data.LossValue, expectedLoss[c.loss], 1e-12 * expectedLoss[c.loss]);
    // With the likelihood, Sigma goes to its maximum-likelihood value; otherwise it stays.
    EXPECT_NEAR(problem.data.Sigma, c.loss == LossLikelihood ? sigma : 1.0, 1e-14);
    EXPECT_NEAR(run->Summary().StdErr, sigma, 1e-12);
  }
}

TParamLimit Limit(const std::string& name, std::optional<double> lower, std::optional<double> upper,
                  bool fixed = false) {
  TParamLimit limit;
  limit.Name = name;
  limit.Lower = lower;
  limit.Upper = upper;
  limit.Fixed = fixed;
  return limit;
}

// The noisy line's least-squares slope is 1.975 with intercept 1.05. With the slope held
// to a side of that, the optimum lies on the bound, where the intercept has its own
// closed form; a fixed parameter keeps its start value.
TEST(LevenbergMarquardt, BoundsAndFixedParametersHoldTheOptimum) {
  struct Case {
    const char* name;
    std::vector<TParamLimit> limits;
    double startA;
    double a;
    double b;
  };
  const Case cases[] = {
      // mean(y) - 1.5 * mean(x) = 5 - 3.
      {"upper bound", {Limit("a", std::nullopt, 1.5)}, 1.0, 1.5, 2.0},
      {"lower bound, b fixed",
       {Limit("a", 2.5, std::nullopt), Limit("b", {}, {}, true)},
       3.0,
       2.5,
       0.5},
      {"fixed slope", {Limit("a", {}, {}, true)}, 2.0, 2.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TMessageRecorder messages;
    auto problem = test::NoisyLine(c.startA, 0.5);
    problem->data.ParamLimits = c.limits;
    TRecordingReceiver receiver;
    test::RunToEnd(*problem, receiver, {kLm, LossSquares, 0});
    EXPECT_TRUE(receiver.Errors().empty());
    EXPECT_TRUE(receiver.EndSuccess());
    // The cost's relative change ends the run where the parameters are right to about
    // the square root of the double's precision.
    EXPECT_NEAR(problem->Last("a"), c.a, 1e-8);
    EXPECT_NEAR(problem->Last("b"), c.b, 1e-8);
    for (const TProgress& p : receiver.Progress()) EXPECT_GE(p.LossValue, 0.0);
  }
}

TEST(LevenbergMarquardt, LossesWithoutAResidualFormAreRefusedBeforeTheRun) {
  const std::string message =
      "The Levenberg-Marquardt method takes only these loss functions:\n"
      "Minimize the sum of squared deviations\nMinimize the sum of absolute deviations\n"
      "Minimize the sum of weighted squared deviations\n"
      "Minimize the sum of weighted absolute deviations\nMaximize the likelihood function\n"
      "Minimize the Huber loss of the scaled residuals\n"
      "Minimize the soft L1 loss of the scaled residuals\n"
      "Minimize the Cauchy loss of the scaled residuals\n"
      "Minimize the arctan loss of the scaled residuals";
  struct Case {
    int loss;
    double weight;
    double maxIterations;
    std::string message;
  };
  const Case cases[] = {
      {LossNormalisation, 1.0, 1000, message},
      {LossUserDefined, 1.0, 1000, message},
      {LossSquares, 1.0, 0, "MaxIterations must be a whole number from 1 to 2147483646"},
      // The weighted residual is sqrt(W / SumW) * d.
      {LossWeightedSquares, -1.0, 1000,
       "The Levenberg-Marquardt method needs weights that are not negative"},
      // A robust loss's residual is sqrt(W) * d, whatever the method.
      {LossCauchy, -1.0, 1000, "The robust losses need weights that are not negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("loss " + std::to_string(c.loss));
    test::TMessageRecorder messages;
    TProblem problem({"x"}, {{0, 1, 1}, {1, 3, c.weight}, {2, 5, 1}}, "a*x+b",
                     {{"a", 0.5}, {"b", 0.0}});
    problem.data.LossValue = 42.0;
    problem.data.MaxIterations = c.maxIterations;
    TRecordingReceiver receiver;
    auto run = test::RunToEnd(problem, receiver, {kLm, c.loss, 0});
    EXPECT_EQ(receiver.Errors(), std::vector<std::string>{c.message});
    EXPECT_TRUE(receiver.EndedOnce());
    EXPECT_FALSE(receiver.EndSuccess());
    EXPECT_TRUE(messages.Texts("info").empty());
    EXPECT_EQ(run->Summary().Evaluations, 0);
    EXPECT_EQ(problem.data.LossValue, 42.0);
    EXPECT_EQ(problem.Last("a"), 0.5);
  }
}

TEST(LevenbergMarquardt, AStartPointThatCannotBeEvaluatedEndsTheRun) {
  for (int loss : {LossSquares, LossAbsolute}) {
    SCOPED_TRACE("loss " + std::to_string(loss));
    TProblem problem({"x"}, {{1, 1}, {2, 2}, {3, 3}}, "ln(a*x)", {{"a", -1.0}});
    problem.data.LossValue = 42.0;
    TRecordingReceiver receiver;
    test::RunToEnd(problem, receiver, {kLm, loss, 0});
    EXPECT_EQ(receiver.Errors(),
              std::vector<std::string>{"You must change the starting parameters"});
    EXPECT_TRUE(receiver.EndedOnce());
    EXPECT_FALSE(receiver.EndSuccess());
    EXPECT_EQ(problem.Last("a"), -1.0);
    EXPECT_EQ(problem.data.LossValue, 42.0);
  }
}

// y = 2x at x = 1..4 fitted by sqrt(a)*x from a = 100: the first full step of the
// linearised model, a = 100 - (10 - 2) / 0.05, lies where sqrt cannot be evaluated. The
// solver rejects it, shrinks its region and still reaches a = 4.
TEST(LevenbergMarquardt, ATrialPointThatCannotBeEvaluatedIsOnlyRejected) {
  TProblem problem({"x"}, {{1, 2}, {2, 4}, {3, 6}, {4, 8}}, "sqrt(a)*x", {{"a", 100.0}});
  TRecordingReceiver receiver;
  auto run = test::RunToEnd(problem, receiver, {kLm, LossSquares, 0});
  EXPECT_TRUE(receiver.Errors().empty());
  EXPECT_TRUE(receiver.EndSuccess());
  EXPECT_NEAR(problem.Last("a"), 4.0, 1e-10);
}

// b1*(x^2+x*b2)/(x^2+x*b3+b4) on 11 rows from its far start takes dozens of iterations.
std::unique_ptr<TProblem> Slow() {
  const double x[] = {4, 2, 1, 0.5, 0.25, 0.167, 0.125, 0.1, 0.0833, 0.0714, 0.0625};
  const double y[] = {0.1957, 0.1947, 0.1735, 0.16,   0.0844, 0.0627,
                      0.0456, 0.0342, 0.0323, 0.0235, 0.0246};
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 11; ++i) rows.push_back({x[i], y[i]});
  return std::make_unique<TProblem>(
      std::vector<std::string>{"x"}, rows, "b1*(x^2+x*b2)/(x^2+x*b3+b4)",
      std::vector<TLastParam>{{"b1", 25}, {"b2", 39}, {"b3", 41.5}, {"b4", 39}});
}

double SlowLoss(const TProblem& p) {
  const double b1 = p.Last("b1"), b2 = p.Last("b2"), b3 = p.Last("b3"), b4 = p.Last("b4");
  return test::SumOfSquares(
      p.data, [&](double x) { return b1 * (x * x + x * b2) / (x * x + x * b3 + b4); });
}

TEST(LevenbergMarquardt, EveryIterationReportsItsStepAndTheTrustRegion) {
  test::TMessageRecorder messages;
  auto problem = Slow();
  TRecordingReceiver receiver;
  auto run = test::RunToEnd(*problem, receiver, {kLm, LossSquares, 0});
  const std::vector<TProgress> progress = receiver.Progress();
  ASSERT_GT(progress.size(), 10u);
  // One report at the start, one per iteration, one after the write-back.
  EXPECT_EQ(progress.size(), static_cast<std::size_t>(run->Summary().Steps) + 2);
  for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
    EXPECT_EQ(progress[i].Variant, TProgressVariant::TrustRegion);
    EXPECT_EQ(progress[i].Step, static_cast<int>(i));
    EXPECT_GT(progress[i].Shown(), 0.0);
    // Every accepted step lowers the loss.
    if (i > 0) EXPECT_LE(progress[i].LossValue, progress[i - 1].LossValue);
  }
  EXPECT_EQ(progress.back().LossValue, problem->data.LossValue);
  EXPECT_EQ(run->Summary().TrustRegionRadius, progress.back().Shown());
  EXPECT_DOUBLE_EQ(problem->data.LossValue, SlowLoss(*problem));
  EXPECT_NEAR(problem->Last("b1"), 1.9280693458e-01, 1e-8);
  const int steps = run->Summary().Steps;
  EXPECT_EQ(messages.Texts("info"),
            std::vector<std::string>{test::EndText(steps, "Iterations", std::to_string(steps))});
  // Each iteration evaluates one trial point; the start, the write-back and the few
  // rejected trials come on top.
  EXPECT_GE(run->Summary().Evaluations, run->Summary().Steps + 2);
  EXPECT_LE(run->Summary().Evaluations, 2 * run->Summary().Steps + 4);
}

TEST(LevenbergMarquardt, StopEndsAtOnceWithTheBestPointWrittenBack) {
  auto problem = Slow();
  TRecordingReceiver receiver;
  std::unique_ptr<TFitRun> run;
  receiver.onProgress = [&](const TProgress& p) {
    if (p.Step == 3) run->Terminate();
  };
  run = test::StartRun(*problem, receiver, {kLm, LossSquares, 0});
  run->WaitFor();
  EXPECT_EQ(run->Summary().EndReason, TEndReason::Stopped);
  EXPECT_TRUE(receiver.EndSuccess());
  EXPECT_EQ(run->Summary().Steps, 3);
  EXPECT_DOUBLE_EQ(problem->data.LossValue, SlowLoss(*problem));
  const std::vector<TProgress> progress = receiver.Progress();
  EXPECT_EQ(progress[progress.size() - 2].LossValue, problem->data.LossValue);
}

TEST(LevenbergMarquardt, TheStepLimitAndTheIterationLimitEndTheRunThere) {
  struct Case {
    std::optional<std::int64_t> stepLimit;
    double maxIterations;
    TEndReason reason;
    int steps;
  };
  const Case cases[] = {
      {5, 1000, TEndReason::StepLimit, 5},
      {0, 1000, TEndReason::StepLimit, 0},
      // Four iterations do not converge: the limit, not the method's criterion, ended it.
      {std::nullopt, 4, TEndReason::IterationLimit, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("steps " + std::to_string(c.steps));
    double b1[2];
    for (int pass = 0; pass < 2; ++pass) {
      auto problem = Slow();
      problem->data.MaxIterations = c.maxIterations;
      TRecordingReceiver receiver;
      auto run =
          test::RunToEnd(*problem, receiver, {kLm, LossSquares, 0}, test::EveryReport(c.stepLimit));
      EXPECT_EQ(run->Summary().EndReason, c.reason);
      EXPECT_EQ(run->Summary().Steps, c.steps);
      EXPECT_TRUE(receiver.EndSuccess());
      EXPECT_DOUBLE_EQ(problem->data.LossValue, SlowLoss(*problem));
      b1[pass] = problem->Last("b1");
    }
    EXPECT_EQ(b1[0], b1[1]);
    if (c.steps == 0) EXPECT_EQ(b1[0], 25.0);
  }
}

// The solver's own verdict is the run's end. From a = 1 the model exp(exp(a*x))+b is so
// curved that every iteration lowers its loss (10^128 at the start) by a little only, and
// the iteration limit comes while the loss is still about 10^103: that is no convergence.
// A first step whose trial point overflows is a failed step that shrinks the trust region,
// after which the fit converges. A converged run says which of the solver's tolerances it
// met.
TEST(LevenbergMarquardt, OnlyTheSolversConvergenceIsReportedAsTheMethodsCriterion) {
  struct TCase {
    const char* name;
    std::string formula;
    std::vector<TLastParam> start;
    double xMax;
    TEndReason reason;
    const char* message;  // the start of the end message
  };
  const std::vector<TCase> cases = {
      {"doubly exponential",
       "exp(exp(a*x))+b",
       {{"a", 1.0}, {"b", 0.0}},
       5.0,
       TEndReason::IterationLimit,
       "the iteration limit MaxIterations was reached"},
      {"overflowing first step", "exp(a*x)", {{"a", 0.01}}, 100.0, TEndReason::Criterion, ""},
      {"doubly exponential from near",
       "exp(exp(a*x))+b",
       {{"a", 0.05}, {"b", 0.0}},
       5.0,
       TEndReason::Criterion,
       ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TMessageRecorder messages;
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 20; ++i) {
      const double x = c.xMax * i / 19.0;
      // A curve of the model's kind the start is far from, with no exact fit.
      const double y =
          c.xMax > 10.0 ? std::exp(0.3 * x) * (1.0 + 0.01 * std::sin(x)) : 2.0 + std::log1p(x);
      rows.push_back({x, y});
    }
    TProblem problem({"x"}, rows, c.formula, c.start);
    ASSERT_TRUE(problem.compiled);
    TRecordingReceiver receiver;
    auto run = test::RunToEnd(problem, receiver, {kLm, LossSquares, 0});
    const TRunSummary& s = run->Summary();
    ASSERT_TRUE(s.Success);
    EXPECT_EQ(s.EndReason, c.reason);
    if (c.reason == TEndReason::Criterion) {
      EXPECT_NE(s.EndMessage.find("tolerance reached"), std::string::npos) << s.EndMessage;
      EXPECT_LT(s.Steps, 1000);
      EXPECT_EQ(messages.Texts("info"), std::vector<std::string>{test::EndText(
                                            s.Steps, "Iterations", std::to_string(s.Steps))});
    } else {
      EXPECT_EQ(s.EndMessage.rfind(c.message, 0), 0u) << s.EndMessage;
      EXPECT_EQ(s.Steps, 1000);
      EXPECT_GT(problem.data.LossValue, 1e100);
      // The box says that the limit ended it.
      EXPECT_EQ(messages.Texts("info"),
                std::vector<std::string>{test::EndText(1000, "Iterations", "1000") +
                                         "\nThe iteration limit MaxIterations was reached "
                                         "before convergence"});
    }
    // The overflowing first step did not keep the fit from its optimum near a = 0.3.
    if (c.xMax > 10.0) EXPECT_NEAR(problem.Last("a"), 0.3, 1e-3);
  }
}

}  // namespace
}  // namespace sa

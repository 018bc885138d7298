// The gradient method, Hooke and Jeeves, and Fletcher and Reeves run end to end in a
// worker: convergence, their first steps against an analytic cross-check, the lagging
// loss, the stop rules and points that cannot be evaluated.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "engine/RunHarness.h"

namespace sa {
namespace {

using test::TProblem;
using test::TRecordingReceiver;

constexpr int kGradient = 2;
constexpr int kHookeJeeves = 3;
constexpr int kFletcherReeves = 4;

using TVec = std::array<double, 2>;

// The sum of squares of a*x+b over the table and its exact gradient: the loss is quadratic,
// so the central differences of the run agree with it up to rounding.
struct TLineLoss {
  const TData& data;
  double operator()(const TVec& p) const {
    return test::SumOfSquares(data, [&](double x) { return p[0] * x + p[1]; });
  }
  TVec Gradient(const TVec& p) const {
    TVec g{0.0, 0.0};
    for (const TDataRec& row : data.Rows) {
      const double r = row.Y - (p[0] * row.X[0] + p[1]);
      g[0] += -2.0 * row.X[0] * r;
      g[1] += -2.0 * r;
    }
    return g;
  }
  // The largest step of 100, 50, 25, ... that lowers the loss along d.
  double LineStep(const TVec& p, const TVec& d) const {
    for (double s = 100.0; s > 0.0; s *= 0.5) {
      if ((*this)({p[0] + s * d[0], p[1] + s * d[1]}) < (*this)(p)) return s;
    }
    return 0.0;
  }
};

TEST(LocalMethods, EachMethodFitsTheLineAndTheDecay) {
  struct Case {
    int method;
    double tolerance;
  };
  for (const Case c :
       {Case{kGradient, 2e-3}, Case{kHookeJeeves, 1e-3}, Case{kFletcherReeves, 1e-3}}) {
    SCOPED_TRACE("method " + std::to_string(c.method));
    {
      auto problem = test::NoisyLine();
      TRecordingReceiver receiver;
      auto run = test::RunToEnd(*problem, receiver, {c.method, 0, 0});
      EXPECT_TRUE(receiver.EndSuccess());
      EXPECT_TRUE(receiver.Errors().empty());
      const auto [slope, intercept] = test::LeastSquaresLine(problem->data);
      EXPECT_NEAR(problem->Last("a"), slope, c.tolerance);
      EXPECT_NEAR(problem->Last("b"), intercept, c.tolerance);
    }
    {
      auto problem = test::Decay();
      TRecordingReceiver receiver;
      auto run = test::RunToEnd(*problem, receiver, {c.method, 0, 0});
      EXPECT_TRUE(receiver.EndSuccess());
      EXPECT_NEAR(problem->Last("b1"), 3.0, c.tolerance);
      EXPECT_NEAR(problem->Last("b2"), 0.5, c.tolerance);
    }
  }
}

// One iteration of steepest descent from (0, 0), against the analytic gradient: the point
// written back is the moved one, the loss written back that of the point just left.
TEST(LocalMethods, TheGradientMethodMovesAgainstTheGradientAndItsLossLagsOneStep) {
  auto problem = test::NoisyLine();
  problem->data.Epsilon = -1.0;
  const TLineLoss loss{problem->data};
  const TVec x0{0.0, 0.0};
  const TVec g0 = loss.Gradient(x0);
  const double s0 = loss.LineStep(x0, {-g0[0], -g0[1]});
  const TVec x1{x0[0] - s0 * g0[0], x0[1] - s0 * g0[1]};

  TRecordingReceiver receiver;
  auto run = test::RunToEnd(*problem, receiver, {kGradient, 0, 0}, test::EveryReport(1));
  EXPECT_EQ(run->Summary().EndReason, TEndReason::StepLimit);
  EXPECT_NEAR(problem->Last("a"), x1[0], 1e-6 * std::fabs(x1[0]));
  EXPECT_NEAR(problem->Last("b"), x1[1], 1e-6 * std::fabs(x1[1]));
  EXPECT_DOUBLE_EQ(problem->data.LossValue, loss(x0));

  const std::vector<TProgress> progress = receiver.Progress();
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0].Variant, TProgressVariant::LineSearch);
  EXPECT_EQ(progress[0].Shown(), 0.0);
  EXPECT_EQ(progress[1].Variant, TProgressVariant::LineSearch);
  EXPECT_EQ(progress[1].Shown(), s0);
  EXPECT_DOUBLE_EQ(progress[1].LossValue, loss(x0));
}

// One cycle of two inner steps: the second direction is -g1 + (|g1|^2/|g0|^2) d0.
TEST(LocalMethods, FletcherReevesBendsTheSecondDirectionByTheRatioOfTheGradients) {
  auto problem = test::NoisyLine();
  problem->data.Epsilon = -1.0;
  const TLineLoss loss{problem->data};
  const TVec x0{0.0, 0.0};
  const TVec g0 = loss.Gradient(x0);
  const TVec d0{-g0[0], -g0[1]};
  const double s0 = loss.LineStep(x0, d0);
  const TVec x1{x0[0] + s0 * d0[0], x0[1] + s0 * d0[1]};
  const TVec g1 = loss.Gradient(x1);
  const double beta = (g1[0] * g1[0] + g1[1] * g1[1]) / (g0[0] * g0[0] + g0[1] * g0[1]);
  const TVec d1{-g1[0] + beta * d0[0], -g1[1] + beta * d0[1]};
  const double s1 = loss.LineStep(x1, d1);
  const TVec x2{x1[0] + s1 * d1[0], x1[1] + s1 * d1[1]};
  // Steepest descent from x1 would end elsewhere: the test tells the two apart.
  const double sSteep = loss.LineStep(x1, {-g1[0], -g1[1]});
  ASSERT_GT(std::fabs(x1[0] - sSteep * g1[0] - x2[0]), 1e-3);

  TRecordingReceiver receiver;
  auto run = test::RunToEnd(*problem, receiver, {kFletcherReeves, 0, 0}, test::EveryReport(1));
  EXPECT_EQ(run->Summary().EndReason, TEndReason::StepLimit);
  EXPECT_EQ(run->Summary().Steps, 1);
  EXPECT_NEAR(problem->Last("a"), x2[0], 1e-6 * std::fabs(x2[0]));
  EXPECT_NEAR(problem->Last("b"), x2[1], 1e-6 * std::fabs(x2[1]));
  EXPECT_NEAR(problem->data.LossValue, loss(x1), 1e-9 * loss(x1));

  const std::vector<TProgress> progress = receiver.Progress();
  ASSERT_EQ(progress.size(), 3u);
  for (const TProgress& p : progress) EXPECT_EQ(p.Variant, TProgressVariant::LineSearch);
  EXPECT_EQ(progress[1].Shown(), s0);
  EXPECT_EQ(progress[2].Shown(), s1);
  EXPECT_DOUBLE_EQ(progress[1].LossValue, loss(x0));
}

// With one parameter every cycle is one inner step followed by a restart: the points are
// those of the gradient method, bit for bit.
TEST(LocalMethods, FletcherReevesWithOneParameterStepsLikeTheGradientMethod) {
  auto result = [](int method) {
    TProblem p({"x"}, {{0, 3.0}, {1, 1.8}, {2, 1.1}, {3, 0.67}}, "3*exp(-k*x)", {{"k", 0.2}});
    p.data.Epsilon = -1.0;
    TRecordingReceiver receiver;
    test::RunToEnd(p, receiver, {method, 0, 0}, test::EveryReport(10));
    return std::array<double, 2>{p.Last("k"), p.data.LossValue};
  };
  const auto gradient = result(kGradient);
  const auto fletcher = result(kFletcherReeves);
  EXPECT_EQ(gradient[0], fletcher[0]);
  EXPECT_EQ(gradient[1], fletcher[1]);
  EXPECT_NE(gradient[0], 0.2);
}

TEST(LocalMethods, AGradientThatCannotBeFormedAtTheStartEndsTheRun) {
  for (int method : {kGradient, kFletcherReeves}) {
    SCOPED_TRACE("method " + std::to_string(method));
    test::TMessageRecorder messages;
    TProblem problem({"x"}, {{1, 1}, {2, 2}}, "ln(a*x)", {{"a", 0}});
    problem.data.LossValue = 3.0;
    TRecordingReceiver receiver;
    test::RunToEnd(problem, receiver, {method, 0, 0});
    ASSERT_EQ(receiver.events.size(), 3u);
    EXPECT_EQ(receiver.events[0].kind, test::TRunEvent::Kind::Progress);
    EXPECT_EQ(receiver.events[0].progress.Variant, TProgressVariant::LineSearch);
    EXPECT_EQ(receiver.events[1].message, "You must change the starting parameters");
    EXPECT_TRUE(receiver.EndedOnce());
    EXPECT_FALSE(receiver.EndSuccess());
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_EQ(problem.Last("a"), 0.0);
    EXPECT_EQ(problem.data.LossValue, 3.0);
  }
}

TEST(LocalMethods, TheGradientMethodStopsWhenTheFitIsPerfect) {
  TProblem problem({"x"}, {{0, 1}, {1, 3}, {2, 5}, {3, 7}}, "a*x+b", {{"a", 0}, {"b", 0}});
  problem.data.Epsilon = -1.0;
  TRecordingReceiver receiver;
  auto run = test::RunToEnd(problem, receiver, {kGradient, 0, 0});
  EXPECT_EQ(run->Summary().EndReason, TEndReason::RSquared);
  EXPECT_EQ(receiver.Progress().back().RSquared, 1.0);
  EXPECT_TRUE(receiver.EndSuccess());
}

// H > 0 is the gradient's difference step; 0 or below falls back to 0.0001.
TEST(LocalMethods, TheDifferenceStepIsHWhenPositiveElseOneTenThousandth) {
  auto run = [](double h) {
    auto problem = test::Decay();
    problem->data.H = h;
    problem->data.Epsilon = -1.0;
    TRecordingReceiver receiver;
    test::RunToEnd(*problem, receiver, {kGradient, 0, 0}, test::EveryReport(3));
    return std::array<double, 3>{problem->Last("b1"), problem->Last("b2"), problem->data.LossValue};
  };
  const auto fixed = run(0.0001);
  EXPECT_EQ(run(0.0), fixed);
  EXPECT_EQ(run(-1.0), fixed);
  EXPECT_NE(run(0.01), fixed);
  EXPECT_NE(run(0.00001), fixed);
}

// Delta 0.5, Gamma 0.5, Epsilon 0.0001: from a start that fits exactly no pattern move
// succeeds, so every iteration reduces h, and 0.5 * 0.5^13 < 0.0001 ends the 13th one.
TEST(LocalMethods, HookeJeevesFromAnExactFitEndsWithTheThirteenthReduction) {
  test::TMessageRecorder messages;
  TProblem problem({"x"}, {{0, 1}, {1, 3}, {2, 5}}, "a*x+b", {{"a", 2}, {"b", 1}});
  problem.data.LossValue = 42.0;
  TRecordingReceiver receiver;
  auto run = test::RunToEnd(problem, receiver, {kHookeJeeves, 0, 0});
  EXPECT_EQ(run->Summary().Steps, 12);
  EXPECT_EQ(run->Summary().EndReason, TEndReason::Criterion);
  EXPECT_EQ(messages.Texts("info"),
            std::vector<std::string>{test::EndText(12, "Iterations", "12")});
  EXPECT_EQ(problem.Last("a"), 2.0);
  EXPECT_EQ(problem.Last("b"), 1.0);
  EXPECT_EQ(problem.data.LossValue, 42.0);
  // The first report before exploring shows the line step 0, the one after the write-back
  // the untouched Alpha 100.
  const std::vector<TProgress> progress = receiver.Progress();
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0].Variant, TProgressVariant::LineSearch);
  EXPECT_EQ(progress[0].Step, 0);
  EXPECT_EQ(progress[0].Shown(), 0.0);
  EXPECT_EQ(progress[1].Variant, TProgressVariant::Annealing);
  EXPECT_EQ(progress[1].Step, 12);
  EXPECT_EQ(progress[1].Shown(), 100.0);
}

TEST(LocalMethods, HookeJeevesReportsEachPatternSuccessWithTheLossOfTheBaseLeft) {
  auto problem = test::NoisyLine();
  const TLineLoss loss{problem->data};
  TRecordingReceiver receiver;
  test::RunToEnd(*problem, receiver, {kHookeJeeves, 0, 0});
  const std::vector<TProgress> progress = receiver.Progress();
  ASSERT_GT(progress.size(), 3u);
  // Losses of the bases left fall strictly; the first one is that of the start point.
  EXPECT_EQ(progress[1].Variant, TProgressVariant::Annealing);
  EXPECT_DOUBLE_EQ(progress[1].LossValue, loss({0.0, 0.0}));
  for (std::size_t i = 2; i + 1 < progress.size(); ++i)
    EXPECT_LT(progress[i].LossValue, progress[i - 1].LossValue);
}

TEST(LocalMethods, HookeJeevesWithANegativeDeltaStillFits) {
  auto problem = test::NoisyLine();
  problem->data.Delta = -0.5;
  TRecordingReceiver receiver;
  test::RunToEnd(*problem, receiver, {kHookeJeeves, 0, 0});
  const auto [slope, intercept] = test::LeastSquaresLine(problem->data);
  EXPECT_NEAR(problem->Last("a"), slope, 1e-3);
  EXPECT_NEAR(problem->Last("b"), intercept, 1e-3);
}

// No point within h of the start can be evaluated: no move, so every iteration reduces h,
// and Delta 0.5, Gamma 0.5, Epsilon 0.0001 end the run as from an exact fit, with the start
// point written back.
TEST(LocalMethods, HookeJeevesWithNothingEvaluableShrinksItsStepToTheEnd) {
  TProblem problem({"x"}, {{1, 1}, {2, 2}}, "sqrt(a-10)*x+b", {{"a", 0}, {"b", 0}});
  problem.data.LossValue = 7.0;
  TRecordingReceiver receiver;
  auto run = test::RunToEnd(problem, receiver, {kHookeJeeves, 0, 0}, test::EveryReport(30));
  EXPECT_EQ(run->Summary().EndReason, TEndReason::Criterion);
  EXPECT_EQ(run->Summary().Steps, 12);
  EXPECT_TRUE(receiver.EndSuccess());
  EXPECT_EQ(problem.Last("a"), 0.0);
  EXPECT_EQ(problem.data.LossValue, 7.0);
  EXPECT_EQ(receiver.Progress().size(), 2u);
}

// A pattern move that leaves the model's domain (sqrt and ln of a negative parameter) lands
// where neither the point nor a neighbour can be evaluated: the search goes back and
// shrinks its step, and so ends by its criterion near the minimum, long before the limit.
TEST(LocalMethods, HookeJeevesEndsWhenAPatternMoveLeavesTheModelsDomain) {
  struct Case {
    const char* model;
    std::vector<TLastParam> start;
  };
  const Case cases[] = {
      {"sqrt(a)*x+b", {{"a", 0.01}, {"b", 0}}},
      {"sqrt(a)*x+b+ln(c)", {{"a", 0.01}, {"b", 0}, {"c", 1}}},
  };
  std::vector<std::vector<double>> rows;
  for (int i = 1; i <= 5; ++i) rows.push_back({double(i), 2.0 * i + 1.0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    TProblem problem({"x"}, rows, c.model, c.start);
    TRecordingReceiver receiver;
    auto run =
        test::RunToEnd(problem, receiver, {kHookeJeeves, 0, 0}, test::EveryReport(1000000));
    EXPECT_EQ(run->Summary().EndReason, TEndReason::Criterion);
    EXPECT_LT(run->Summary().Steps, 100000);
    EXPECT_TRUE(receiver.EndSuccess());
    EXPECT_NEAR(problem.Last("a"), 4.0, 1e-2);
  }
}

// Explorations 200 away overflow exp (a fault) or square beyond the double range: those
// neighbours are simply not moved to, and the search still closes in on the answer.
TEST(LocalMethods, HookeJeevesStepsOverPointsWhereTheModelFaults) {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i <= 4; ++i) rows.push_back({double(i), 2.0 * std::exp(0.5 * i)});
  TProblem problem({"x"}, rows, "b*exp(a*x)", {{"a", 0.3}, {"b", 1.0}});
  problem.data.Delta = 200.0;
  problem.data.Epsilon = 1e-7;
  TRecordingReceiver receiver;
  auto run = test::RunToEnd(problem, receiver, {kHookeJeeves, 0, 0});
  EXPECT_TRUE(receiver.Errors().empty());
  EXPECT_TRUE(receiver.EndedOnce());
  EXPECT_TRUE(receiver.EndSuccess());
  EXPECT_NEAR(problem.Last("a"), 0.5, 1e-4);
  EXPECT_NEAR(problem.Last("b"), 2.0, 1e-4);
}

}  // namespace
}  // namespace sa

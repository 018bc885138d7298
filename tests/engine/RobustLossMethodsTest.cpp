// The robust losses with every method: each method minimises the same sum of
// c^2 rho(W d^2 / c^2) through the loss rows (Levenberg-Marquardt through the solver's loss
// functions) and ends at the line an independent reweighted least-squares fit finds, far
// from the least-squares line the two outliers pull.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "ReferenceLines.h"
#include "RunHarness.h"
#include "engine/methods/Random.h"
#include "engine/run/EvaluatePoint.h"
#include "engine/settings/RunSettings.h"

namespace sa {
namespace {

using test::TProblem;
using test::TRecordingReceiver;

constexpr double kScale = 2.0;
constexpr double kStartA = 1.5, kStartB = 0.5;

struct TRobustLoss {
  int index;
  double (*rhoPrime)(double);
};
const TRobustLoss kLosses[] = {{LossHuber, test::HuberRhoPrime},
                               {LossSoftL1, test::SoftL1RhoPrime},
                               {LossCauchy, test::CauchyRhoPrime},
                               {LossArctan, test::ArctanRhoPrime}};

// The robust loss of the rows at the line (a, b), summed row by row.
double RobustLossByHand(const std::vector<std::vector<double>>& rows, int loss, double a,
                        double b) {
  double sum = 0.0;
  for (const auto& r : rows) {
    const double d = r[1] - (a * r[0] + b);
    sum += kScale * kScale * LossRows[static_cast<std::size_t>(loss)].Rho(r[2] * d * d /
                                                                         (kScale * kScale));
  }
  return sum;
}

TEST(RobustLossMethods, EveryMethodReachesTheRobustLineThroughTheLossRows) {
  const auto rows = test::LineWithOutliers();
  const test::TLine squares = test::WeightedLeastSquares(rows, true);
  struct Case {
    const char* name;
    int method;
    int schedule;
    std::optional<std::int64_t> stepLimit;
    double epsilon;
    double tolerance;  // relative, in each parameter
  };
  // The annealing methods end by their schedules (geometric: 1027 steps; the adaptive one
  // cools its steps with the slow Cauchy schedule and a step limit), the local ones by
  // Epsilon, the simplex where it can shrink no further, Levenberg-Marquardt and the global
  // search's polish by the solver's tolerances (the Huber loss has no second derivative at
  // the scale, so the last digits come slowly).
  const Case cases[] = {
      {"standard annealing", MethodStandardAnnealing, ScheduleGeometric, std::nullopt, 1e-4, 0.02},
      {"adaptive annealing", MethodAdaptiveAnnealing, ScheduleCauchy, 4000, 1e-4, 0.05},
      {"gradient", MethodGradient, ScheduleCauchy, std::nullopt, 1e-4, 2e-2},
      {"Hooke and Jeeves", MethodHookeJeeves, ScheduleCauchy, std::nullopt, 1e-4, 1e-3},
      {"Fletcher and Reeves", MethodFletcherReeves, ScheduleCauchy, std::nullopt, 1e-4, 1e-2},
      {"Levenberg-Marquardt", MethodLevenbergMarquardt, ScheduleCauchy, std::nullopt, 1e-4, 1e-7},
      {"global search", MethodGlobalSearch, ScheduleCauchy, std::nullopt, 1e-4, 1e-7},
      {"Nelder-Mead", MethodNelderMead, ScheduleCauchy, std::nullopt, 0.0, 1e-7},
  };
  static_assert(std::size(cases) == MethodCount, "a case per method");
  for (const Case& c : cases) {
    for (const TRobustLoss& loss : kLosses) {
      SCOPED_TRACE(std::string(c.name) + ", " +
                   LossRows[static_cast<std::size_t>(loss.index)].Name);
      const test::TLine expected = test::RobustLine(rows, loss.rhoPrime, kScale);
      // The outliers move the least-squares line far more than any tolerance here.
      ASSERT_GT(std::fabs(expected.a - squares.a), 0.1);
      test::TMessageRecorder messages;
      TProblem problem({"x"}, rows, "a*x+b", {{"a", kStartA}, {"b", kStartB}});
      ASSERT_TRUE(problem.compiled);
      problem.data.Scale = kScale;
      problem.data.Epsilon = c.epsilon;
      problem.data.MaxIterations = 3000;
      TRecordingReceiver receiver;
      SeedRandom(17);
      auto run = test::RunToEnd(problem, receiver, {c.method, loss.index, c.schedule},
                                test::EveryReport(c.stepLimit));
      ASSERT_TRUE(receiver.EndSuccess()) << ::testing::PrintToString(receiver.Errors());
      EXPECT_EQ(run->Summary().RobustScale, kScale);
      const double a = problem.Last("a");
      const double b = problem.Last("b");
      EXPECT_NEAR(a, expected.a, c.tolerance * std::fabs(expected.a));
      EXPECT_NEAR(b, expected.b, c.tolerance * std::fabs(expected.b));
      // The loss at the run's point is the robust loss of the rows.
      const std::optional<TPointEvaluation> point =
          EvaluatePoint(problem.data, problem.model, problem.loss, loss.index);
      ASSERT_TRUE(point);
      const double byHand = RobustLossByHand(rows, loss.index, a, b);
      EXPECT_NEAR(point->Loss, byHand, 1e-12 * byHand);
    }
  }
}

}  // namespace
}  // namespace sa

// The robust losses against an independent computation by SciPy (robust_reference.py, run
// here with the system's python3): Levenberg-Marquardt and the global search reach the
// optimum least_squares finds for the same data, weights, start and scale, and the default
// scale is the same; the other methods minimise the same loss through the loss rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "engine/RunHarness.h"
#include "engine/methods/Random.h"
#include "engine/run/EvaluatePoint.h"
#include "engine/settings/RunSettings.h"
#include "PythonReference.h"
#include "SetsTable.h"

namespace sa::test {
namespace {

// Relative agreement in the parameters the robust fits must reach.
constexpr double Tolerance = 1e-8;

const std::map<std::string, int> kLossIndex = {
    {"huber", LossHuber}, {"soft_l1", LossSoftL1}, {"cauchy", LossCauchy}, {"arctan", LossArctan}};

std::unique_ptr<TProblem> ProblemOf(const TReferenceRecord& record) {
  const std::vector<double> x = record.Numbers("x");
  const std::vector<double> y = record.Numbers("y");
  const std::vector<double> w = record.Numbers("w");
  const std::vector<double> start = record.Numbers("start");
  std::vector<std::vector<double>> rows;
  for (std::size_t i = 0; i < x.size(); ++i) rows.push_back({x[i], y[i], w[i]});
  auto problem = std::make_unique<TProblem>(
      std::vector<std::string>{"x"}, rows, "a*exp(-b*x)+c",
      std::vector<TLastParam>{{"a", start[0]}, {"b", start[1]}, {"c", start[2]}});
  problem->data.Scale = record.Number("scale");
  return problem;
}

TEST(RobustFitReference, EveryRobustLossReachesTheOptimumOfAnIndependentSolver) {
  const std::vector<TReferenceRecord> records =
      ReadReferenceRecords("tests/engine/robust_reference.py");
  ASSERT_EQ(records.size(), 12u);
  double largest = 0.0;
  for (const TReferenceRecord& record : records) {
    for (const int method : {MethodLevenbergMarquardt, MethodGlobalSearch}) {
      SCOPED_TRACE(record.name + ", method " + std::to_string(method));
      auto problem = ProblemOf(record);
      ASSERT_TRUE(problem->compiled);
      TRecordingReceiver receiver;
      TMessageRecorder messages;
      TRunRequest request = EveryReport();
      request.Limits.Threads = 2;
      auto run = RunToEnd(*problem, receiver, {method, kLossIndex.at(record.Text("loss")), 0},
                          request);
      ASSERT_TRUE(run->Summary().Success) << ::testing::PrintToString(receiver.Errors());
      const std::vector<double> expected = record.Numbers("fitted");
      const char* names[] = {"a", "b", "c"};
      for (std::size_t k = 0; k < 3; ++k) {
        const double got = problem->Last(names[k]);
        EXPECT_NEAR(got, expected[k], Tolerance * std::abs(expected[k])) << names[k];
        largest = std::max(largest, std::abs(got - expected[k]) / std::abs(expected[k]));
      }
      const double scale = record.Has("default_scale") ? record.Number("default_scale")
                                                       : record.Number("scale");
      EXPECT_NEAR(run->Summary().RobustScale, scale, Tolerance * scale);
      // The statistics are the least-squares approximation at the fitted point.
      ASSERT_TRUE(run->Summary().Statistics);
      EXPECT_TRUE(run->Summary().Statistics->LeastSquaresApproximation);
    }
  }
  std::printf("largest relative difference from SciPy: %.3g\n", largest);
}

// The Cauchy loss of the record's rows at (a, b, c) with scale s, summed by hand.
double CauchyLossByHand(const TReferenceRecord& record, const TProblem& problem, double s) {
  const std::vector<double> x = record.Numbers("x");
  const std::vector<double> y = record.Numbers("y");
  const std::vector<double> w = record.Numbers("w");
  double sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double d =
        y[i] - (problem.Last("a") * std::exp(-problem.Last("b") * x[i]) + problem.Last("c"));
    sum += s * s * std::log1p(w[i] * d * d / (s * s));
  }
  return sum;
}

TEST(RobustFitReference, TheOtherMethodsMinimiseTheSameLossThroughTheLossRows) {
  const std::vector<TReferenceRecord> records =
      ReadReferenceRecords("tests/engine/robust_reference.py");
  ASSERT_GE(records.size(), 7u);
  const TReferenceRecord& cauchy = records[6];  // weighted, scale 0.3
  ASSERT_EQ(cauchy.name, "decay-weighted cauchy");
  auto start = ProblemOf(cauchy);
  const double atStart = CauchyLossByHand(cauchy, *start, 0.3);
  for (const int method : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE("method " + std::to_string(method));
    auto problem = ProblemOf(cauchy);
    TRecordingReceiver receiver;
    TMessageRecorder messages;
    SeedRandom(5);
    auto run = RunToEnd(*problem, receiver, {method, LossCauchy, 3}, EveryReport(3000));
    ASSERT_TRUE(run->Summary().Success) << ::testing::PrintToString(receiver.Errors());
    // The loss the rows give at the run's point is the Cauchy loss, lower than at the start.
    const double byHand = CauchyLossByHand(cauchy, *problem, 0.3);
    const std::optional<TPointEvaluation> point =
        EvaluatePoint(problem->data, problem->model, problem->loss, LossCauchy);
    ASSERT_TRUE(point);
    EXPECT_NEAR(point->Loss, byHand, 1e-12 * byHand);
    EXPECT_LT(byHand, 0.9 * atStart);
  }
}

TEST(RobustFitReference, ARobustLossWithoutAScaleThatCanBeFormedIsRefused) {
  // Every row on the line: the least-squares residuals are all 0, so is their median.
  auto problem = std::make_unique<TProblem>(
      std::vector<std::string>{"x"},
      std::vector<std::vector<double>>{{0, 1}, {1, 3}, {2, 5}, {3, 7}}, "a*x+b",
      std::vector<TLastParam>{{"a", 1.0}, {"b", 0.0}});
  TRecordingReceiver receiver;
  auto run = RunToEnd(*problem, receiver, {MethodLevenbergMarquardt, LossHuber, 0});
  EXPECT_FALSE(run->Summary().Success);
  EXPECT_EQ(receiver.Errors(),
            std::vector<std::string>{"The scale of the robust loss cannot be formed from a "
                                     "least-squares fit: give Scale a value > 0"});
}

// A global fit of several sets is solved set block by set block, which no robust loss can
// weigh row by row: it is refused with the reason, whatever the method.
TEST(RobustFitReference, AGlobalFitOfSeveralDataSetsIsRefused) {
  for (const int method : {MethodLevenbergMarquardt, MethodHookeJeeves}) {
    SCOPED_TRACE("method " + std::to_string(method));
    TData table = FourDecays();
    table.SetFitMode = TSetFitMode::Global;
    table.SharedParams = {"k"};
    TFormula model;
    TFormula loss;
    ASSERT_TRUE(model.Compile(table.Formula));
    loss.Compile(table.LossFormula);
    TRunRequest request;
    request.Method = method;
    request.Loss = LossCauchy;
    request.Settings.ReadTable(table);
    TSetsRecorder receiver;
    TSetsFit fit(request, receiver, table, model, loss);
    fit.WaitFor();
    EXPECT_FALSE(fit.Summary().Success);
    EXPECT_EQ(receiver.errors,
              std::vector<std::string>{"A global fit of several data sets takes no robust loss"});
    EXPECT_TRUE(table.SetParams.empty());
  }
}

}  // namespace
}  // namespace sa::test

// Monte Carlo intervals: the same on any number of threads and for the same seed, near the
// exact interval of a linear model with normal errors, refits that fail counted apart, and
// the percentile rule.

#include "uncertainty/MonteCarloIntervals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "engine/RunHarness.h"
#include "engine/NistProblems.h"
#include "engine/context/RunStatistics.h"

namespace sa::test {
namespace {

// y = 1 + 0.5 x with an irregular wobble at x = 0..19, fitted by a + b*x at its minimum.
std::unique_ptr<TProblem> Line() {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 20; ++i)
    rows.push_back({double(i), 1.0 + 0.5 * i + 0.3 * std::sin(7.3 * i) * std::cos(2.1 * i + 0.4)});
  auto problem = std::make_unique<TProblem>(std::vector<std::string>{"x"}, rows, "a+b*x",
                                            std::vector<TLastParam>{{"a", 1.0}, {"b", 0.5}});
  const auto [slope, intercept] = LeastSquaresLine(problem->data);
  problem->data.LastParams = {{"a", intercept}, {"b", slope}};
  LastParamsToFormula(problem->data, problem->model);
  return problem;
}

TEST(MonteCarloIntervals, AreBitForBitTheSameOnAnyNumberOfThreadsAndFollowTheSeed) {
  const auto problem = Line();
  for (const TSimulatedErrors errors : {TSimulatedErrors::Gaussian, TSimulatedErrors::Residuals}) {
    TMonteCarloOptions options;
    options.Replicates = 300;
    options.Seed = 42;
    options.Errors = errors;
    options.Threads = 1;
    const TMonteCarloResult one = MonteCarloIntervals(problem->data, problem->model, LossSquares, options);
    options.Threads = 5;
    const TMonteCarloResult five = MonteCarloIntervals(problem->data, problem->model, LossSquares, options);
    options.Seed = 43;
    const TMonteCarloResult other = MonteCarloIntervals(problem->data, problem->model, LossSquares, options);
    ASSERT_TRUE(one.Refusal.empty()) << one.Refusal;
    EXPECT_EQ(one.Failures, 0);
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(one.Parameters[k].Low, five.Parameters[k].Low);
      EXPECT_EQ(one.Parameters[k].High, five.Parameters[k].High);
      EXPECT_NE(one.Parameters[k].Low, other.Parameters[k].Low);
    }
  }
}

TEST(MonteCarloIntervals, OfALinearModelWithNormalErrorsComeCloseToTheExactInterval) {
  // With the errors' s known the exact interval is b +- z SE; the percentiles of 4000 sets
  // are within a few per cent of it, residuals drawn back a little narrower (their spread
  // is the residuals', below s).
  const auto problem = Line();
  const TFitStatistics stats = StatisticsAtModel(problem->data, problem->model, LossSquares);
  TMonteCarloOptions options;
  options.Replicates = 4000;
  for (const TSimulatedErrors errors : {TSimulatedErrors::Gaussian, TSimulatedErrors::Residuals}) {
    options.Errors = errors;
    const TMonteCarloResult r = MonteCarloIntervals(problem->data, problem->model, LossSquares, options);
    ASSERT_TRUE(r.Refusal.empty());
    for (std::size_t k = 0; k < 2; ++k) {
      const double exact = 1.959963984540054 * stats.Parameters[k].StdErr;
      const double half = (r.Parameters[k].High - r.Parameters[k].Low) / 2;
      EXPECT_NEAR(half / exact, 1.0, 0.06) << stats.Parameters[k].Name;
      EXPECT_NEAR((r.Parameters[k].High + r.Parameters[k].Low) / 2, stats.Parameters[k].Value,
                  0.1 * exact);
    }
  }
}

TEST(MonteCarloIntervals, RefuseTooFewSetsAndStopWhenCancelled) {
  const auto problem = Line();
  TMonteCarloOptions options;
  options.Replicates = 1;
  EXPECT_NE(MonteCarloIntervals(problem->data, problem->model, LossSquares, options)
                .Refusal.find("at least 2"),
            std::string::npos);

  const std::atomic<bool> cancel{true};
  options.Replicates = 50;
  options.Cancel = &cancel;
  const TMonteCarloResult r = MonteCarloIntervals(problem->data, problem->model, LossSquares, options);
  EXPECT_TRUE(r.Cancelled);
  EXPECT_FALSE(r.Parameters[0].Simulated);
}

TEST(MonteCarloIntervals, ARefitThatDoesNotConvergeIsCountedAndLeftOut) {
  // NIST's Rat43 at its certified minimum: a few simulated sets send b4 toward 0 and b2
  // below 0, down a valley the solver follows until its evaluations run out.
  const TNistModel* rat43 = nullptr;
  for (const TNistModel& m : NistModels())
    if (std::string(m.Name) == "Rat43") rat43 = &m;
  ASSERT_NE(rat43, nullptr);
  const TNistProblem nist = LoadNistProblem(*rat43);
  std::vector<std::vector<double>> rows;
  for (std::size_t i = 0; i < nist.Y.size(); ++i) {
    rows.push_back(nist.X[i]);
    rows.back().push_back(nist.Y[i]);
  }
  std::vector<TLastParam> certified;
  for (std::size_t k = 0; k < nist.Certified.size(); ++k)
    certified.push_back({"b" + std::to_string(k + 1), nist.Certified[k]});
  TProblem problem(nist.VarNames, rows, nist.Formula, certified);
  ASSERT_TRUE(problem.compiled);
  LastParamsToFormula(problem.data, problem.model);
  TMonteCarloOptions options;
  options.Replicates = 200;
  const TMonteCarloResult r = MonteCarloIntervals(problem.data, problem.model, LossSquares, options);
  ASSERT_TRUE(r.Refusal.empty()) << r.Refusal;
  EXPECT_FALSE(r.Cancelled);
  EXPECT_EQ(r.Replicates, 200);
  EXPECT_GE(r.Failures, 1);
  EXPECT_LT(r.Failures, 20);
  EXPECT_DOUBLE_EQ(r.FailedShare(), r.Failures / 200.0);
  // The percentiles come from the refits that converged, around the minimum.
  for (const TMonteCarloInterval& p : r.Parameters) {
    EXPECT_TRUE(p.Simulated) << p.Name;
    EXPECT_LT(p.Low, p.Value) << p.Name;
    EXPECT_GT(p.High, p.Value) << p.Name;
  }
}

TEST(MonteCarloIntervals, PercentilesInterpolateBetweenOrderStatistics) {
  const std::vector<double> v = {1.0, 2.0, 4.0, 8.0, 16.0};
  struct TCase {
    double q, expected;
  } cases[] = {{0.0, 1.0}, {0.25, 2.0}, {0.3, 2.4}, {0.975, 15.2}, {1.0, 16.0}};
  for (const TCase& c : cases) EXPECT_DOUBLE_EQ(SortedQuantile(v, c.q), c.expected) << c.q;
  EXPECT_TRUE(std::isnan(SortedQuantile({}, 0.5)));
}

}  // namespace
}  // namespace sa::test

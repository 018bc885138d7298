// The least-squares residuals and Jacobian of a big table are formed per chunk of rows on the
// run's pool: each row's residual and derivatives are those of one pass over the whole table,
// the sums are the loss's chunk sums, and a Levenberg-Marquardt run with its statistics ends
// on the same bits whatever the number of threads.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RunHarness.h"
#include "engine/CoreFixture.h"
#include "engine/context/LossFunctions.h"
#include "engine/context/RunStatistics.h"
#include "engine/methods/ResidualCost.h"

namespace sa {
namespace {

using test::Row;

std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
  std::vector<std::uint64_t> bits;
  for (const double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
  return bits;
}

// y = 5 exp(-0.7 x) + 2 with noise at x in [0, 6]; more than eight chunks, the last one short.
std::vector<std::vector<double>> DecayRows(int count) {
  std::mt19937_64 random(0xdeca7);
  std::uniform_real_distribution<double> x(0.0, 6.0);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < count; ++i) {
    const double xi = x(random);
    rows.push_back({xi, 5.0 * std::exp(-0.7 * xi) + 2.0 + noise(random)});
  }
  return rows;
}
constexpr int kRows = 8 * ChunkRows + 333;
constexpr const char* kModel = "a*exp(-b*x)+c";

// The cost of a context evaluated by the given number of threads.
struct TThreadedCost {
  TThreadedCost(const std::vector<TDataRec>& rows, const std::string& model, int threads)
      : f({"x"}, rows, LossSquares) {
    f.run.EvalThreads = threads;
    f.Compile(model);
    ctx = std::make_unique<TRunContext>(f.run, f.data, f.model, f.loss);
    cost = std::make_unique<TResidualCost>(*ctx);
  }
  // Residuals and Jacobian at point, or empty ones where the cost refuses it.
  bool Evaluate(const std::vector<double>& point, std::vector<double>& residuals,
                std::vector<double>& jacobian) {
    residuals.assign(static_cast<std::size_t>(ctx->RowsInUse()), 0.0);
    jacobian.assign(residuals.size() * point.size(), 0.0);
    const double* parameters[] = {point.data()};
    double* jacobians[] = {jacobian.data()};
    return cost->Evaluate(parameters, residuals.data(), jacobians);
  }

  test::TRunFixture f;
  std::unique_ptr<TRunContext> ctx;
  std::unique_ptr<TResidualCost> cost;
};

std::vector<TDataRec> Records(const std::vector<std::vector<double>>& rows) {
  std::vector<TDataRec> records;
  for (const auto& r : rows) records.push_back(Row({r[0]}, r[1]));
  return records;
}

TEST(ChunkedResiduals, EachRowIsThatOfOnePassOverTheTableOnAnyNumberOfThreads) {
  const std::vector<TDataRec> rows = Records(DecayRows(kRows));
  TThreadedCost one(rows, kModel, 1);
  TThreadedCost eight(rows, kModel, 8);
  ASSERT_TRUE(one.ctx->Valid && eight.ctx->Valid);
  ASSERT_EQ(eight.ctx->Prepared.Pool->Threads(), 8);

  // The oracle: one evaluator over all rows, blocks from row 0, as a small table is formed.
  TDerivativeEvaluator whole;
  whole.Bind(one.f.model, one.ctx->Prepared.ModelColumns, one.ctx->Params.Symbols);
  const std::vector<double> point = {4.0, 0.5, 1.0};
  SetParameters(one.f.model, one.ctx->Params, point.data());
  std::vector<double> values(rows.size());
  std::vector<double> derivatives(rows.size() * 3);
  ASSERT_EQ(whole.EvaluateJacobian(kRows, values, derivatives), kRows);
  std::vector<double> expectedResiduals(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) expectedResiduals[i] = rows[i].Y - values[i];
  for (double& d : derivatives) d = -d;

  std::vector<double> residuals, jacobian;
  for (TThreadedCost* cost : {&one, &eight}) {
    ASSERT_TRUE(cost->Evaluate(point, residuals, jacobian));
    EXPECT_EQ(Bits(residuals), Bits(expectedResiduals));
    EXPECT_EQ(Bits(jacobian), Bits(derivatives));
    // The sums are the loss's own: chunk sums in chunk order.
    std::vector<double> x = point;
    TEvalBlock block = cost->ctx->Eval;
    block.Point = x.data();
    ASSERT_TRUE(LossFunctions[LossSquares](*cost->ctx, block));
    ASSERT_NE(cost->cost->SumsAt(point.data()), nullptr);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(cost->cost->SumsAt(point.data())->Ssq),
              std::bit_cast<std::uint64_t>(block.Result));
  }
}

TEST(ChunkedResiduals, APointThatSomeRowOfALaterChunkCannotTakeIsRefusedOnEveryCount) {
  // sqrt(x - d) has no value below x = d and no derivative at it: rows of the seventh chunk
  // decide whether a point can be taken.
  std::vector<TDataRec> rows(static_cast<std::size_t>(kRows), Row({10.0}, 1.0));
  rows[static_cast<std::size_t>(6 * ChunkRows + 5)].X[0] = 2.0;
  struct Case {
    double d;
    bool accepted;
  };
  const Case cases[] = {{1.0, true}, {2.0, false}, {3.0, false}};
  for (const Case& c : cases) {
    for (int threads : {1, 8}) {
      SCOPED_TRACE("d = " + std::to_string(c.d) + ", threads " + std::to_string(threads));
      TThreadedCost cost(rows, "a*sqrt(x-d)", threads);
      ASSERT_TRUE(cost.ctx->Valid);
      std::vector<double> residuals, jacobian;
      EXPECT_EQ(cost.Evaluate({1.0, c.d}, residuals, jacobian), c.accepted);
    }
  }
}

TEST(ChunkedResiduals, StatisticsOfABigTableAreTheSameOnEveryCountOfThreads) {
  // The first row without a derivative is the gap row however the chunks are handed out:
  // sqrt(c*x) has none by c at x = 0.
  test::TProblem rough({"x"}, DecayRows(kRows), "a*exp(-b*x)+sqrt(c*x)",
                       {{"a", 5.0}, {"b", 0.7}, {"c", 0.1}});
  rough.data.Rows[static_cast<std::size_t>(7 * ChunkRows + 9)].X[0] = 0.0;
  rough.data.Rows[static_cast<std::size_t>(3 * ChunkRows + 1)].X[0] = 0.0;
  LastParamsToFormula(rough.data, rough.model);
  for (int threads : {1, 8}) {
    const TFitStatistics s = StatisticsAtModel(rough.data, rough.model, LossSquares, threads);
    EXPECT_EQ(s.Gap, TStatisticsGap::NotDifferentiable) << threads;
    EXPECT_EQ(s.GapRow, 3 * ChunkRows + 1) << threads;
  }
}

// One Levenberg-Marquardt run of the decay on the given number of row threads.
struct TBigRun {
  explicit TBigRun(int threads)
      : problem({"x"}, DecayRows(kRows), kModel, {{"a", 1.0}, {"b", 0.1}, {"c", 0.0}}) {
    TRunRequest request = test::EveryReport();
    request.Limits.RowThreads = threads;
    request.Limits.EndBox = false;
    run = test::RunToEnd(problem, receiver, {MethodLevenbergMarquardt, LossSquares, 0}, request);
  }
  test::TProblem problem;
  test::TRecordingReceiver receiver;
  std::unique_ptr<TFitRun> run;
};

TEST(ChunkedResiduals, LevenbergMarquardtEndsOnTheSameBitsOnOneThreadAndOnEight) {
  TBigRun one(1);
  TBigRun eight(8);
  const TRunSummary& a = one.run->Summary();
  const TRunSummary& b = eight.run->Summary();
  ASSERT_TRUE(a.Success && b.Success);
  EXPECT_EQ(a.EndReason, TEndReason::Criterion);
  EXPECT_NEAR(one.problem.Last("b"), 0.7, 0.01);

  std::vector<double> fitted[2];
  for (int k = 0; k < 2; ++k) {
    const test::TProblem& p = k == 0 ? one.problem : eight.problem;
    for (const char* name : {"a", "b", "c"}) fitted[k].push_back(p.Last(name));
  }
  EXPECT_EQ(Bits(fitted[0]), Bits(fitted[1]));
  EXPECT_EQ(a.Steps, b.Steps);
  EXPECT_EQ(a.Evaluations, b.Evaluations);
  EXPECT_EQ(Bits({a.LossValue, a.StdErr, a.RSquared}), Bits({b.LossValue, b.StdErr, b.RSquared}));

  ASSERT_TRUE(a.Statistics && b.Statistics);
  ASSERT_TRUE(a.Statistics->Available());
  std::vector<double> errors[2];
  for (int k = 0; k < 2; ++k) {
    const TFitStatistics& s = k == 0 ? *a.Statistics : *b.Statistics;
    for (const TParameterStatistics& parameter : s.Parameters) errors[k].push_back(parameter.StdErr);
    errors[k].insert(errors[k].end(), s.Covariance.begin(), s.Covariance.end());
    errors[k].push_back(s.Rss);
  }
  EXPECT_EQ(Bits(errors[0]), Bits(errors[1]));
}

}  // namespace
}  // namespace sa

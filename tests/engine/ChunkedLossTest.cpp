// The loss of a big table is summed per chunk of rows on a pool of threads: whatever the
// number of threads, every loss value, StdErr, R^2, failure and symbol value agrees bit for
// bit; the chunk sums are added in chunk order; below the chunked size the sums stay in row
// order.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/CoreFixture.h"
#include "engine/LossEvaluation.h"
#include "engine/context/LossFunctions.h"
#include "engine/settings/RunSettings.h"
#include "expression/RandomFormulas.h"
#include "oracle/RowByRowLoss.h"

namespace sa {
namespace {

using test::Row;
using test::TEvaluation;
using test::TRunFixture;

// One table, model and loss formula in a context evaluated by the given number of threads.
struct TThreadedContext {
  TThreadedContext(const std::vector<std::string>& varNames, const std::vector<TDataRec>& rows,
                   int lossKind, const std::string& model, const std::string& lossFormula,
                   int threads)
      : f(varNames, rows, lossKind) {
    f.data.Sigma = 1.5;
    f.run.EvalThreads = threads;
    if (!f.model.Compile(model) || !f.loss.Compile(lossFormula)) return;
    ctx = std::make_unique<TRunContext>(f.run, f.data, f.model, f.loss);
  }
  bool Valid() const { return ctx && ctx->Valid; }
  TEvaluation Evaluate(const std::vector<double>& point, TLossFunc loss = nullptr) {
    if (loss == nullptr) loss = LossFunctions[static_cast<std::size_t>(f.run.LossKind)];
    return test::EvaluatePoint(*ctx, f, loss, point);
  }

  TRunFixture f;
  std::unique_ptr<TRunContext> ctx;
};

double Uniform(std::mt19937_64& random, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(random);
}

TEST(ChunkedLoss, OneThreadAndEightAgreeBitForBitOnRandomFormulas) {
  std::mt19937_64 random(0xb16);
  // The robust losses' points come from a stream of their own, so the formulas and points
  // of the other losses stay those this test was written with.
  std::mt19937_64 robustRandom(0x5ca1e);
  static constexpr const char* kModelNames[] = {"a", "b", "Weight", "d", "x"};
  static constexpr const char* kLossNames[] = {"Obs_Pred", "a", "Weight", "x", "Obs_Pred"};
  // Not a whole number of chunks, so the last chunk is a short one.
  const int rowCount = 2 * ChunkedRows + 333;
  int compared = 0;
  int evaluable = 0;
  int failures = 0;
  for (int model = 0; model < 24; ++model) {
    test::TPrinter modelPrinter{random, {}, kModelNames};
    const std::string text =
        modelPrinter.Fewest(*test::RandomTree(random, 1 + static_cast<int>(random() % 5)));
    // Every third table has a few rows of values that make functions fail or take their
    // fixed cases, spread over the chunks.
    const bool special = model % 3 == 0;
    std::vector<TDataRec> rows;
    for (int i = 0; i < rowCount; ++i) {
      double x = Uniform(random, 0.1, 10);
      if (special && random() % 4000 == 0) x = test::kValues[test::Pick(random, test::kValues)];
      rows.push_back(
          Row({x, Uniform(random, -3, 3)}, Uniform(random, -5, 20), Uniform(random, 0.1, 3.0)));
    }
    for (int kind = 0; kind < LossCount; ++kind) {
      std::string lossFormula = "Obs_Pred";
      if (kind == LossUserDefined) {
        test::TPrinter lossPrinter{random, {}, kLossNames};
        lossFormula = "Obs_Pred+" + lossPrinter.Fewest(*test::RandomTree(random, 2));
      }
      TThreadedContext one({"x", "d"}, rows, kind, text, lossFormula, 1);
      TThreadedContext eight({"x", "d"}, rows, kind, text, lossFormula, 8);
      if (!one.Valid() || !eight.Valid()) continue;
      ASSERT_EQ(one.ctx->Prepared.Pool->Threads(), 1);
      ASSERT_EQ(eight.ctx->Prepared.Pool->Threads(), 8);
      SCOPED_TRACE(text + " | " + lossFormula + " | loss " + std::to_string(kind));
      for (int p = 0; p < 3; ++p) {
        std::vector<double> point(static_cast<std::size_t>(one.ctx->n()));
        for (double& v : point) v = Uniform(IsRobustLoss(kind) ? robustRandom : random, -3, 3);
        const TEvaluation expected = one.Evaluate(point);
        ASSERT_EQ(eight.Evaluate(point), expected);
        ++compared;
        expected.evaluable ? ++evaluable : ++failures;
      }
    }
  }
  EXPECT_GT(evaluable, 50);
  EXPECT_GT(failures, 20);
  EXPECT_GT(compared, 90);
}

TEST(ChunkedLoss, ChunkSumsAreAddedInChunkOrder) {
  // Terms of very different size, so that another order of addition would round otherwise.
  std::mt19937_64 random(7);
  const int rowCount = ChunkedRows + ChunkRows / 2;
  std::vector<TDataRec> rows;
  for (int i = 0; i < rowCount; ++i) {
    rows.push_back(Row({Uniform(random, 0, 1)}, std::ldexp(Uniform(random, 0, 1), i % 40)));
  }
  TThreadedContext c({"x"}, rows, LossSquares, "a*x", "Obs_Pred", 6);
  ASSERT_TRUE(c.Valid());
  const TEvaluation e = c.Evaluate({0.5});
  ASSERT_TRUE(e.evaluable);

  double total = 0.0;
  for (int begin = 0; begin < rowCount; begin += ChunkRows) {
    double chunk = 0.0;
    for (int i = begin; i < std::min(begin + ChunkRows, rowCount); ++i) {
      const double d =
          rows[static_cast<std::size_t>(i)].Y - 0.5 * rows[static_cast<std::size_t>(i)].X[0];
      chunk += d * d;
    }
    total += chunk;
  }
  EXPECT_EQ(e.numbers[0], test::Bits({total})[0]);
}

TEST(ChunkedLoss, BelowTheChunkedSizeTheSumsStayInRowOrder) {
  std::mt19937_64 random(11);
  std::vector<TDataRec> rows;
  for (int i = 0; i < ChunkedRows - 1; ++i) {
    rows.push_back(Row({Uniform(random, 0, 1)}, std::ldexp(Uniform(random, 0, 1), i % 40)));
  }
  for (int kind : {LossSquares, LossWeightedAbsolute, LossUserDefined}) {
    TThreadedContext c({"x"}, rows, kind, "a*x", "Obs_Pred^2", 8);
    ASSERT_TRUE(c.Valid());
    EXPECT_EQ(c.ctx->Prepared.Pool, nullptr);
    EXPECT_EQ(c.Evaluate({0.5}), c.Evaluate({0.5}, test::RowByRowLoss)) << "loss " << kind;
  }
}

TEST(ChunkedLoss, TheFirstFailingRowInRowOrderIsReportedWhicheverThreadMeetsItFirst) {
  // sqrt fails at x = -1, fact overflows at x = 200; the later chunk's failure is found too,
  // but the earlier one is the row a row-by-row pass would stop at.
  std::vector<TDataRec> rows(static_cast<std::size_t>(ChunkedRows + 3 * ChunkRows),
                             Row({1.0}, 2.0));
  rows[static_cast<std::size_t>(4 * ChunkRows + 9)].X[0] = -1.0;
  rows[static_cast<std::size_t>(ChunkRows + 17)].X[0] = 200.0;
  rows[static_cast<std::size_t>(ChunkRows + 40)].X[0] = -1.0;
  for (int kind : {LossSquares, LossUserDefined}) {
    TThreadedContext c({"x"}, rows, kind, "a*sqrt(x)*fact(x)", "Obs_Pred", 8);
    ASSERT_TRUE(c.Valid());
    const TEvaluation e = c.Evaluate({1.0});
    EXPECT_EQ(e, c.Evaluate({1.0}, test::RowByRowLoss)) << "loss " << kind;
    EXPECT_EQ(e.failure.Row, ChunkRows + 17);
    EXPECT_EQ(e.failure.Cause.Cause, TRowFailure::TCause::Fault);
  }
}

}  // namespace
}  // namespace sa

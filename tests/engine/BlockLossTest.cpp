// The loss functions over blocks of rows against the same loss functions row by row: for
// random models, loss formulas, points and tables of 1 to 1000 rows, every loss value,
// StdErr and R^2 agrees bit for bit, and so do the points that are not evaluable, the row,
// formula and kind of their failure, and the symbol values both passes leave behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/CoreFixture.h"
#include "engine/LossEvaluation.h"
#include "engine/context/LossFunctions.h"
#include "engine/settings/RunSettings.h"
#include "expression/BlockEvaluate.h"
#include "expression/RandomFormulas.h"
#include "oracle/RowByRowLoss.h"

namespace sa {
namespace {

using test::Row;
using test::TRunFixture;

using test::TEvaluation;

// One table, model and loss formula with two contexts of one loss kind: one over blocks,
// one row by row.
class TBothPaths {
 public:
  TBothPaths(const std::vector<std::string>& varNames, const std::vector<TDataRec>& rows,
             int lossKind, const std::string& model, const std::string& lossFormula, double sigma)
      : block_(varNames, rows, lossKind), row_(varNames, rows, lossKind) {
    for (TRunFixture* f : {&block_, &row_}) {
      f->data.Sigma = sigma;
      compiled_ = compiled_ && f->model.Compile(model) && f->loss.Compile(lossFormula);
    }
    if (!compiled_) return;
    blockCtx_ =
        std::make_unique<TRunContext>(block_.run, block_.data, block_.model, block_.loss);
    rowCtx_ = std::make_unique<TRunContext>(row_.run, row_.data, row_.model, row_.loss);
  }

  bool Valid() const { return compiled_ && blockCtx_->Valid && rowCtx_->Valid; }
  int ParamCount() const { return blockCtx_->n(); }
  bool Prepared() const { return blockCtx_->Prepared.Ready; }

  TEvaluation Block(const std::vector<double>& point) {
    return Run(*blockCtx_, block_, LossFunctions[static_cast<std::size_t>(block_.run.LossKind)],
               point);
  }
  TEvaluation RowByRow(const std::vector<double>& point) {
    return Run(*rowCtx_, row_, test::RowByRowLoss, point);
  }

 private:
  static TEvaluation Run(TRunContext& ctx, TRunFixture& f, TLossFunc loss,
                         const std::vector<double>& point) {
    return test::EvaluatePoint(ctx, f, loss, point);
  }

  TRunFixture block_;
  TRunFixture row_;
  bool compiled_ = true;
  std::unique_ptr<TRunContext> blockCtx_;
  std::unique_ptr<TRunContext> rowCtx_;
};

TEST(BlockLoss, AFailureIsTheFirstInRowOrderAcrossBlocksAndFormulas) {
  using K = TFloatingPointFault::Kind;
  constexpr auto kMath = TRowFailure::TCause::MathError;
  constexpr auto kFault = TRowFailure::TCause::Fault;
  struct TCase {
    const char* name;
    int lossKind;
    const char* model;
    const char* lossFormula;
    // Rows whose x is -1 and 200 (-1: none); every other x is 1.
    int minusOneAt;
    int twoHundredAt;
    TEvalFailure expected;
  };
  // The model sqrt(x)*fact(x) fails with a math error at x = -1 and overflows at x = 200;
  // in the loss formula sqrt(x) fails at x = -1 while the model fact(x) overflows at 200.
  constexpr int B = BlockRows;
  const TCase cases[] = {
      {"fault in a later block step, earlier row",
       0,
       "a*sqrt(x)*fact(x)",
       "Obs_Pred",
       B + 40,
       B + 4,
       {B + 4, false, {kFault, K::Overflow}}},
      {"math error first",
       0,
       "a*sqrt(x)*fact(x)",
       "Obs_Pred",
       B + 4,
       B + 40,
       {B + 4, false, {kMath}}},
      {"first block",
       3,
       "a*sqrt(x)*fact(x)",
       "Obs_Pred",
       20,
       10,
       {10, false, {kFault, K::Overflow}}},
      {"loss formula before the model",
       LossUserDefined,
       "a*fact(x)",
       "sqrt(x)+Obs_Pred",
       B + 14,
       B + 24,
       {B + 14, true, {kMath}}},
      {"model before the loss formula",
       LossUserDefined,
       "a*fact(x)",
       "sqrt(x)+Obs_Pred",
       B + 24,
       B + 14,
       {B + 14, false, {kFault, K::Overflow}}},
      {"loss formula at the end of a block, model at the start of the next",
       LossUserDefined,
       "a*fact(x)",
       "sqrt(x)+Obs_Pred",
       B - 1,
       B,
       {B - 1, true, {kMath}}},
      {"model at the first row of a block",
       LossUserDefined,
       "a*fact(x)",
       "sqrt(x)+Obs_Pred",
       -1,
       2 * B,
       {2 * B, false, {kFault, K::Overflow}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TDataRec> rows;
    for (int i = 0; i < 3 * B + 5; ++i) {
      const double x = i == c.minusOneAt ? -1.0 : (i == c.twoHundredAt ? 200.0 : 1.0);
      rows.push_back(Row({x}, 1.0 + i, 1.0));
    }
    TBothPaths paths({"x"}, rows, c.lossKind, c.model, c.lossFormula, 1.0);
    ASSERT_TRUE(paths.Valid());
    const TEvaluation row = paths.RowByRow({2.0});
    EXPECT_FALSE(row.evaluable);
    EXPECT_EQ(row.failure, c.expected);
    EXPECT_EQ(paths.Block({2.0}), row);
  }
}

// Mostly ordinary numbers, now and then one that makes a function or an operator fail or
// take one of its fixed cases.
double RandomValue(std::mt19937_64& random, double low, double high) {
  if (random() % 25 == 0) return test::kValues[test::Pick(random, test::kValues)];
  return std::uniform_real_distribution<double>(low, high)(random);
}

TEST(BlockLoss, RandomModelsAndTablesGiveEveryLossBitForBit) {
  std::mt19937_64 random(0x1055);
  // The tree's names a, b, c, d, x as the model and the loss formula call them: x and
  // sometimes d are columns, Weight is the row's weight, the rest are parameters.
  static constexpr const char* kModelNames[] = {"a", "b", "Weight", "d", "x"};
  static constexpr const char* kLossNames[] = {"Obs_Pred", "a", "Weight", "x", "Obs_Pred"};
  const int rowCounts[] = {1,    2, 3, BlockRows - 1, BlockRows, BlockRows + 1, 2 * BlockRows + 1,
                           1000, 0};
  constexpr int kModels = 60;
  int models = 0;
  int evaluable = 0;
  int mathErrors = 0;
  int faults = 0;
  int lossFormulaFailures = 0;
  for (int attempt = 0; models < kModels && attempt < 20 * kModels; ++attempt) {
    test::TPrinter modelPrinter{random, {}, kModelNames};
    const std::string model =
        modelPrinter.Fewest(*test::RandomTree(random, 1 + static_cast<int>(random() % 5)));
    int rowCount = rowCounts[test::Pick(random, rowCounts)];
    if (rowCount == 0) rowCount = 1 + static_cast<int>(random() % 1000);
    const std::vector<std::string> varNames =
        random() % 3 == 0 ? std::vector<std::string>{"x", "d"} : std::vector<std::string>{"x"};
    std::vector<TDataRec> rows;
    for (int i = 0; i < rowCount; ++i) {
      const double w = random() % 50 == 0 ? 0.0 : RandomValue(random, 0.1, 3.0);
      rows.push_back(varNames.size() == 2
                         ? Row({RandomValue(random, -2, 10), RandomValue(random, -3, 3)},
                               RandomValue(random, -5, 20), w)
                         : Row({RandomValue(random, -2, 10)}, RandomValue(random, -5, 20), w));
    }
    const double sigma = std::uniform_real_distribution<double>(0.1, 3.0)(random);
    bool any = false;
    // Loss 6 with several loss formulas: most random ones lack Obs_Pred or name a parameter
    // the model does not have.
    for (int run = 0; run < LossCount + 3; ++run) {
      const int kind = std::min<int>(run, LossUserDefined);
      std::string lossFormula = "Obs_Pred";
      if (kind == LossUserDefined) {
        test::TPrinter lossPrinter{random, {}, kLossNames};
        lossFormula =
            lossPrinter.Fewest(*test::RandomTree(random, 1 + static_cast<int>(random() % 4)));
      }
      TBothPaths paths(varNames, rows, kind, model, lossFormula, sigma);
      // Models without a parameter or a column, loss formulas without Obs_Pred or with a
      // name the model lacks, and weights that add up to 0 are refused before any point.
      if (!paths.Valid()) continue;
      any = true;
      SCOPED_TRACE(model + " | " + lossFormula + " | loss " + std::to_string(kind) + " | " +
                   std::to_string(rowCount) + " rows");
      ASSERT_TRUE(paths.Prepared());
      for (int p = 0; p < 3; ++p) {
        std::vector<double> point(static_cast<std::size_t>(paths.ParamCount()));
        for (double& v : point) v = RandomValue(random, -3, 3);
        const TEvaluation row = paths.RowByRow(point);
        ASSERT_EQ(paths.Block(point), row);
        if (row.evaluable) {
          ++evaluable;
        } else if (row.failure.Cause.Cause == TRowFailure::TCause::Fault) {
          ++faults;
        } else if (row.failure.Cause.Cause == TRowFailure::TCause::MathError) {
          ++mathErrors;
        }
        if (!row.evaluable && row.failure.InLossFormula) ++lossFormulaFailures;
      }
    }
    if (any) ++models;
  }
  EXPECT_EQ(models, kModels);
  // Every kind of outcome must have been compared many times over.
  EXPECT_GT(evaluable, 300);
  EXPECT_GT(mathErrors, 100);
  EXPECT_GT(faults, 30);
  EXPECT_GT(lossFormulaFailures, 8);
}

}  // namespace
}  // namespace sa

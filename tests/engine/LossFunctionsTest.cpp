// The seven loss functions on small exact data sets: their values, the statistics they report, the
// user loss formula's view of the row and of the model's parameters, and the points that cannot be
// evaluated.

#include "engine/context/LossFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/CoreFixture.h"
#include "engine/settings/RunSettings.h"

namespace sa {
namespace {

using test::LineRows;
using test::Row;
using test::TRunFixture;

constexpr double kC = 2.5066282746310007;  // sqrt(pi) * sqrt(2)

// Builds the context of one loss kind over the fixture and evaluates it at point.
struct TLossRun {
  TLossRun(TRunFixture& f, std::vector<double> start) : ctx(f.run, f.data, f.model, f.loss) {
    if (ctx.Valid) ctx.Current = std::move(start);
    ctx.Eval.Point = ctx.Current.data();
  }
  bool Evaluate() {
    return LossFunctions[static_cast<std::size_t>(ctx.Run.LossKind)](ctx, ctx.Eval);
  }
  TRunContext ctx;
};

TEST(LossFunctions, ValuesAndStatisticsOnALine) {
  struct Case {
    const char* name;
    int lossKind;
    double a, b;
    std::vector<TDataRec> rows;
    double sigma;
    double value;
    double stdErr;
    double rSquared;
  };
  // Rows (0,1), (1,3), (2,5): SST is 8 about the mean 3.
  const double n = 3.0;
  const std::vector<TDataRec> w224 = LineRows(2.0, 2.0, 4.0);
  const Case cases[] = {
      // The exact fit: every deviation loss is 0.
      {"SSQ exact", 0, 2.0, 1.0, LineRows(), 1.0, 0.0, 0.0, 1.0},
      {"SAD exact", 1, 2.0, 1.0, LineRows(), 1.0, 0.0, 0.0, 1.0},
      {"WSSQ exact", 2, 2.0, 1.0, LineRows(), 1.0, 0.0, 0.0, 1.0},
      {"WSAD exact", 3, 2.0, 1.0, LineRows(), 1.0, 0.0, 0.0, 1.0},
      {"likelihood exact", 4, 2.0, 1.0, LineRows(), 1.0, n * std::log(kC), 0.0, 1.0},
      {"normalization exact", 5, 2.0, 1.0, LineRows(), 1.0, std::pow(std::log(n / kC) - 10.0, 2.0),
       0.0, 1.0},
      // b = 0: every deviation is 1.
      {"SSQ", 0, 2.0, 0.0, LineRows(), 1.0, 3.0, 1.0, 0.625},
      {"SAD", 1, 2.0, 0.0, LineRows(), 1.0, 3.0, 1.0, 0.625},
      {"WSSQ", 2, 2.0, 0.0, LineRows(), 1.0, 1.0, 1.0, 0.625},
      {"WSAD", 3, 2.0, 0.0, LineRows(), 1.0, 1.0, 1.0, 0.625},
      {"likelihood", 4, 2.0, 0.0, LineRows(), 1.0, n * std::log(kC) + 1.5, 1.0, 0.625},
      {"likelihood, sigma 2", 4, 2.0, 0.0, LineRows(), 2.0, n * std::log(2.0 * kC) + 3.0 / 8.0, 1.0,
       0.625},
      {"normalization, sigma 2", 5, 2.0, 0.0, LineRows(), 2.0,
       std::pow(std::log(n / (2.0 * kC)) - 10.0 - 3.0 / 24.0, 2.0), 1.0, 0.625},
      // a = 1, b = 0: deviations 1, 2, 3; weights 2, 2, 4 scale the rows by 1/4, 1/4, 1/2.
      {"SSQ, weights ignored", 0, 1.0, 0.0, w224, 1.0, 14.0, std::sqrt(14.0 / 3.0),
       1.0 - 14.0 / 8.0},
      {"WSSQ, weights 2 2 4", 2, 1.0, 0.0, w224, 1.0, 0.25 + 1.0 + 4.5, std::sqrt(14.0 / 3.0),
       1.0 - 14.0 / 8.0},
      {"WSAD, weights 2 2 4", 3, 1.0, 0.0, w224, 1.0, 0.25 + 0.5 + 1.5, std::sqrt(14.0 / 3.0),
       1.0 - 14.0 / 8.0},
      // Weights adding up to 0 play no part outside losses 2 and 3.
      {"SAD, weights adding to 0", 1, 1.0, 0.0, LineRows(1.0, 1.0, -2.0), 1.0, 6.0,
       std::sqrt(14.0 / 3.0), 1.0 - 14.0 / 8.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRunFixture f({"x"}, c.rows, c.lossKind);
    f.Compile("a*x+b");
    f.data.Sigma = c.sigma;
    TLossRun r(f, {c.a, c.b});
    ASSERT_TRUE(r.ctx.Valid) << (f.errors.empty() ? "" : f.errors[0]);
    ASSERT_TRUE(r.Evaluate());
    EXPECT_DOUBLE_EQ(r.ctx.Eval.Result, c.value);
    EXPECT_DOUBLE_EQ(f.run.StdErr, c.stdErr);
    EXPECT_DOUBLE_EQ(f.run.RSquared, c.rSquared);
    // The point's values stay in the model for the chart's copy.
    EXPECT_EQ(f.Value("a"), c.a);
    EXPECT_EQ(f.Value("b"), c.b);
  }
}

TEST(LossFunctions, SumsRunInRowOrderFromZero) {
  // In row order each 1 is lost against 1e16 (its spacing there is 2); adding the ones first would
  // give 1e16 + 2.
  TRunFixture f({"x"}, {Row({0.0}, 1e16), Row({0.0}, 1.0), Row({0.0}, 1.0)}, 1);
  f.Compile("a*x+b");
  TLossRun r(f, {0.0, 0.0});
  ASSERT_TRUE(r.Evaluate());
  EXPECT_EQ(r.ctx.Eval.Result, 1e16);
}

TEST(LossFunctions, TheWeightOfEachRowReachesTheModel) {
  TRunFixture f({"x"}, {Row({1.0}, 10.0, 2.0), Row({2.0}, 10.0, 5.0)});
  f.Compile("a*x+Weight");
  TLossRun r(f, {1.0});
  ASSERT_TRUE(r.Evaluate());
  EXPECT_EQ(r.ctx.Eval.Result, 49.0 + 9.0);  // deviations 10-3 and 10-7
}

TEST(LossFunctions, ACopiedBlockEvaluatesItsOwnPointAndSigma) {
  TRunFixture f({"x"}, LineRows(), 4);
  f.Compile("a*x+b");
  TLossRun r(f, {2.0, 1.0});
  std::vector<double> trial{2.0, 0.0};
  const double trialSigma = 2.0;
  TEvalBlock block = r.ctx.Eval;
  block.Point = trial.data();
  block.SigmaRef = &trialSigma;
  ASSERT_TRUE(LossFunctions[4](r.ctx, block));
  EXPECT_DOUBLE_EQ(block.Result, 3.0 * std::log(2.0 * kC) + 3.0 / 8.0);
  EXPECT_EQ(r.ctx.Eval.Result, 0.0);
  EXPECT_EQ(r.ctx.Current, (std::vector<double>{2.0, 1.0}));
}

TEST(LossFunctions, ConstantObservationsKeepThePointEvaluable) {
  // SST is 0: R^2 is 1 - 0/0 (NaN) at the exact fit and 1 - 3/0 (minus infinity) off it.
  TRunFixture f({"x"}, {Row({0.0}, 2.0), Row({1.0}, 2.0), Row({2.0}, 2.0)});
  f.Compile("a*x+b");
  TLossRun r(f, {0.0, 2.0});
  ASSERT_TRUE(r.Evaluate());
  EXPECT_EQ(r.ctx.Eval.Result, 0.0);
  EXPECT_TRUE(std::isnan(f.run.RSquared));

  r.ctx.Current = {0.0, 1.0};
  ASSERT_TRUE(r.Evaluate());
  EXPECT_EQ(r.ctx.Eval.Result, 3.0);
  EXPECT_EQ(f.run.RSquared, -std::numeric_limits<double>::infinity());
}

TEST(LossFunctions, OnlyTheLossValueDecidesWhetherAPointIsEvaluable) {
  // At a = 1000 two rows deviate by about the largest double: SSQ and SAD leave the double range,
  // the weighted absolute sum (each row scaled by 1/3) does not.
  struct Case {
    int lossKind;
    bool evaluable;
  };
  const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {4, false}, {5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(LossCaptions[static_cast<std::size_t>(c.lossKind)]);
    TRunFixture f({"x"}, LineRows(), c.lossKind);
    f.Compile("exp(a*x)+b");
    TLossRun r(f, {1000.0, 0.0});
    EXPECT_EQ(r.Evaluate(), c.evaluable);
    if (c.evaluable) {
      EXPECT_TRUE(std::isfinite(r.ctx.Eval.Result));
      EXPECT_EQ(f.run.StdErr, std::numeric_limits<double>::infinity());
    }
  }
}

TEST(UserLoss, MatchesTheBuiltInLossItSpellsOut) {
  struct Case {
    const char* lossFormula;
    int builtIn;
  };
  const Case cases[] = {{"Obs_Pred", 1}, {"Obs_Pred^2", 0}, {"Obs_Pred^2*Weight", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lossFormula);
    for (const std::vector<double>& point :
         {std::vector<double>{1.0, 0.5}, std::vector<double>{2.5, -3.0}}) {
      TRunFixture user({"x"}, LineRows(), LossUserDefined);
      user.Compile("a*x+b", c.lossFormula);
      TLossRun u(user, point);
      ASSERT_TRUE(u.ctx.Valid);
      ASSERT_TRUE(u.Evaluate());

      TRunFixture plain({"x"}, LineRows(), c.builtIn);
      plain.Compile("a*x+b");
      TLossRun p(plain, point);
      ASSERT_TRUE(p.Evaluate());
      EXPECT_DOUBLE_EQ(u.ctx.Eval.Result, p.ctx.Eval.Result);
      EXPECT_DOUBLE_EQ(user.run.StdErr, plain.run.StdErr);
      EXPECT_DOUBLE_EQ(user.run.RSquared, plain.run.RSquared);
    }
  }
}

TEST(UserLoss, SeesTheRowAndTheCurrentParameterValues) {
  struct Case {
    const char* lossFormula;
    double a, b;
    double value;
  };
  // At a = 2, b = 0 every absolute deviation is 1 and SSQ is 3.
  const Case cases[] = {
      // A linked parameter takes the value of the point under test.
      {"Obs_Pred^2+a", 2.0, 0.0, 3.0 + 3.0 * 2.0},
      {"Obs_Pred^2+a", 3.0, 0.0, (1.0 + 0.0 + 1.0) + 3.0 * 3.0},
      {"Obs_Pred^2+a*b", 2.0, 5.0, 3.0 * 16.0 + 3.0 * 10.0},
      // The row's data variable and weight.
      {"Obs_Pred*x", 2.0, 0.0, 0.0 + 1.0 + 2.0},
      {"Obs_Pred*Weight", 2.0, 0.0, 1.0 * 1.0 + 1.0 * 2.0 + 1.0 * 4.0},
      // Obs_Pred is the absolute deviation: the model lies above every row here.
      {"Obs_Pred", 2.0, 3.0, 2.0 + 2.0 + 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lossFormula) + " at a=" + std::to_string(c.a));
    TRunFixture f({"x"}, LineRows(1.0, 2.0, 4.0), LossUserDefined);
    f.Compile("a*x+b", c.lossFormula);
    TLossRun r(f, {c.a, c.b});
    ASSERT_TRUE(r.ctx.Valid);
    ASSERT_TRUE(r.Evaluate());
    EXPECT_DOUBLE_EQ(r.ctx.Eval.Result, c.value);
  }
}

TEST(UserLoss, ALinkedParameterFollowsEveryNewPoint) {
  TRunFixture f({"x"}, LineRows(), LossUserDefined);
  f.Compile("a*x+b", "Obs_Pred^2+a");
  TLossRun r(f, {2.0, 0.0});
  const std::vector<double> points[] = {{2.0, 0.0}, {3.0, 0.0}, {2.0, 1.0}};
  const double values[] = {3.0 + 6.0, 2.0 + 9.0, 0.0 + 6.0};
  for (int i = 0; i < 3; ++i) {
    r.ctx.Current = points[i];
    ASSERT_TRUE(r.Evaluate());
    EXPECT_EQ(r.ctx.Eval.Result, values[i]) << "point " << i;
  }
}

TEST(LossFunctions, APointThatFailsAtOneRowIsNotEvaluable) {
  struct Case {
    const char* name;
    const char* model;
    const char* lossFormula;  // only loss 6 runs the cases that name one
    std::vector<double> failing;
    std::vector<double> good;
    std::vector<TDataRec> rows = LineRows();
  };
  const std::vector<TDataRec> huge = {Row({0.0}, -1e300), Row({1.0}, -1e300), Row({2.0}, -1e300)};
  // At a = 2 the row x = 2 fails and the rows before it evaluate; a = 3 evaluates everywhere.
  const Case cases[] = {
      {"domain error in the model", "ln(a-x)+b", nullptr, {2.0, 0.0}, {3.0, 0.0}},
      {"invalid operation in the model", "(a-x)/(a-x)+b", nullptr, {2.0, 0.0}, {3.0, 0.0}},
      // exp(1000) is the largest double: the deviation itself leaves the double range.
      {"deviation beyond the double range",
       "exp(a*x)+b",
       nullptr,
       {1000.0, 0.0},
       {0.0, -1e300},
       huge},
      {"domain error in the loss formula", "a*x+b", "ln(a-x)+Obs_Pred", {2.0, 0.0}, {3.0, 0.0}},
      {"invalid operation in the loss formula",
       "a*x+b",
       "Obs_Pred*(a-x)/(a-x)",
       {2.0, 0.0},
       {3.0, 0.0}},
  };
  for (const Case& c : cases) {
    for (int kind = 0; kind < LossCount; ++kind) {
      if (c.lossFormula != nullptr && kind != LossUserDefined) continue;
      SCOPED_TRACE(std::string(c.name) + ", loss " + std::to_string(kind));
      TRunFixture f({"x"}, c.rows, kind);
      f.Compile(c.model, c.lossFormula != nullptr ? c.lossFormula : "Obs_Pred");
      TLossRun r(f, c.failing);
      ASSERT_TRUE(r.ctx.Valid);
      r.ctx.Eval.Result = 123.0;
      f.run.StdErr = 4.0;
      f.run.RSquared = 5.0;
      EXPECT_FALSE(r.Evaluate());
      EXPECT_EQ(r.ctx.Eval.Result, 123.0);
      EXPECT_EQ(f.run.StdErr, 4.0);
      EXPECT_EQ(f.run.RSquared, 5.0);

      // Nothing of the failure is left behind on the thread: the next point evaluates.
      r.ctx.Current = c.good;
      EXPECT_TRUE(r.Evaluate());
      EXPECT_NE(r.ctx.Eval.Result, 123.0);
    }
  }
}

}  // namespace
}  // namespace sa

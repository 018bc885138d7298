// The calculation context: how the names of a model are sorted, the checks a run must pass, the
// start point, the links of a user loss formula, and the moves of parameter values between a
// formula and the table's LastParams.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "MessageRecorder.h"
#include "engine/context/RunContext.h"
#include "engine/CoreFixture.h"

namespace sa {
namespace {

using test::LineRows;
using test::Row;
using test::TRunFixture;

// Checks the table builders and the run context on small tables, mostly the three rows of
// LineRows. Each test compiles formulas into a fixture, then either calls the builders directly or
// constructs a TRunContext over the fixture's run, data, model and loss. Construction does the
// checking and also writes back into the fixture (error list, Idle, ParamCount, parameter values
// in the formula), so both sides are inspected afterwards. Whatever the context is to start from,
// such as LastParams, Sigma or the error callback, has to be set before it is built. Symbol
// indexes are turned into names here so that expectations can be written as text.
std::vector<std::string> SymbolNames(const TFormula& formula, const std::vector<int>& symbols) {
  std::vector<std::string> names;
  for (const int s : symbols) names.push_back(formula.SymbolAt(s)->Name);
  return names;
}

// Both lists come out in the order in which names first appear in the model, not in column order:
// a*X2+b*X1 gives X2 (column 1) before X1 (column 0). Matching ignores case, and a repeated name
// keeps its first spelling, so A*TIME+time has the single variable TIME.
TEST(ContextNames, SortsModelNamesIntoVariablesWeightAndParameters) {
  struct Case {
    std::vector<std::string> columns;
    const char* model;
    std::vector<std::string> params;
    std::vector<std::pair<std::string, int>> vars;  // (name, column) in symbol order
    const char* weight;                             // nullptr: no weight symbol
  };
  const Case cases[] = {
      {{"X1", "X2"}, "a*X2+b*X1", {"a", "b"}, {{"X2", 1}, {"X1", 0}}, nullptr},
      {{"X1", "X2"}, "a*X1+b", {"a", "b"}, {{"X1", 0}}, nullptr},
      {{"x"}, "a*x+weight", {"a"}, {{"x", 0}}, "weight"},
      {{"Time"}, "A*TIME+time", {"A"}, {{"TIME", 0}}, nullptr},
      // A column called Weight is a data variable like any other.
      {{"Weight"}, "a*weight", {"a"}, {{"weight", 0}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    std::vector<TDataRec> rows;
    // One row as wide as the column list is enough, because only names and column numbers are
    // compared and no row value is looked at.
    rows.push_back(TDataRec(static_cast<int>(c.columns.size())));
    TRunFixture f(c.columns, std::move(rows));
    f.Compile(c.model);

    const TParamTable params = BuildParamTable(f.data, f.model);
    EXPECT_EQ(SymbolNames(f.model, params.Symbols), c.params);
    EXPECT_EQ(CountParameters(f.data, f.model), static_cast<int>(c.params.size()));

    const TVarTable vars = BuildVarTable(f.data, f.model);
    std::vector<std::pair<std::string, int>> got;
    // The column is compared along with the name, since a right name tied to a wrong column would
    // feed the model another variable's values.
    for (const auto& [symbol, column] : vars.Vars) {
      got.emplace_back(f.model.SymbolAt(symbol)->Name, column);
    }
    EXPECT_EQ(got, c.vars);
    EXPECT_EQ(vars.HasWeight, c.weight != nullptr);
    if (c.weight != nullptr) {
      EXPECT_EQ(f.model.SymbolAt(vars.WeightSymbol)->Name, c.weight);
    }
  }
}

TEST(ContextNames, NamesBeyondTheTablesColumnsAreParameters) {
  // A name list longer than the rows' X would otherwise index past every row.
  TRunFixture f({"x"}, {Row({1.0}, 1.0)});
  // The name is added after the fixture has sized the table from one name, so VarNames has two
  // entries while the row has one X. The name extra then counts as a parameter beside a, giving
  // one variable and two parameters.
  f.data.VarNames.push_back("extra");
  f.Compile("a*x+extra");
  EXPECT_EQ(BuildVarTable(f.data, f.model).Count(), 1);
  EXPECT_EQ(CountParameters(f.data, f.model), 2);
}

TEST(ContextNames, RowValuesReachTheirSymbolsWhateverTheOrderInTheFormula) {
  TRunFixture f({"X1", "X2"}, {Row({3.0, 5.0}, 0.0, 7.0)});
  f.Compile("a*X2+b*X1+Weight");
  const TVarTable vars = BuildVarTable(f.data, f.model);
  SetRowValues(f.model, vars, f.data.Rows[0]);
  EXPECT_EQ(f.Value("X1"), 3.0);
  EXPECT_EQ(f.Value("X2"), 5.0);
  EXPECT_EQ(f.Value("Weight"), 7.0);

  // The point follows the parameters' symbol order, so a = 2 and b = 4. With X2 = 5, X1 = 3 and
  // Weight = 7 the model gives 10 + 12 + 7 = 29; swapping the two columns would give 6 + 20 + 7 =
  // 33, so a mix-up can't go unnoticed.
  const double point[] = {2.0, 4.0};
  SetParameters(f.model, BuildParamTable(f.data, f.model), point);
  double y = 0.0;
  ASSERT_TRUE(f.model.Evaluate(y));
  EXPECT_EQ(y, 2.0 * 5.0 + 4.0 * 3.0 + 7.0);
}

TEST(Context, StartsFromTheDocumentsLastParameters) {
  TRunFixture f({"x"}, LineRows());
  f.Compile("a*x+b");
  // The entries are in another order and case than the model's symbols, and one names nothing in
  // it. The start point must still come out as a, b = 2.5, 1.5, with gone ignored.
  f.data.LastParams = {{"B", 1.5}, {"a", 2.5}, {"gone", 9.0}};
  TRunContext ctx(f.run, f.data, f.model, f.loss);

  ASSERT_TRUE(ctx.Valid);
  EXPECT_TRUE(f.errors.empty());
  EXPECT_EQ(ctx.n(), 2);
  EXPECT_EQ(ctx.Current, (std::vector<double>{2.5, 1.5}));
  EXPECT_EQ(f.Value("a"), 2.5);
  EXPECT_EQ(f.Value("b"), 1.5);
  for (const std::vector<double>& work : ctx.Work) EXPECT_EQ(work.size(), 2u);
  // Addresses are compared here, not values: the evaluation block points into Current and at the
  // document's own Sigma and Etta, so the fixture's data has to outlive the context.
  EXPECT_EQ(ctx.Eval.Point, ctx.Current.data());
  EXPECT_EQ(ctx.Eval.SigmaRef, &f.data.Sigma);
  EXPECT_EQ(ctx.Eval.EttaRef, &f.data.Etta);
  EXPECT_EQ(f.run.ParamCount, 2);
  EXPECT_FALSE(f.run.Idle);
  EXPECT_TRUE(ctx.Links.empty());
}

// Each refused case expects exactly one message, which also fixes the order of the checks: a table
// without rows and a model without parameters reports only the missing parameter. The weight sum
// matters to losses 2 and 3 but not to 0 and 6, and Sigma to losses 4 and 5 but not to 0.
TEST(Context, RefusesRunsItCannotFormALossFor) {
  struct Case {
    const char* name;
    const char* model;
    int lossKind;
    std::vector<TDataRec> rows;
    double sigma;
    std::vector<std::string> messages;  // empty: the context is valid
  };
  // The weights 1, -1 and 0 add to exactly 0, the edge of the rule that the sum must be above 0.
  const std::vector<TDataRec> zeroWeights = LineRows(1.0, -1.0, 0.0);
  const Case cases[] = {
      {"no parameter", "2*x", 0, LineRows(), 1.0, {"Function Model has no Parameters"}},
      {"no variable", "a+b", 0, LineRows(), 1.0, {"Function Model has no Variables"}},
      {"only the weight", "a*weight", 0, LineRows(), 1.0, {"Function Model has no Variables"}},
      {"no rows", "a*x", 0, {}, 1.0, {"The data table has no rows"}},
      {"no rows and no parameter", "2*x", 0, {}, 1.0, {"Function Model has no Parameters"}},
      {"weights adding to 0, loss 2",
       "a*x",
       2,
       zeroWeights,
       1.0,
       {"The sum of the weights must be > 0"}},
      {"weights adding to 0, loss 3",
       "a*x",
       3,
       zeroWeights,
       1.0,
       {"The sum of the weights must be > 0"}},
      {"negative weights, loss 3",
       "a*x",
       3,
       LineRows(-1.0, -1.0, -1.0),
       1.0,
       {"The sum of the weights must be > 0"}},
      {"weights adding to 0, loss 0", "a*x", 0, zeroWeights, 1.0, {}},
      {"weights adding to 0, loss 6", "a*x", 6, zeroWeights, 1.0, {}},
      {"negative sigma, loss 4", "a*x", 4, LineRows(), -0.5, {"Sigma must be >=0"}},
      {"negative sigma, loss 5", "a*x", 5, LineRows(), -0.5, {"Sigma must be >=0"}},
      {"zero sigma, loss 4", "a*x", 4, LineRows(), 0.0, {"Sigma must be > 0"}},
      {"zero sigma, loss 5", "a*x", 5, LineRows(), 0.0, {"Sigma must be > 0"}},
      {"zero sigma, loss 0", "a*x", 0, LineRows(), 0.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRunFixture f({"x"}, c.rows, c.lossKind);
    f.Compile(c.model);
    f.data.Sigma = c.sigma;
    // Recognizable values are put into the document first, so that a write by the constructor
    // would show in the comparisons below.
    f.data.LossValue = 42.0;
    f.data.LastParams = {{"a", 3.0}};
    TRunContext ctx(f.run, f.data, f.model, f.loss);

    EXPECT_EQ(f.errors, c.messages);
    EXPECT_EQ(ctx.Valid, c.messages.empty());
    EXPECT_EQ(f.run.Idle, !c.messages.empty());
    // A refused run leaves the document as it was.
    EXPECT_EQ(f.data.LossValue, 42.0);
    ASSERT_EQ(f.data.LastParams.size(), 1u);
    EXPECT_EQ(f.data.LastParams[0].Value, 3.0);
    EXPECT_EQ(f.data.Sigma, c.sigma);
  }
}

TEST(Context, WithoutAnErrorReportMessagesGoToTheProgramSink) {
  // The recorder has to exist before the context, because the message is sent from within the
  // constructor.
  test::TMessageRecorder recorder;
  TRunFixture f({"x"}, LineRows());
  // The fixture installs its own callback, so it is cleared to reach the fallback.
  f.run.ReportError = nullptr;
  f.Compile("2*x");
  TRunContext ctx(f.run, f.data, f.model, f.loss);
  EXPECT_FALSE(ctx.Valid);
  EXPECT_EQ(recorder.Texts("error"), std::vector<std::string>{"Function Model has no Parameters"});
}

TEST(ContextUserLoss, TheLossFormulaChecksMessageGoesToTheRunsReport) {
  test::TMessageRecorder programSink;
  struct Case {
    const char* loss;
    const char* message;
  };
  const Case cases[] = {
      {"Obs_Pred^2+c", "you must only use the variable, which the function model contains"},
      {"Weight*2", "you must use Obs_Pred"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loss);
    TRunFixture f({"x"}, LineRows(), 6);
    f.Compile("a*x+b", c.loss);
    TRunContext ctx(f.run, f.data, f.model, f.loss);
    EXPECT_FALSE(ctx.Valid);
    EXPECT_EQ(f.errors, std::vector<std::string>{c.message});
  }
  // This has to come before the ShowError call below, which does add an entry to the program's
  // sink.
  EXPECT_TRUE(programSink.entries.empty());
  // The run's sink is gone once the context is built.
  ShowError("after");
  EXPECT_EQ(programSink.Texts("error"), std::vector<std::string>{"after"});
}

// Links follow the loss formula's symbol order, not the model's: B*obs_pred+A*x links B before A
// although the model a*x+b names a first. The x in it is a table column, so it counts as a loss
// variable and gets no link.
TEST(ContextUserLoss, LinksTheModelParametersTheLossFormulaNames) {
  struct Case {
    const char* loss;
    std::vector<std::string> links;  // loss-formula names linked to the model's parameters
    bool lossHasWeight;
    int lossVars;
  };
  const Case cases[] = {
      {"Obs_Pred^2*Weight", {}, true, 0},
      {"Obs_Pred^2+a", {"a"}, false, 0},
      {"B*obs_pred+A*x", {"B", "A"}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loss);
    TRunFixture f({"x"}, LineRows(), 6);
    f.Compile("a*x+b", c.loss);
    TRunContext ctx(f.run, f.data, f.model, f.loss);
    ASSERT_TRUE(ctx.Valid);
    std::vector<std::string> linked;
    for (const auto& [modelSymbol, lossSymbol] : ctx.Links) {
      // Each pair holds the model's index first and the loss formula's second. Looking the loss
      // name up in the model proves that they belong together, even where the case differs, as
      // with B and b.
      EXPECT_EQ(f.model.FindSymbolIndex(f.loss.SymbolAt(lossSymbol)->Name), modelSymbol);
      linked.push_back(f.loss.SymbolAt(lossSymbol)->Name);
    }
    EXPECT_EQ(linked, c.links);
    ASSERT_GE(ctx.ObsPredSymbol, 0);
    EXPECT_EQ(f.loss.FindSymbolIndex("Obs_Pred"), ctx.ObsPredSymbol);
    EXPECT_EQ(ctx.LossVars.HasWeight, c.lossHasWeight);
    EXPECT_EQ(ctx.LossVars.Count(), c.lossVars);
  }
}

TEST(Context, FinishRunWritesTheFinalPointBack) {
  TRunFixture f({"x"}, LineRows());
  f.Compile("b*x+a");
  // The model has no parameter called old, so finding just b and a afterwards shows that the list
  // is replaced, not merged.
  f.data.LastParams = {{"old", 1.0}};
  TRunContext ctx(f.run, f.data, f.model, f.loss);
  ASSERT_TRUE(ctx.Valid);

  const double point[] = {2.0, 1.0};  // b, a: the model's symbol order
  ctx.FinishRun(point, 0.25);
  EXPECT_EQ(f.Value("b"), 2.0);
  EXPECT_EQ(f.Value("a"), 1.0);
  EXPECT_EQ(f.data.LossValue, 0.25);
  ASSERT_EQ(f.data.LastParams.size(), 2u);
  EXPECT_EQ(f.data.LastParams[0].Name, "b");
  EXPECT_EQ(f.data.LastParams[0].Value, 2.0);
  EXPECT_EQ(f.data.LastParams[1].Name, "a");
  EXPECT_EQ(f.data.LastParams[1].Value, 1.0);

  const double other[] = {3.0, 4.0};
  // Without a loss argument only the parameters are written, and the loss value of the earlier
  // call, 0.25, stays.
  ctx.FinishRun(other);
  EXPECT_EQ(f.data.LossValue, 0.25);
  EXPECT_EQ(f.data.LastParams[0].Value, 3.0);
  EXPECT_EQ(f.data.LastParams[1].Value, 4.0);
}

TEST(LastParams, MoveValuesByNameIgnoringCase) {
  TRunFixture f({"x"}, LineRows());
  f.Compile("Amp*exp(-k*x)+c");
  f.model.SetValue("amp", 2.0);
  f.model.SetValue("k", 0.5);
  f.model.SetValue("c", -1.0);

  f.data.LastParams = {{"K", 7.0}, {"nothere", 8.0}, {"AMP", 9.0}};
  // This direction only updates entries that are already there: K takes 0.5 and keeps its
  // spelling, nothere keeps 8.0, and the model's c is not added.
  FormulaToLastParams(f.data, f.model);
  ASSERT_EQ(f.data.LastParams.size(), 3u);
  EXPECT_EQ(f.data.LastParams[0].Value, 0.5);
  EXPECT_EQ(f.data.LastParams[1].Value, 8.0);
  EXPECT_EQ(f.data.LastParams[2].Value, 2.0);
  EXPECT_EQ(f.data.LastParams[0].Name, "K");

  f.data.LastParams = {{"c", 3.0}, {"nothere", 8.0}};
  // Only parameters named in the list are changed: c becomes 3.0, while Amp, which the list lacks,
  // keeps 2.0.
  LastParamsToFormula(f.data, f.model);
  EXPECT_EQ(f.Value("c"), 3.0);
  EXPECT_EQ(f.Value("Amp"), 2.0);

  // Unlike the update above, this rebuilds the list from the formula in symbol order, so nothere
  // disappears, Amp and k come in, and c carries the 3.0 just moved into the formula.
  ReplaceLastParams(f.data, f.model, BuildParamTable(f.data, f.model));
  ASSERT_EQ(f.data.LastParams.size(), 3u);
  EXPECT_EQ(f.data.LastParams[0].Name, "Amp");
  EXPECT_EQ(f.data.LastParams[1].Name, "k");
  EXPECT_EQ(f.data.LastParams[2].Name, "c");
  EXPECT_EQ(f.data.LastParams[2].Value, 3.0);
}

}  // namespace
}  // namespace sa

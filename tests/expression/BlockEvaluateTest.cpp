// The block evaluator against Evaluate row by row: random formulas over random columns give
// every row the same value bit for bit, and the same first failing row with the same kind
// of failure, whatever order the operations of a block meet the failures in.

#include "expression/BlockEvaluate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "expression/FormulaTestSupport.h"
#include "expression/RandomFormulas.h"
#include "expression/Formula.h"

namespace sa::test {
namespace {

// The column of each data variable, by symbol index; symbols without one are shared.
using TColumns = std::vector<std::pair<int, std::vector<double>>>;

TOutcome FailureOutcome(const TRowFailure& failure) {
  if (failure.Cause == TRowFailure::TCause::Fault) return TOutcome::Fault(failure.Fault);
  EXPECT_EQ(failure.Cause, TRowFailure::TCause::MathError);
  return TOutcome::MathError();
}

// Rows first .. first+count-1 through Evaluate, up to and including the first that fails.
std::vector<TOutcome> RowOutcomes(TFormula& formula, const TColumns& columns, int first, int count) {
  std::vector<TOutcome> outcomes;
  for (int row = first; row < first + count; ++row) {
    for (const auto& [symbol, values] : columns) {
      formula.SetValueAt(symbol, values[static_cast<std::size_t>(row)]);
    }
    outcomes.push_back(EvaluateOnce(formula));
    if (outcomes.back().kind != TOutcome::Kind::Value) break;
  }
  return outcomes;
}

// The same rows through one block evaluation.
std::vector<TOutcome> BlockOutcomes(TBlockEvaluator& block, int first, int count) {
  const int done = block.Evaluate(first, count);
  EXPECT_GE(done, 0);
  EXPECT_LE(done, count);
  std::vector<TOutcome> outcomes;
  for (int i = 0; i < done; ++i) outcomes.push_back(TOutcome::Value(block.Values()[i]));
  if (done < count) outcomes.push_back(FailureOutcome(block.Failure()));
  return outcomes;
}

void Bind(TBlockEvaluator& block, const TFormula& formula, const TColumns& columns) {
  std::vector<const double*> pointers(static_cast<std::size_t>(formula.SymbolCount()), nullptr);
  for (const auto& [symbol, values] : columns) {
    pointers[static_cast<std::size_t>(symbol)] = values.data();
  }
  block.Bind(formula, pointers);
}

// A formula with the named columns; every other name is shared with the given value.
struct TCase {
  const char* text;
  std::vector<std::pair<const char*, std::vector<double>>> columns;
  std::vector<std::pair<const char*, double>> shared;
  std::vector<TOutcome> expected;  // rows up to and including the first failing one
};

TEST(BlockEvaluate, TheFirstFailingRowFailsAsItsOwnEvaluationDoes) {
  using K = TFloatingPointFault::Kind;
  const TOutcome math = TOutcome::MathError();
  const TOutcome overflow = TOutcome::Fault(K::Overflow);
  const TOutcome invalid = TOutcome::Fault(K::InvalidOperation);
  auto value = [](double v) { return TOutcome::Value(v); };
  const TCase cases[] = {
      // The square root fails row 2 before fact fails row 1: row 1's fault comes first.
      {"sqrt(x)*fact(x)", {{"x", {4, 200, -1, 9}}}, {}, {value(48), overflow}},
      // Row 1's math error ends the rows before row 2 could overflow.
      {"sqrt(x)*fact(x)", {{"x", {4, -1, 200, 9}}}, {}, {value(48), math}},
      // Within one row the first failing operation decides.
      {"sqrt(x)+fact(-x)", {{"x", {-200}}}, {}, {math}},
      {"fact(-x)+sqrt(x)", {{"x", {-200}}}, {}, {overflow}},
      // A failing operation on shared values fails every row, the first one included;
      // before it, a row's own earlier failure stands.
      {"sqrt(x)+fact(a)", {{"x", {4, -1}}}, {{"a", 200}}, {overflow}},
      {"sqrt(x)+fact(a)", {{"x", {-1, 4}}}, {{"a", 200}}, {math}},
      {"ln(a)+x", {{"x", {1, 2}}}, {{"a", -1}}, {math}},
      // Faults of the plain operators, found by the pass that follows a non-finite block.
      {"x*x*x", {{"x", {1, 2, 1e200, 3}}}, {}, {value(1), value(8), overflow}},
      {"x-x+y", {{"x", {1, INFINITY}}, {"y", {0, 0}}}, {}, {value(0), invalid}},
      {"(x-1)/(x-1)", {{"x", {3, 1}}}, {}, {value(1), invalid}},
      // Absorbed divisions by zero and non-finite operands that explain their result.
      {"x/y",
       {{"x", {-2, 2, NAN}}, {"y", {0, -0.0, 0}}},
       {},
       {value(-1.7976931348623157e308), value(1.7976931348623157e308), value(NAN)}},
      {"x+1", {{"x", {INFINITY}}}, {}, {value(INFINITY)}},
      // The integer functions and the power.
      {"int(x)+round(x)", {{"x", {2.5, 1e19}}}, {}, {value(5), invalid}},
      {"x^y", {{"x", {2, 0, 3}}, {"y", {10, 0, 1}}}, {}, {value(1024), math}},
      {"x^3", {{"x", {0, -2, 1e200}}}, {}, {value(0), value(-8), value(1.7976931348623157e308)}},
      // One value for every row, and a bare column.
      {"a*2", {}, {{"a", 3}}, {value(6), value(6)}},
      {"x", {{"x", {-0.0, 7}}}, {}, {value(-0.0), value(7)}},
      // An empty program fails as Evaluate fails it.
      {"", {}, {}, {math}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TFormula formula;
    ASSERT_TRUE(formula.Compile(c.text)) << formula.ErrorText();
    TColumns columns;
    for (const auto& [name, values] : c.columns) {
      columns.emplace_back(formula.FindSymbolIndex(name), values);
    }
    for (const auto& [name, v] : c.shared) formula.SetValue(name, v);
    const int rows = c.columns.empty() ? 2 : static_cast<int>(c.columns[0].second.size());
    ASSERT_EQ(RowOutcomes(formula, columns, 0, rows), c.expected) << "row by row";
    TBlockEvaluator block;
    Bind(block, formula, columns);
    EXPECT_EQ(BlockOutcomes(block, 0, rows), c.expected) << "over the block";
  }
}

TEST(BlockEvaluate, ReadsTheSharedValuesAndColumnsAtEachEvaluation) {
  TFormula formula;
  ASSERT_TRUE(formula.Compile("a*x+b"));
  std::vector<double> x = {1, 2, 3};
  const double* columns[] = {nullptr, x.data(), nullptr};
  TBlockEvaluator block;
  block.Bind(formula, columns);
  formula.SetValue("a", 2);
  formula.SetValue("b", 1);
  ASSERT_EQ(block.Evaluate(0, 3), 3);
  EXPECT_EQ(std::vector<double>(block.Values(), block.Values() + 3),
            (std::vector<double>{3, 5, 7}));
  formula.SetValue("a", -1);
  x[2] = 10;
  ASSERT_EQ(block.Evaluate(1, 2), 2);
  EXPECT_EQ(std::vector<double>(block.Values(), block.Values() + 2), (std::vector<double>{-1, -9}));
  EXPECT_EQ(formula.FindSymbol("x")->Value, 0.0) << "the evaluation sets no symbol";
}

TEST(BlockEvaluate, RefusesRowCountsItHasNoRoomFor) {
  TBlockEvaluator block;
  EXPECT_THROW(block.Evaluate(0, 1), std::out_of_range) << "not bound";
  TFormula formula;
  ASSERT_TRUE(formula.Compile("x+1"));
  const std::vector<double> x(BlockRows + 1, 1.0);
  const double* columns[] = {x.data()};
  block.Bind(formula, columns);
  EXPECT_THROW(block.Evaluate(0, BlockRows + 1), std::out_of_range);
  EXPECT_THROW(block.Evaluate(0, 0), std::out_of_range);
  EXPECT_EQ(block.Evaluate(1, BlockRows), BlockRows);
}

TEST(BlockEvaluate, IntegerPowersMatchEvaluateForArgumentsOfEverySize) {
  // About one argument in eight lies too near a rounding midpoint for the exact products
  // and goes to pow, in Evaluate as in the block: both must agree on every one.
  std::mt19937_64 random(0x9A7E);
  std::vector<double> x(4096);
  for (double& v : x) {
    const double magnitude =
        std::pow(10.0, std::uniform_real_distribution<double>(-40, 40)(random));
    v = random() % 2 == 0 ? magnitude : -magnitude;
  }
  x[0] = 0.0;
  x[1] = 1e-310;
  x[2] = INFINITY;
  x[3] = 1e300;
  for (int n = 2; n <= 8; ++n) {
    SCOPED_TRACE("x^" + std::to_string(n));
    TFormula formula;
    ASSERT_TRUE(formula.Compile("x^" + std::to_string(n)));
    const TColumns columns = {{formula.FindSymbolIndex("x"), x}};
    TBlockEvaluator block;
    Bind(block, formula, columns);
    for (int first = 0; first < static_cast<int>(x.size()); first += BlockRows) {
      ASSERT_EQ(BlockOutcomes(block, first, BlockRows),
                RowOutcomes(formula, columns, first, BlockRows));
    }
  }
}

TEST(BlockEvaluate, RandomFormulasOverRandomColumnsMatchEvaluateRowByRow) {
  std::mt19937_64 random(0xB10C);
  const int rowCounts[] = {1, 2, 7, BlockRows - 1, BlockRows, BlockRows + 1, 1000};
  constexpr int kFormulas = 600;
  int failures = 0;
  int valuedRows = 0;
  for (int n = 0; n < kFormulas; ++n) {
    const auto [root, text] = RandomFormula(random, 6);
    SCOPED_TRACE(text);
    TFormula formula;
    ASSERT_TRUE(formula.Compile(text)) << formula.ErrorText();
    const int rows = rowCounts[Pick(random, rowCounts)];
    // x is always a column; every other name is one now and then, else shared.
    TColumns columns;
    for (const char* name : kNames) {
      const int symbol = formula.FindSymbolIndex(name);
      if (symbol < 0) continue;
      if (std::string(name) == "x" || random() % 3 == 0) {
        std::vector<double> values(static_cast<std::size_t>(rows));
        for (double& v : values) v = RowValue(random);
        columns.emplace_back(symbol, std::move(values));
      } else {
        formula.SetValueAt(symbol, RowValue(random));
      }
    }
    TBlockEvaluator block;
    Bind(block, formula, columns);
    // Blocks of every length up to BlockRows, the tails included.
    for (int first = 0; first < rows;) {
      const int count =
          std::min(rows - first, 1 + static_cast<int>(random() % static_cast<unsigned>(BlockRows)));
      const std::vector<TOutcome> expected = RowOutcomes(formula, columns, first, count);
      ASSERT_EQ(BlockOutcomes(block, first, count), expected) << "rows from " << first;
      if (expected.back().kind != TOutcome::Kind::Value) ++failures;
      valuedRows += static_cast<int>(expected.size()) - 1;
      first += count;
    }
  }
  // Both sides of the comparison must be exercised.
  EXPECT_GT(failures, kFormulas / 10);
  EXPECT_GT(valuedRows, kFormulas * 50);
}

}  // namespace
}  // namespace sa::test

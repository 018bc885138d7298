// The built-in functions by their rows: each name compiles to the row's function, and the
// step, the block kernel and the derivative pass all compute what the row's value and slope
// say, failing where and how the value fails; so a new row is checked on every path.

#include "expression/FunctionRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "expression/BlockEvaluate.h"
#include "expression/DerivativeEvaluate.h"
#include "expression/FormulaCompiler.h"
#include "expression/FormulaTestSupport.h"
#include "expression/Formula.h"

namespace sa::test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Inside and outside every function's domain, its edges, and what overflows or faults.
const std::vector<double> kArguments = {
    -1e300, -171.5, -2.5, -1.0, -0.5, -0.0, 0.0, 1e-310, 0.3, 0.5,  1.0,
    1.5,    2.7,    40.0, 171.5, 800.0, 1e19, 1e300, kInf, -kInf, kNaN,
};

// What the row's own value gives at x, as one evaluation sees it.
TOutcome RowOutcome(const TFunctionRow& row, double x) {
  const TEvaluationScope scope;
  try {
    const double value = row.Value(x);
    if (MathErrorMarked()) return TOutcome::MathError();
    return TOutcome::Value(value);
  } catch (const TFloatingPointFault& fault) {
    return TOutcome::Fault(fault.kind());
  }
}

std::vector<std::string> NamesOf(const TFunctionRow& row) {
  std::vector<std::string> names = {std::string(row.Name)};
  if (!row.Alias.empty()) names.emplace_back(row.Alias);
  std::string upper(row.Name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  names.push_back(upper);
  return names;
}

TEST(FunctionRows, EveryNameIsBuiltInAndTakesExactlyOneArgument) {
  for (const TFunctionRow& row : FunctionRows) {
    EXPECT_NE(row.Value, nullptr) << row.Name;
    EXPECT_EQ(row.Derivative == TDerivativeForm::Slope, row.Slope != nullptr) << row.Name;
    for (const std::string& name : NamesOf(row)) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(IsBuiltInName(name));
      TFormula formula;
      EXPECT_TRUE(formula.Compile(name + "(x)")) << formula.ErrorText();
      EXPECT_FALSE(formula.Compile(name + "(x,y)"));
      // Without a bracket the name is an ordinary symbol.
      ASSERT_TRUE(formula.Compile(name + "*2"));
      EXPECT_GE(formula.FindSymbolIndex(name), 0);
    }
  }
}

TEST(FunctionRows, StepAndBlockComputeTheRowsValueAndFailWhereItFails) {
  for (const TFunctionRow& row : FunctionRows) {
    for (const std::string& name : NamesOf(row)) {
      SCOPED_TRACE(name);
      TFormula formula;
      ASSERT_TRUE(formula.Compile(name + "(x)")) << formula.ErrorText();
      const int x = formula.FindSymbolIndex("x");
      std::vector<TOutcome> expected;
      for (const double a : kArguments) {
        SCOPED_TRACE("x = " + std::to_string(a));
        expected.push_back(RowOutcome(row, a));
        formula.SetValueAt(x, a);
        EXPECT_EQ(EvaluateOnce(formula), expected.back());
      }
      // The block stops at its first failing row; each evaluation starts after the last one.
      const std::vector<const double*> columns = {kArguments.data()};
      TBlockEvaluator block;
      block.Bind(formula, columns);
      const int count = static_cast<int>(kArguments.size());
      for (int first = 0; first < count;) {
        const int done = block.Evaluate(first, count - first);
        for (int i = 0; i < done; ++i)
          EXPECT_EQ(TOutcome::Value(block.Values()[i]), expected[first + i]) << "row " << first + i;
        if (first + done == count) break;
        const TRowFailure& failure = block.Failure();
        const TOutcome failed = failure.Cause == TRowFailure::TCause::Fault
                                    ? TOutcome::Fault(failure.Fault)
                                    : TOutcome::MathError();
        EXPECT_EQ(failed, expected[first + done]) << "row " << first + done;
        first += done + 1;
      }
    }
  }
}

TEST(FunctionRows, DerivativesAreTheRowsSlopeAndAgreeWithCentralDifferences) {
  // Points where every function is smooth or flat (no integer, no half) when it has a value.
  const std::vector<double> points = {-0.4, 0.3, 0.7, 1.7, 2.2};
  for (const TFunctionRow& row : FunctionRows) {
    SCOPED_TRACE(std::string(row.Name));
    TFormula formula;
    ASSERT_TRUE(formula.Compile(std::string(row.Name) + "(p)"));
    const int p = formula.FindSymbolIndex("p");
    const std::vector<const double*> columns = {points.data()};
    const std::vector<int> parameters = {p};
    TDerivativeEvaluator evaluator;
    evaluator.Bind(formula, columns, parameters);
    for (int r = 0; r < static_cast<int>(points.size()); ++r) {
      const double a = points[static_cast<std::size_t>(r)];
      SCOPED_TRACE("p = " + std::to_string(a));
      const TOutcome value = RowOutcome(row, a);
      if (evaluator.Evaluate(r, 1) != 1) {
        EXPECT_NE(value.kind, TOutcome::Kind::Value) << "a row with a value failed";
        continue;
      }
      ASSERT_EQ(TOutcome::Value(evaluator.Values()[0]), value);
      const double got = evaluator.Derivative(0)[0];
      switch (row.Derivative) {
        case TDerivativeForm::Constant:
          EXPECT_EQ(got, 0.0);
          break;
        case TDerivativeForm::Value:
          EXPECT_EQ(got, value.value);
          break;
        case TDerivativeForm::Slope:
          EXPECT_EQ(got, row.Slope(a, value.value));
          break;
      }
      const double h = 1e-6;
      const double central = (row.Value(a + h) - row.Value(a - h)) / (2 * h);
      EXPECT_NEAR(got, central, 1e-6 * std::max(1.0, std::fabs(got)));
    }
  }
}

}  // namespace
}  // namespace sa::test

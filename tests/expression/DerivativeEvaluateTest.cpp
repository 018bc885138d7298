// The derivative evaluator: hand-derived derivatives of every operation and function, random
// formulas against refined central differences of Evaluate, and values and failing rows
// against the block evaluator bit for bit.

#include "expression/DerivativeEvaluate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "expression/Arithmetic.h"
#include "expression/BlockEvaluate.h"
#include "expression/FormulaTestSupport.h"
#include "expression/MathPolicy.h"
#include "expression/RandomFormulas.h"
#include "expression/Formula.h"

namespace sa::test {
namespace {

using TCause = TRowFailure::TCause;

// Symbol indexes of names, skipping names the formula does not have.
std::vector<int> IndexesOf(const TFormula& formula, std::initializer_list<const char*> names) {
  std::vector<int> indexes;
  for (const char* name : names) {
    const int index = formula.FindSymbolIndex(name);
    if (index >= 0) indexes.push_back(index);
  }
  return indexes;
}

struct THandCase {
  const char* text;
  double p;
  double q;
  double dp;  // d/dp, d/dq; ignored when the point is not differentiable
  double dq;
  bool smooth = true;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kLn2 = std::numbers::ln2;

// The derivatives by p and q of formulas over p, q and the data x = 3, by hand.
const THandCase kHandCases[] = {
    // The operators.
    {"p+q", 2, 3, 1, 1},
    {"p-q", 2, 3, 1, -1},
    {"-p*q", 2, 3, -3, -2},
    {"p*q", 2, 3, 3, 2},
    {"p/q", 3, 2, 0.5, -0.75},
    {"p/q", 3, 0, 0, 0, false},  // the quotient saturates at b = 0
    // a % b = a - trunc(a/b)*b between the jumps; the fixed case b = 0 is constant.
    {"p%q", 7.5, 2, 1, -3},
    {"p%q", -7.5, 2, 1, 3},
    {"p%q", 7.5, -2, 1, 3},
    {"p%q", 3, 0, 0, 0},
    {"(p*x)%q", 2.5, 2, 3, -3},
    // Powers: both partials where a > 0; no partial by a literal or data exponent.
    {"p^q", 2, 3, 12, 8 * kLn2},
    {"p^q", 0.5, -1.5, -1.5 * std::pow(0.5, -2.5), std::pow(0.5, -1.5) * -kLn2},
    {"p^2.5", 4, 0, 20, 0},
    {"p^x", -2, 0, 12, 0},
    {"q^p", 3, 2, 8 * kLn2, 12},
    {"2^p", 3, 0, 8 * kLn2, 0},
    {"p^q", -2, 3, 0, 0, false},  // a tangent on the exponent and a <= 0
    {"p^q", 0, 2, 0, 0, false},
    {"p^0.5", 0, 0, 0, 0, false},
    {"p^1", 0, 0, 1, 0},
    // The fused integer powers, at a negative argument too.
    {"p^2", -1.5, 0, -3, 0},
    {"p^3", -1.5, 0, 3 * 2.25, 0},
    {"p^4", 1.5, 0, 4 * 3.375, 0},
    {"p^5", -0.7, 0, 5 * std::pow(0.7, 4), 0},
    {"p^6", 1.1, 0, 6 * std::pow(1.1, 5), 0},
    {"p^7", -1.3, 0, 7 * std::pow(1.3, 6), 0},
    {"p^8", 0.9, 0, 8 * std::pow(0.9, 7), 0},
    {"p^2", 0, 0, 0, 0},
    // The functions.
    {"abs(p)", 0, 0, 0, 0},
    {"abs(p)", -2, 0, -1, 0},
    {"abs(p)", 3, 0, 1, 0},
    {"acos(p)", 0.5, 0, -1 / std::sqrt(0.75), 0},
    {"asin(p)", 0.5, 0, 1 / std::sqrt(0.75), 0},
    {"asin(p)", 1, 0, 0, 0, false},
    {"atan(p)", 2, 0, 0.2, 0},
    {"cos(p)", 1, 0, -std::sin(1.0), 0},
    {"cosh(p)", 1, 0, std::sinh(1.0), 0},
    {"exp(p)", 1, 0, std::exp(1.0), 0},
    {"ln(p)", 2, 0, 0.5, 0},
    {"log(p*q)", 2, 4, 0.5, 0.25},
    {"log10(p)", 2, 0, 1 / (2 * std::numbers::ln10), 0},
    {"sin(p)", 1, 0, std::cos(1.0), 0},
    {"sinh(p)", 1, 0, std::cosh(1.0), 0},
    {"sqrt(p)", 4, 0, 0.25, 0},
    {"sqrt(p)", 0, 0, 0, 0, false},
    {"tan(p)", 1, 0, 1 / (std::cos(1.0) * std::cos(1.0)), 0},
    {"tanh(p)", 1, 0, 1 / (std::cosh(1.0) * std::cosh(1.0)), 0},
    // Far out, where 1 - tanh^2 has lost every digit.
    {"tanh(p)", 20, 0, 1 / (std::cosh(20.0) * std::cosh(20.0)), 0},
    // Piecewise constant: derivative 0, and nothing of the argument's tangent survives.
    {"int(p)", 3.7, 0, 0, 0},
    {"round(p)", 3.7, 0, 0, 0},
    {"floor(p)", 3.7, 0, 0, 0},
    {"ceil(p)", 3.7, 0, 0, 0},
    {"sign(p)", 3.7, 0, 0, 0},
    {"fact(p)", 3.7, 0, 0, 0},
    {"p*int(p)+sign(sqrt(q))", 3.7, 4, 3, 0},
    // A tangent that is not finite inside the formula counts even where a step after it
    // would have made it 0.
    {"sign(sqrt(p))", 0, 0, 0, 0, false},
    // Plain results, repeated operands, a constant and chains.
    {"p", 2, 0, 1, 0},
    {"x", 2, 0, 0, 0},
    {"pi", 2, 0, 0, 0},
    {"p*p", 3, 0, 6, 0},
    {"p*exp(-q*x)", 2, 0.5, std::exp(-1.5), -2 * 3 * std::exp(-1.5)},
    {"sin(p*x)^2", 0.3, 0, 2 * std::sin(0.9) * std::cos(0.9) * 3, 0},
};

// Each case at one row with p and q shared, then over rows where p and q are columns, so that
// every rule runs in both its one-value and its per-row form.
TEST(DerivativeEvaluate, HandDerivedDerivativesOfEveryOperationAndFunction) {
  for (const THandCase& c : kHandCases) {
    SCOPED_TRACE(std::string(c.text) + " at p=" + std::to_string(c.p) +
                 " q=" + std::to_string(c.q));
    TFormula formula;
    ASSERT_TRUE(formula.Compile(c.text)) << formula.ErrorText();
    formula.SetValue("p", c.p);
    formula.SetValue("q", c.q);
    formula.SetValue("x", 3);
    double expected = 0;
    ASSERT_EQ(EvaluateOnce(formula).kind, TOutcome::Kind::Value);
    formula.Evaluate(expected);
    // p and q may be missing from a formula: their partials are then 0.
    const int p = formula.FindSymbolIndex("p");
    const int q = formula.FindSymbolIndex("q");
    std::vector<int> parameters;
    if (p >= 0) parameters.push_back(p);
    if (q >= 0) parameters.push_back(q);
    const std::vector<double> pColumn(5, c.p);
    const std::vector<double> qColumn(5, c.q);
    for (const bool perRow : {false, true}) {
      SCOPED_TRACE(perRow ? "as columns" : "shared");
      std::vector<const double*> columns(static_cast<std::size_t>(formula.SymbolCount()), nullptr);
      if (perRow && p >= 0) columns[static_cast<std::size_t>(p)] = pColumn.data();
      if (perRow && q >= 0) columns[static_cast<std::size_t>(q)] = qColumn.data();
      TDerivativeEvaluator evaluator;
      evaluator.Bind(formula, columns, parameters);
      const int rows = perRow ? 5 : 1;
      const int done = evaluator.Evaluate(0, rows);
      if (!c.smooth) {
        EXPECT_EQ(done, 0);
        EXPECT_EQ(evaluator.Failure().Cause, TCause::NotDifferentiable);
        continue;
      }
      ASSERT_EQ(done, rows) << static_cast<int>(evaluator.Failure().Cause);
      for (int r = 0; r < rows; ++r) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(evaluator.Values()[r]),
                  std::bit_cast<std::uint64_t>(expected));
        std::size_t j = 0;
        for (const auto& [index, want] : {std::pair{p, c.dp}, std::pair{q, c.dq}}) {
          if (index < 0) continue;
          const double got = evaluator.Derivative(static_cast<int>(j++))[r];
          EXPECT_NEAR(got, want, 1e-14 * std::max(1.0, std::fabs(want))) << "by symbol " << index;
        }
      }
    }
  }
}

TEST(DerivativeEvaluate, PartialsFollowTheCallersParameterOrderAndRepeats) {
  TFormula formula;
  ASSERT_TRUE(formula.Compile("a*x+b*x^2"));
  formula.SetValue("a", 2);
  formula.SetValue("b", 3);
  const std::vector<double> x = {1, 2, 4};
  std::vector<const double*> columns(static_cast<std::size_t>(formula.SymbolCount()), nullptr);
  columns[static_cast<std::size_t>(formula.FindSymbolIndex("x"))] = x.data();
  const int a = formula.FindSymbolIndex("a");
  const int b = formula.FindSymbolIndex("b");
  const int order[] = {b, a, b};
  TDerivativeEvaluator evaluator;
  evaluator.Bind(formula, columns, order);
  EXPECT_EQ(evaluator.ParameterCount(), 3);
  ASSERT_EQ(evaluator.Evaluate(0, 3), 3);
  for (int r = 0; r < 3; ++r) {
    const double xr = x[static_cast<std::size_t>(r)];
    EXPECT_EQ(evaluator.Values()[r], 2 * xr + 3 * xr * xr);
    EXPECT_EQ(evaluator.Derivative(0)[r], xr * xr);
    EXPECT_EQ(evaluator.Derivative(1)[r], xr);
    EXPECT_EQ(evaluator.Derivative(2)[r], xr * xr);
  }
  // The parameter values are read at each evaluation.
  formula.SetValue("a", -1);
  ASSERT_EQ(evaluator.Evaluate(1, 2), 2);
  EXPECT_EQ(evaluator.Values()[0], -2 + 12);
}

TEST(DerivativeEvaluate, RefusesWhatItCannotDo) {
  TDerivativeEvaluator evaluator;
  EXPECT_FALSE(evaluator.Bound());
  EXPECT_THROW(evaluator.Evaluate(0, 1), std::out_of_range);
  TFormula formula;
  ASSERT_TRUE(formula.Compile("a*x"));
  const std::vector<double> x(BlockRows + 1, 1.0);
  const double* columns[] = {nullptr, x.data()};
  const int outside[] = {2};
  EXPECT_THROW(evaluator.Bind(formula, columns, outside), std::invalid_argument);
  const std::vector<int> tooMany(TDerivativeEvaluator::MaxParameters + 1, 0);
  EXPECT_THROW(evaluator.Bind(formula, columns, tooMany), std::invalid_argument);
  const int a[] = {0};
  evaluator.Bind(formula, columns, a);
  EXPECT_THROW(evaluator.Evaluate(0, BlockRows + 1), std::out_of_range);
  EXPECT_THROW(evaluator.Evaluate(0, 0), std::out_of_range);
  std::vector<double> jacobian(2);
  EXPECT_THROW(evaluator.EvaluateJacobian(3, {}, jacobian), std::invalid_argument);
  // An empty program fails as Evaluate fails it.
  TFormula empty;
  ASSERT_TRUE(empty.Compile(""));
  evaluator.Bind(empty, {}, {});
  EXPECT_EQ(evaluator.Evaluate(0, 1), 0);
  EXPECT_EQ(evaluator.Failure().Cause, TCause::MathError);
}

// ---- random formulas ----

// The column of each data variable, by symbol index.
using TColumns = std::vector<std::pair<int, std::vector<double>>>;

std::vector<const double*> Pointers(const TFormula& formula, const TColumns& columns) {
  std::vector<const double*> pointers(static_cast<std::size_t>(formula.SymbolCount()), nullptr);
  for (const auto& [symbol, values] : columns) {
    pointers[static_cast<std::size_t>(symbol)] = values.data();
  }
  return pointers;
}

// The value at a point of a smooth piece, with its pieces and largest intermediate; nothing
// where the evaluation fails or the range policy replaced a result.
std::optional<TTreeTrace> Sample(const TNode& root, const double* values, double& value) {
  try {
    const TEvaluationScope scope;
    TTreeTrace trace;
    const std::optional<double> result = TreeValue(root, values, &trace);
    if (!result || !std::isfinite(*result) || trace.saturated) return std::nullopt;
    value = *result;
    return trace;
  } catch (const TFloatingPointFault&) {
    return std::nullopt;
  }
}

// A sixth-order central difference by name `index` with step h, and the rounding noise it may
// carry; nothing when a point of the stencil fails or lies on another piece than the centre.
struct TDifference {
  double value;
  double noise;
};
std::optional<TDifference> CentralDifference(const TNode& root, double* values, int index,
                                             double h) {
  static constexpr double kWeights[] = {45.0 / 60, -9.0 / 60, 1.0 / 60};
  const double at = values[index];
  double value = 0;
  const std::optional<TTreeTrace> centre = Sample(root, values, value);
  double sum = 0;
  double size = centre ? centre->largest : 0.0;
  bool usable = centre.has_value();
  for (int k = 1; k <= 3 && usable; ++k) {
    double up = 0;
    double down = 0;
    values[index] = at + k * h;
    const std::optional<TTreeTrace> upTrace = Sample(root, values, up);
    values[index] = at - k * h;
    const std::optional<TTreeTrace> downTrace = Sample(root, values, down);
    usable = upTrace && downTrace && upTrace->pieces == centre->pieces &&
             downTrace->pieces == centre->pieces;
    if (usable) {
      sum += kWeights[k - 1] * (up - down);
      size = std::max({size, upTrace->largest, downTrace->largest});
    }
  }
  values[index] = at;
  if (!usable) return std::nullopt;
  // Every value may be off by some ulps of the largest intermediate it was computed from (a
  // sum absorbs what lies below the ulp of its larger operand); 1e3 such ulps cover the
  // formulas of the generator that do not cancel catastrophically.
  const double noise = 1e3 * std::numeric_limits<double>::epsilon() * size / h;
  return TDifference{sum / h, noise};
}

TEST(DerivativeEvaluate, RandomFormulasAgreeWithRefinedCentralDifferences) {
  std::mt19937_64 random(0xD1FF);
  std::uniform_real_distribution<double> parameter(-2.5, 2.5);
  std::uniform_real_distribution<double> data(-3.0, 3.0);
  constexpr int kFormulas = 3000;
  constexpr int kRows = 6;
  constexpr int kX = 4;    // kNames: a, b, c are the parameters, d a shared datum, x a column
  int checked = 0;         // partials compared at all
  int sharplyChecked = 0;  // of those, where the difference resolves 1e-8 of the derivative
  int unreliable = 0;      // partials skipped: near a kink, the two steps disagree, a step fails
  int notDifferentiable = 0;
  for (int n = 0; n < kFormulas; ++n) {
    const auto [root, text] = RandomFormula(random, 5);
    SCOPED_TRACE(text);
    TFormula formula;
    ASSERT_TRUE(formula.Compile(text)) << formula.ErrorText();
    double values[std::size(kNames)];
    for (double& v : values) v = parameter(random);
    std::vector<double> x(kRows);
    for (double& v : x) v = data(random);
    std::vector<int> parameters;
    std::vector<int> nameOf;  // by parameter: its index in kNames
    for (int i = 0; i < 4; ++i) {
      const int symbol = formula.FindSymbolIndex(kNames[i]);
      if (symbol < 0) continue;
      formula.SetValueAt(symbol, values[i]);
      if (i < 3) {
        parameters.push_back(symbol);
        nameOf.push_back(i);
      }
    }
    if (parameters.empty()) continue;
    std::vector<const double*> columns(static_cast<std::size_t>(formula.SymbolCount()), nullptr);
    if (const int symbol = formula.FindSymbolIndex("x"); symbol >= 0) {
      columns[static_cast<std::size_t>(symbol)] = x.data();
    }
    TDerivativeEvaluator evaluator;
    evaluator.Bind(formula, columns, parameters);
    const int done = evaluator.Evaluate(0, kRows);
    if (done < kRows && evaluator.Failure().Cause == TCause::NotDifferentiable) ++notDifferentiable;
    for (int r = 0; r < done; ++r) {
      values[kX] = x[static_cast<std::size_t>(r)];
      if (!std::isfinite(evaluator.Values()[r])) continue;
      for (std::size_t j = 0; j < parameters.size(); ++j) {
        const int name = nameOf[j];
        const double exact = evaluator.Derivative(static_cast<int>(j))[r];
        ASSERT_TRUE(std::isfinite(exact)) << "row " << r << " passed with a derivative " << exact;
        const double h = 1e-3 * std::max(1.0, std::fabs(values[name]));
        const auto coarse = CentralDifference(*root, values, name, h);
        const auto fine = CentralDifference(*root, values, name, h / 4);
        // The difference must also resolve a millionth of the derivative's natural size: that
        // of the difference itself, or of the value per unit of the parameter (so that a
        // derivative of 0 is checked too); a formula that turns a tiny step of the parameter
        // into a huge one of an intermediate (sin(1e20*a)) does not.
        const double natural =
            std::max(std::fabs(fine ? fine->value : 0.0),
                     std::fabs(evaluator.Values()[r]) / std::max(1.0, std::fabs(values[name])));
        if (!coarse || !fine ||
            std::fabs(coarse->value - fine->value) >
                1e-8 * std::fabs(fine->value) + coarse->noise + fine->noise ||
            fine->noise > 1e-6 * natural) {
          ++unreliable;
          continue;
        }
        ++checked;
        const double scale = std::max(std::fabs(exact), std::fabs(fine->value));
        EXPECT_LE(std::fabs(exact - fine->value), 1e-7 * scale + fine->noise)
            << "row " << r << " by " << kNames[name] << ": exact " << exact << ", difference "
            << fine->value;
        if (fine->noise <= 1e-8 * scale) ++sharplyChecked;
      }
    }
  }
  // The comparison must bite on a substantial number of partials, most of them nonzero.
  EXPECT_GT(checked, 8000) << unreliable << " unreliable";
  EXPECT_GT(sharplyChecked, 6000) << checked << " checked";
  EXPECT_GT(notDifferentiable, 10);
}

TEST(DerivativeEvaluate, ValuesAndFailingRowsAreThoseOfTheBlockEvaluator) {
  std::mt19937_64 random(0xB17);
  constexpr int kFormulas = 1500;
  int valueFailures = 0;
  int notDifferentiable = 0;
  int rowsCompared = 0;
  for (int n = 0; n < kFormulas; ++n) {
    const auto [root, text] = RandomFormula(random, 6);
    SCOPED_TRACE(text);
    TFormula formula;
    ASSERT_TRUE(formula.Compile(text)) << formula.ErrorText();
    const int rows = 1 + static_cast<int>(random() % 300);
    // x is a column, a and b parameters, c and d shared data or columns now and then.
    TColumns columns;
    for (const char* name : kNames) {
      const int symbol = formula.FindSymbolIndex(name);
      if (symbol < 0) continue;
      const std::string s = name;
      if (s == "x" || ((s == "c" || s == "d") && random() % 2 == 0)) {
        std::vector<double> values(static_cast<std::size_t>(rows));
        for (double& v : values) v = RowValue(random);
        columns.emplace_back(symbol, std::move(values));
      } else {
        formula.SetValueAt(symbol, RowValue(random));
      }
    }
    const std::vector<int> parameters = IndexesOf(formula, {"a", "b"});
    const std::vector<const double*> pointers = Pointers(formula, columns);
    TBlockEvaluator block;
    block.Bind(formula, pointers);
    TDerivativeEvaluator evaluator;
    evaluator.Bind(formula, pointers, parameters);
    for (int first = 0; first < rows;) {
      const int count =
          std::min(rows - first, 1 + static_cast<int>(random() % static_cast<unsigned>(BlockRows)));
      const int plain = block.Evaluate(first, count);
      const int done = evaluator.Evaluate(first, count);
      ASSERT_LE(done, plain) << "rows from " << first;
      for (int r = 0; r < done; ++r) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(evaluator.Values()[r]),
                  std::bit_cast<std::uint64_t>(block.Values()[r]))
            << "row " << first + r;
      }
      rowsCompared += done;
      if (done < plain) {
        ASSERT_EQ(evaluator.Failure().Cause, TCause::NotDifferentiable) << "row " << first + done;
        ++notDifferentiable;
      } else if (plain < count) {
        ASSERT_EQ(evaluator.Failure(), block.Failure()) << "row " << first + done;
        ++valueFailures;
      }
      first += count;
    }
  }
  EXPECT_GT(valueFailures, kFormulas / 10);
  EXPECT_GT(notDifferentiable, kFormulas / 50);
  EXPECT_GT(rowsCompared, kFormulas * 50);
}

TEST(DerivativeEvaluate, TheJacobianHoldsEveryRowsPartialsRowMajor) {
  TFormula formula;
  ASSERT_TRUE(formula.Compile("a*exp(-b*x)+sqrt(x)"));
  formula.SetValue("a", 2);
  formula.SetValue("b", 0.25);
  const int rows = 3 * BlockRows + 5;
  std::vector<double> x(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) x[static_cast<std::size_t>(r)] = 0.01 * (r + 1);
  std::vector<const double*> columns(static_cast<std::size_t>(formula.SymbolCount()), nullptr);
  columns[static_cast<std::size_t>(formula.FindSymbolIndex("x"))] = x.data();
  const int parameters[] = {formula.FindSymbolIndex("a"), formula.FindSymbolIndex("b")};
  TDerivativeEvaluator evaluator;
  evaluator.Bind(formula, columns, parameters);
  std::vector<double> values(static_cast<std::size_t>(rows));
  std::vector<double> jacobian(static_cast<std::size_t>(rows) * 2);
  ASSERT_EQ(evaluator.EvaluateJacobian(rows, values, jacobian), rows);
  for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
    const double e = std::exp(-0.25 * x[r]);
    EXPECT_NEAR(values[r], 2 * e + std::sqrt(x[r]), 1e-15 * values[r]);
    EXPECT_NEAR(jacobian[2 * r], e, 1e-15);
    EXPECT_NEAR(jacobian[2 * r + 1], -2 * x[r] * e, 1e-15);
  }
  // A row whose evaluation fails ends the table there and says how.
  x[static_cast<std::size_t>(BlockRows + 7)] = -1;
  EXPECT_EQ(evaluator.EvaluateJacobian(rows, values, jacobian), BlockRows + 7);
  EXPECT_EQ(evaluator.Failure().Cause, TCause::MathError);
  // So does a row that is not differentiable: here by b at a negative x, through x^b.
  TFormula power;
  ASSERT_TRUE(power.Compile("a*x^b"));
  power.SetValue("a", 1);
  power.SetValue("b", 2);
  x[static_cast<std::size_t>(BlockRows + 7)] = 0.5;
  x[5] = -2;
  std::vector<const double*> powerColumns(static_cast<std::size_t>(power.SymbolCount()), nullptr);
  powerColumns[static_cast<std::size_t>(power.FindSymbolIndex("x"))] = x.data();
  const int powerParameters[] = {power.FindSymbolIndex("a"), power.FindSymbolIndex("b")};
  evaluator.Bind(power, powerColumns, powerParameters);
  EXPECT_EQ(evaluator.EvaluateJacobian(rows, {}, jacobian), 5);
  EXPECT_EQ(evaluator.Failure().Cause, TCause::NotDifferentiable);
}

}  // namespace
}  // namespace sa::test

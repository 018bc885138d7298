// One row per built-in function of the formula language: its name, operation code and arity,
// its scalar evaluation and failure policy, the form of its block kernel and its derivative.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string_view>

#include "expression/Arithmetic.h"
#include "expression/FormulaProgram.h"
#include "expression/MathPolicy.h"

namespace sa {

// How a function's evaluation can fail at a point.
enum class TFunctionFailure : std::uint8_t {
  Never,
  // A domain or singularity error: the value sets the thread's math-error mark (MathPolicy.h)
  // and the evaluation ends at that step.
  MathError,
  // The value throws TFloatingPointFault, which a block kernel must never let out: the
  // function has a kernel of its own that reports the failing row instead (BlockKernels.cpp).
  Fault,
};

// How the block evaluator runs a function over the rows of a block.
enum class TBlockForm : std::uint8_t {
  Vector,  // a bare loop the compiler vectorises (Failure Never)
  Loop,    // the scalar value row by row, checking the mark where Failure is MathError
  Own,     // a kernel of its own in BlockKernels.cpp
};

// Where a function's derivative comes from.
enum class TDerivativeForm : std::uint8_t {
  Slope,     // the row's Slope
  Constant,  // piecewise constant: 0 wherever it has a derivative, its result carries no tangent
  Value,     // the function's own value (exp)
};

// The slopes df/da of the functions at the argument a and the function's value r there
// (reusing r where the slope is a function of it saves a library call). They differentiate
// what the function computes, the range policy included, rather than the textbook function
// where the two differ; where there is no derivative they are infinite or NaN.
namespace slope {
// 0 at a = 0, the middle of the one-sided derivatives -1 and 1.
inline double Abs(double a, double) {
  return a > 0.0 ? 1.0 : (a < 0.0 ? -1.0 : 0.0);
}
// (1-a)(1+a) keeps its precision near |a| = 1, where 1 - a*a cancels.
inline double Acos(double a, double) {
  return -1.0 / std::sqrt((1.0 - a) * (1.0 + a));
}
inline double Asin(double a, double) {
  return 1.0 / std::sqrt((1.0 - a) * (1.0 + a));
}
inline double Atan(double a, double) {
  return 1.0 / (1.0 + a * a);
}
// The trigonometric slopes reduce a huge argument as the functions themselves do.
inline double Cos(double a, double) {
  return -math::Sin(a);
}
inline double Sin(double a, double) {
  return math::Cos(a);
}
inline double Tan(double, double r) {
  return 1.0 + r * r;
}
inline double Cosh(double a, double) {
  return math::Sinh(a);
}
inline double Sinh(double a, double) {
  return math::Cosh(a);
}
// 1/cosh^2 rather than 1 - r^2, which loses every digit once tanh rounds to near 1.
inline double Tanh(double a, double) {
  const double c = std::cosh(a);
  return 1.0 / (c * c);
}
inline double Ln(double a, double) {
  return 1.0 / a;
}
inline double Log10(double a, double) {
  return std::numbers::log10e / a;
}
// Infinite at a = 0.
inline double Sqrt(double, double r) {
  return 0.5 / r;
}
}  // namespace slope

struct TFunctionRow {
  // As a formula writes it, in any letter case; Alias is a second name, or empty.
  std::string_view Name;
  std::string_view Alias;
  TOpCode Code;
  // The arguments in its brackets.
  int Arity;
  // The value at a point, under the failure policy (Failure says how it can fail).
  double (*Value)(double);
  TFunctionFailure Failure;
  TBlockForm Block;
  TDerivativeForm Derivative;
  // df/da at the argument a and the value r, where Derivative is Slope; else null.
  double (*Slope)(double a, double r);
};

namespace function_rows {
using F = TFunctionFailure;
using B = TBlockForm;
using D = TDerivativeForm;
using C = TOpCode;
}  // namespace function_rows

// In the order of their codes, from TOpCode::FirstFunction on.
inline constexpr std::array<TFunctionRow, FunctionCodeCount> FunctionRows = [] {
  using namespace function_rows;
  return std::array<TFunctionRow, FunctionCodeCount>{{
      {"abs", {}, C::Abs, 1, math::Abs, F::Never, B::Vector, D::Slope, slope::Abs},
      {"acos", {}, C::Acos, 1, math::Acos, F::MathError, B::Loop, D::Slope, slope::Acos},
      {"asin", {}, C::Asin, 1, math::Asin, F::MathError, B::Loop, D::Slope, slope::Asin},
      {"atan", {}, C::Atan, 1, math::Atan, F::Never, B::Loop, D::Slope, slope::Atan},
      {"ceil", {}, C::Ceil, 1, math::Ceil, F::Never, B::Vector, D::Constant, nullptr},
      {"cos", {}, C::Cos, 1, math::Cos, F::MathError, B::Loop, D::Slope, slope::Cos},
      {"cosh", {}, C::Cosh, 1, math::Cosh, F::Never, B::Loop, D::Slope, slope::Cosh},
      {"exp", {}, C::Exp, 1, math::Exp, F::Never, B::Own, D::Value, nullptr},
      {"floor", {}, C::Floor, 1, math::Floor, F::Never, B::Vector, D::Constant, nullptr},
      {"sign", {}, C::Sign, 1, op::Sign, F::Never, B::Vector, D::Constant, nullptr},
      {"fact", {}, C::Fact, 1, op::Fact, F::Fault, B::Own, D::Constant, nullptr},
      {"int", {}, C::Int, 1, op::Int, F::Fault, B::Own, D::Constant, nullptr},
      {"ln", "log", C::Ln, 1, math::Log, F::MathError, B::Loop, D::Slope, slope::Ln},
      {"log10", {}, C::Log10, 1, math::Log10, F::MathError, B::Loop, D::Slope, slope::Log10},
      {"round", {}, C::Round, 1, op::Round, F::Fault, B::Own, D::Constant, nullptr},
      {"sin", {}, C::Sin, 1, math::Sin, F::MathError, B::Loop, D::Slope, slope::Sin},
      {"sinh", {}, C::Sinh, 1, math::Sinh, F::Never, B::Loop, D::Slope, slope::Sinh},
      {"sqrt", {}, C::Sqrt, 1, math::Sqrt, F::MathError, B::Loop, D::Slope, slope::Sqrt},
      {"tan", {}, C::Tan, 1, math::Tan, F::MathError, B::Loop, D::Slope, slope::Tan},
      {"tanh", {}, C::Tanh, 1, math::Tanh, F::Never, B::Loop, D::Slope, slope::Tanh},
  }};
}();

// The row of a function code.
constexpr const TFunctionRow& FunctionRow(TOpCode code) {
  return FunctionRows[static_cast<std::size_t>(code) -
                      static_cast<std::size_t>(TOpCode::FirstFunction)];
}

namespace function_rows {
// What the evaluators rely on: each row at its code, one argument (the call syntax reads one
// expression), a vector loop only where nothing can fail, a fault only in a kernel of its
// own. The function pointers (a value in every row, a slope exactly where the derivative is
// one) are checked by the rows' test: a sanitizer build cannot compare them at compile time.
constexpr bool Consistent() {
  for (std::size_t i = 0; i < FunctionRows.size(); ++i) {
    const TFunctionRow& row = FunctionRows[i];
    if (static_cast<std::size_t>(row.Code) != static_cast<std::size_t>(TOpCode::FirstFunction) + i)
      return false;
    if (row.Arity != 1 || row.Name.empty()) return false;
    if (row.Block == TBlockForm::Vector && row.Failure != TFunctionFailure::Never) return false;
    if (row.Failure == TFunctionFailure::Fault && row.Block != TBlockForm::Own) return false;
  }
  return true;
}
static_assert(Consistent(), "see Consistent");
}  // namespace function_rows

}  // namespace sa

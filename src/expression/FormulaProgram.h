// The executable form of a compiled formula: the operation codes and the step record that
// Evaluate runs and that any other evaluator of the same program (say, over rows) walks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sa {

// One code per operation of a program. Every operand of a step comes through one of the
// step's references when it has one, else from the value stack; the result is pushed.
// Push pushes the value behind Operand. A binary code (Add to Pow, and PowInt) computes
// a op b: b is the value behind Operand, else the top value, taken off; a is the value
// behind Left, else the (then) top value, taken off. PowInt raises a to the small constant
// integer Exponent of the step; its Operand is the literal of that exponent. A function code
// and Neg take their argument through Left, else off the top. The function codes, Abs to
// Tanh, each have their row in FunctionRows.h, in this order.
enum class TOpCode : std::uint8_t {
  Push,
  Neg,
  Add,
  Sub,
  Mul,
  Div,
  Mod,
  Pow,
  PowInt,
  Abs,
  Acos,
  Asin,
  Atan,
  Ceil,
  Cos,
  Cosh,
  Exp,
  Floor,
  Sign,
  Fact,
  Int,
  Ln,
  Log10,
  Round,
  Sin,
  Sinh,
  Sqrt,
  Tan,
  Tanh,
  Count,  // one past the last code
  FirstFunction = Abs,
};

// The built-in functions: the codes from FirstFunction up to Count.
inline constexpr std::size_t FunctionCodeCount =
    static_cast<std::size_t>(TOpCode::Count) - static_cast<std::size_t>(TOpCode::FirstFunction);

constexpr bool IsFunctionCode(TOpCode code) {
  return code >= TOpCode::FirstFunction && code < TOpCode::Count;
}

// Whether code takes two operands, a op b: Add to Pow, and PowInt.
constexpr bool IsBinaryCode(TOpCode code) {
  switch (code) {
    case TOpCode::Add:
    case TOpCode::Sub:
    case TOpCode::Mul:
    case TOpCode::Div:
    case TOpCode::Mod:
    case TOpCode::Pow:
    case TOpCode::PowInt:
      return true;
    default:
      return false;
  }
}

// The value stack while a program runs. Value is the top value, kept out of memory so that
// it passes from step to step in a register; the values below it lie in memory just under
// Top. (The first push stores the initial Value, a dummy, in the bottom slot.)
struct TEvalState {
  double* Top;
  double Value;
};

struct TFormulaStep;

// The routine of one step. It runs the step and then the rest of the program, calling the
// next step's routine as its last act (the program ends with a step whose routine only
// returns), and returns the final state. A Top of nullptr means that a step set the thread's
// math-error mark (its result is in Value all the same) and that no further step ran.
// Floating-point faults leave it as TFloatingPointFault.
using TOpRoutine = TEvalState (*)(const TFormulaStep* step, TEvalState state);

struct TFormulaStep {
  TOpRoutine Routine;
  // The left operand of a binary step or the argument of a function, when it is a plain
  // value (a literal, a name or a constant) rather than a result; else nullptr.
  const double* Left;
  // What Push pushes, or the right operand of a binary step when it is a plain value (for
  // PowInt its exponent literal); else nullptr.
  const double* Operand;
  TOpCode Code;
  // The exponent of a PowInt step, 0 for every other code.
  std::int8_t Exponent;
};

}  // namespace sa

// Step routines: thin shells over the scalar operations of Arithmetic.h, MathPolicy.h and
// IntegerPower.h, which define what every operation computes (the built-in functions'
// through their rows, FunctionRows.h). Each routine ends by calling
// the next step's routine in tail position, which the optimiser turns into a jump: a step
// costs one indirect jump, predicted per routine, and the top value stays in a register.
// Variants by where the operands come from: Stack (all off the stack), Operand (the right
// one through a reference), Left (the left one or the argument through a reference), Both.

#include "expression/Operations.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "expression/Arithmetic.h"
#include "expression/FunctionRows.h"
#include "expression/IntegerPower.h"
#include "expression/MathPolicy.h"
#include "expression/ProcessorFeatures.h"

namespace sa {
namespace {

using TUnary = double (*)(double);
using TBinary = double (*)(double, double);

[[gnu::always_inline]] inline TEvalState Next(const TFormulaStep* step, double* top, double value) {
  return step[1].Routine(step + 1, {top, value});
}

// A step that takes all its operands through references pushes its result: the old top
// value goes to memory.
[[gnu::always_inline]] inline double* Spill(TEvalState state) {
  *state.Top = state.Value;
  return state.Top + 1;
}

TEvalState Finish(const TFormulaStep*, TEvalState state) {
  return state;
}

TEvalState Push(const TFormulaStep* step, TEvalState state) {
  return Next(step, Spill(state), *step->Operand);
}

// a below the top, b the top.
template <TBinary F>
TEvalState BinaryStack(const TFormulaStep* step, TEvalState state) {
  double* top = state.Top - 1;
  return Next(step, top, F(*top, state.Value));
}

// a the top, b through Operand.
template <TBinary F>
TEvalState BinaryOperand(const TFormulaStep* step, TEvalState state) {
  return Next(step, state.Top, F(state.Value, *step->Operand));
}

// a through Left, b the top.
template <TBinary F>
TEvalState BinaryLeft(const TFormulaStep* step, TEvalState state) {
  return Next(step, state.Top, F(*step->Left, state.Value));
}

// a through Left, b through Operand.
template <TBinary F>
TEvalState BinaryBoth(const TFormulaStep* step, TEvalState state) {
  return Next(step, Spill(state), F(*step->Left, *step->Operand));
}

template <TUnary F>
TEvalState Unary(const TFormulaStep* step, TEvalState state) {
  return Next(step, state.Top, F(state.Value));
}

template <TUnary F>
TEvalState UnaryLeft(const TFormulaStep* step, TEvalState state) {
  return Next(step, Spill(state), F(*step->Left));
}

// The functions that can report a domain or singularity error stop the program there.
template <TUnary F>
TEvalState CheckedUnary(const TFormulaStep* step, TEvalState state) {
  const double value = F(state.Value);
  if (MathErrorMarked()) return {nullptr, value};
  return Next(step, state.Top, value);
}

template <TUnary F>
TEvalState CheckedUnaryLeft(const TFormulaStep* step, TEvalState state) {
  double* top = Spill(state);
  const double value = F(*step->Left);
  if (MathErrorMarked()) return {nullptr, value};
  return Next(step, top, value);
}

TEvalState PowerStack(const TFormulaStep* step, TEvalState state) {
  double* top = state.Top - 1;
  const double value = math::Power(*top, state.Value);
  if (MathErrorMarked()) return {nullptr, value};
  return Next(step, top, value);
}

TEvalState PowerOperand(const TFormulaStep* step, TEvalState state) {
  const double value = math::Power(state.Value, *step->Operand);
  if (MathErrorMarked()) return {nullptr, value};
  return Next(step, state.Top, value);
}

TEvalState PowerLeft(const TFormulaStep* step, TEvalState state) {
  const double value = math::Power(*step->Left, state.Value);
  if (MathErrorMarked()) return {nullptr, value};
  return Next(step, state.Top, value);
}

TEvalState PowerBoth(const TFormulaStep* step, TEvalState state) {
  double* top = Spill(state);
  const double value = math::Power(*step->Left, *step->Operand);
  if (MathErrorMarked()) return {nullptr, value};
  return Next(step, top, value);
}

// An integer exponent of 2 or more never meets a domain error. The Fma variants are
// compiled for processors with a fused multiply-add and chosen only on one.
template <int N>
TEvalState PowInt(const TFormulaStep* step, TEvalState state) {
  return Next(step, state.Top, IntegerPowerOf<N>(state.Value, *step->Operand));
}

template <int N>
TEvalState PowIntLeft(const TFormulaStep* step, TEvalState state) {
  return Next(step, Spill(state), IntegerPowerOf<N>(*step->Left, *step->Operand));
}

#if SA_X86_64_KERNELS
template <int N>
[[gnu::target("fma")]] TEvalState PowIntFma(const TFormulaStep* step, TEvalState state) {
  return Next(step, state.Top, IntegerPowerOf<N, true>(state.Value, *step->Operand));
}

template <int N>
[[gnu::target("fma")]] TEvalState PowIntLeftFma(const TFormulaStep* step, TEvalState state) {
  return Next(step, Spill(state), IntegerPowerOf<N, true>(*step->Left, *step->Operand));
}

// Indexed by exponent - MinIntegerExponent; [left][fma].
template <int... N>
constexpr TOpRoutine kPowIntRoutines[2][2][sizeof...(N)] = {
    {{PowInt<N>...}, {PowIntFma<N>...}},
    {{PowIntLeft<N>...}, {PowIntLeftFma<N>...}},
};
#else
// No fused variants: the fma index is always 0.
template <int... N>
constexpr TOpRoutine kPowIntRoutines[2][1][sizeof...(N)] = {{{PowInt<N>...}}, {{PowIntLeft<N>...}}};
#endif
constexpr auto& kPowInt = kPowIntRoutines<2, 3, 4, 5, 6, 7, 8>;
static_assert(std::size(kPowInt[0][0]) == MaxIntegerExponent - MinIntegerExponent + 1);

template <TBinary F>
TOpRoutine Binary(bool left, bool operand) {
  if (!operand) return left ? BinaryLeft<F> : BinaryStack<F>;
  return left ? BinaryBoth<F> : BinaryOperand<F>;
}

template <TUnary F>
TOpRoutine Function(bool left) {
  return left ? UnaryLeft<F> : Unary<F>;
}

// The routines of the built-in functions by their rows, [function][left]: a function that
// can report a math error stops the program there.
template <std::size_t I>
constexpr std::array<TOpRoutine, 2> FunctionRoutines() {
  constexpr TFunctionRow row = FunctionRows[I];
  if constexpr (row.Failure == TFunctionFailure::MathError) {
    return {CheckedUnary<row.Value>, CheckedUnaryLeft<row.Value>};
  } else {
    return {Unary<row.Value>, UnaryLeft<row.Value>};
  }
}
template <std::size_t... I>
constexpr std::array<std::array<TOpRoutine, 2>, sizeof...(I)> FunctionRoutineTable(
    std::index_sequence<I...>) {
  return {FunctionRoutines<I>()...};
}
constexpr auto kFunctionRoutines = FunctionRoutineTable(std::make_index_sequence<FunctionCodeCount>());

}  // namespace

TOpRoutine FinishRoutine() {
  return Finish;
}

TOpRoutine OperationRoutine(TOpCode code, bool left, bool operand, int exponent) {
  switch (code) {
    case TOpCode::Push:
      return Push;
    case TOpCode::Neg:
      return Function<op::Neg>(left);
    case TOpCode::Add:
      return Binary<op::Add>(left, operand);
    case TOpCode::Sub:
      return Binary<op::Sub>(left, operand);
    case TOpCode::Mul:
      return Binary<op::Mul>(left, operand);
    case TOpCode::Div:
      return Binary<op::Div>(left, operand);
    case TOpCode::Mod:
      return Binary<op::Mod>(left, operand);
    case TOpCode::Pow:
      if (!operand) return left ? PowerLeft : PowerStack;
      return left ? PowerBoth : PowerOperand;
    case TOpCode::PowInt:
      return kPowInt[left ? 1 : 0][ProcessorHasFma() ? 1 : 0]
                    [static_cast<std::size_t>(exponent - MinIntegerExponent)];
    default:
      break;
  }
  if (IsFunctionCode(code))
    return kFunctionRoutines[static_cast<std::size_t>(code) -
                             static_cast<std::size_t>(TOpCode::FirstFunction)][left ? 1 : 0];
  return nullptr;
}

}  // namespace sa

// The derivative of every operation of a compiled program with respect to its operands: one
// table, indexed by operation code, that the derivative evaluator applies over blocks of rows.
#pragma once

#include <cstdint>

#include "expression/FormulaProgram.h"

namespace sa {

// Fills the local partial derivatives of an operation r = a op b (or r = f(a)) for the rows
// 0..n-1: pa[i] = dr/da and pb[i] = dr/db at a[i], b[i] and the operation's value r[i]; each
// only when its pointer is not nullptr (pb is nullptr for a code with one operand). An
// operand chosen as shared is one value for every row, passed by a pointer to it. Where the
// operation is not differentiable the partial is infinite or NaN.
using TPartialsKernel = void (*)(double* pa, double* pb, const double* a, const double* b,
                                 const double* r, int n);

// Where a partial derivative of an operation comes from.
enum class TPartial : std::uint8_t {
  Computed,      // the rule's kernel computes it for each row
  One,           // it is 1 (a sum)
  MinusOne,      // it is -1 (a difference's right operand, a negation)
  OtherOperand,  // it is the value of the other operand (a product)
  Result,        // it is the operation's own value (exp)
};

struct TDerivativeRule {
  TOpCode Code;
  // The operation is piecewise constant in its operands (int, round, floor, ceil, sign, fact):
  // its derivative is 0 wherever it has one, and its result carries no tangent.
  bool Constant;
  // dr/da, and dr/db for a code with two operands.
  TPartial A;
  TPartial B;
  // The kernel of the Computed partials for operands of which aShared and bShared have one
  // value for every row (both true: the caller runs the kernel over one row); exponent: that
  // of a PowInt step. nullptr where no partial is Computed, and for Push.
  TPartialsKernel (*Kernel)(bool aShared, bool bShared, int exponent);
};

// The rule of code.
const TDerivativeRule& DerivativeRule(TOpCode code);

}  // namespace sa

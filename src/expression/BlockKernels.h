// The loops that run one operation of a compiled program over the rows of a block, each
// computing for every row exactly what the operation's step computes for that row alone.
#pragma once

#include <cstdint>

#include "expression/FormulaProgram.h"
#include "expression/Formula.h"

namespace sa {

// How a row's evaluation failed: the outcome Evaluate has for that row. A math error is a
// domain, singularity or loss-of-significance error of a library function (Evaluate returns
// false); a fault is the TFloatingPointFault that Evaluate throws. NotDifferentiable is only
// reported by an evaluation of derivatives: the row has a value but the formula has no
// finite derivative there (see DerivativeEvaluate.h).
struct TRowFailure {
  enum class TCause : std::uint8_t { None, MathError, Fault, NotDifferentiable };
  TCause Cause = TCause::None;
  // Meaningful when Cause is Fault.
  TFloatingPointFault::Kind Fault = TFloatingPointFault::Kind::InvalidOperation;

  friend bool operator==(const TRowFailure&, const TRowFailure&) = default;
};

// Runs one operation over the rows 0..n-1 (n >= 1): r[i] := the operation of a[i] (and
// b[i]). An operand that has one value for every row is passed as a pointer to that value;
// the kernel was chosen knowing which operands are. r overlaps neither operand. Returns the
// number of leading rows for which the operation succeeded, n when every row did; when it
// returns k < n, row k is the first row at which the operation fails, failure says how,
// and r[k..n-1] is unspecified. A row's failure is never thrown.
using TBlockKernel = int (*)(double* r, const double* a, const double* b, int n,
                             TRowFailure& failure);

// The kernel of an operation of code. aShared: its left operand (or its argument) has one
// value for every row; bShared: its right operand has. PowInt takes its exponent (2 to 8)
// in exponent and the exponent literal as b. Push has no kernel (nullptr).
TBlockKernel BlockKernel(TOpCode code, bool aShared, bool bShared, int exponent = 0);

}  // namespace sa

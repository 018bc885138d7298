// Plain arithmetic of the formula language: the operators and the integer functions, with
// the floating-point faults they raise instead of hardware traps.
#pragma once

#include <cmath>
#include <cstdint>

#include "expression/Formula.h"

namespace sa::op {

// Throws TFloatingPointFault of that kind.
[[noreturn]] void RaiseFault(TFloatingPointFault::Kind kind);

// Whether a non-finite result r of a plain operation on a and b is a fault, and of which
// kind, as IEEE arithmetic signals it: a NaN made from operands that are no NaN is an
// invalid operation (0/0, inf-inf, 0*inf, inf/inf), an infinity made from finite operands
// an overflow. False when the operands already explain r.
inline bool NonFiniteFault(double a, double b, double r, TFloatingPointFault::Kind& kind) {
  if (std::isnan(r)) {
    kind = TFloatingPointFault::Kind::InvalidOperation;
    return !std::isnan(a) && !std::isnan(b);
  }
  kind = TFloatingPointFault::Kind::Overflow;
  return std::isfinite(a) && std::isfinite(b);
}

// Raises the fault NonFiniteFault finds; returns r when there is none.
double NonFiniteResult(double a, double b, double r);

// 0/0: the one division by zero that is not absorbed.
inline bool ZeroByZero(double a, double b) {
  return a == 0.0 && b == 0.0;
}

// a/b for b = +0 or -0: 0/0 is an invalid operation; a finite nonzero a gives the largest
// double with the sign of a (the division by zero is absorbed); a NaN or an infinite a
// gives what IEEE division gives.
double DivideByZero(double a, double b);

inline double Checked(double a, double b, double r) {
  if (std::isfinite(r)) [[likely]]
    return r;
  return NonFiniteResult(a, b, r);
}

inline double Neg(double x) {
  return x * -1.0;
}
inline double Add(double a, double b) {
  return Checked(a, b, a + b);
}
inline double Sub(double a, double b) {
  return Checked(a, b, a - b);
}
inline double Mul(double a, double b) {
  return Checked(a, b, a * b);
}

inline double Div(double a, double b) {
  if (b == 0.0) [[unlikely]]
    return DivideByZero(a, b);
  return Checked(a, b, a / b);
}

// The remainder of a/b with the quotient truncated toward zero, after the fixed cases in
// this order: b = 0 gives 0; b infinite or NaN gives a; a zero, infinite or NaN gives 0.
inline double Mod(double a, double b) {
  if (b == 0.0) return 0.0;
  if (!std::isfinite(b)) return a;
  if (a == 0.0 || !std::isfinite(a)) return 0.0;
  return std::fmod(a, b);
}

// 1 for x > 0, 0 for x = 0, -1 otherwise (a NaN included).
inline double Sign(double x) {
  return x > 0.0 ? 1.0 : (x == 0.0 ? 0.0 : -1.0);
}

// |x| >= 2^63 and a NaN have no integer part Int can form: an invalid operation.
inline bool IntFaults(double x) {
  return !(std::fabs(x) < 0x1p63);
}

// Int for an x that IntFaults lets through.
inline double IntUnchecked(double x) {
  const auto wide = static_cast<std::int64_t>(x);
  return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(wide)));
}

// x truncated toward zero through a 64-bit integer and then wrapped to a signed 32-bit one
// (3000000000 gives -1294967296). |x| >= 2^63 and a NaN are an invalid operation.
inline double Int(double x) {
  if (IntFaults(x)) [[unlikely]]
    RaiseFault(TFloatingPointFault::Kind::InvalidOperation);
  return IntUnchecked(x);
}

// Int(x + 0.5): halves move up, so round(-2.5) is -2 and round(-2.7) is -2.
inline double Round(double x) {
  return Int(x + 0.5);
}

// The first factorial that passes the largest double.
inline constexpr double FactOverflowArgument = 171.0;

// x >= 171 and a NaN make the running product of Fact pass the largest double (a NaN
// never stops its counter): an overflow.
inline bool FactOverflows(double x) {
  return !(x < 2.0) && !(x < FactOverflowArgument);
}

// Fact for an x that FactOverflows lets through.
double FactUnchecked(double x);

// 1 for x < 2, else 2*3*...*k for the largest integer k <= x, the product rounded after
// every factor. x >= 171 and a NaN overflow.
double Fact(double x);

}  // namespace sa::op

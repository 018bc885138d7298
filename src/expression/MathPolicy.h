// The program-wide handling of errors that the library math functions report, and the two
// marks of the calling thread through which a formula evaluation learns of them.
#pragma once

#include <cmath>

namespace sa {

// The largest double: the result of every overflow of a library function, whatever the
// sign of the true result.
inline constexpr double MathOverflowValue = 1.7976931348623157e308;
// The smallest positive normalised double: the result of every underflow.
inline constexpr double MathUnderflowValue = 2.2250738585072014e-308;

// Both marks belong to the calling thread. The evaluating mark is set while a formula is
// evaluated on it; the math-error mark is set by a domain or singularity error of a library
// function while the evaluating mark is set.
namespace detail {
inline constinit thread_local bool t_evaluating = false;
inline constinit thread_local bool t_mathError = false;
}  // namespace detail

inline bool IsEvaluating() {
  return detail::t_evaluating;
}
inline bool MathErrorMarked() {
  return detail::t_mathError;
}
// Whether the math-error mark was set; clears it, so that an evaluation over many rows can
// go on with the next row after one row's error.
inline bool TakeMathError() {
  const bool marked = detail::t_mathError;
  detail::t_mathError = false;
  return marked;
}

// Holds the evaluating mark for its lifetime, starting with a clear math-error mark, and
// clears both marks on every way out (a floating-point fault included). Scopes do not nest.
class TEvaluationScope {
 public:
  TEvaluationScope() {
    detail::t_evaluating = true;
    detail::t_mathError = false;
  }
  ~TEvaluationScope() {
    detail::t_evaluating = false;
    detail::t_mathError = false;
  }
  TEvaluationScope(const TEvaluationScope&) = delete;
  TEvaluationScope& operator=(const TEvaluationScope&) = delete;
};

// The library functions under the policy, for the formula language and for every other
// computation of the program:
// - overflow (a finite argument, a true result beyond the double range) gives
//   MathOverflowValue, underflow (a finite argument, a nonzero true result below the
//   normalised range) gives MathUnderflowValue;
// - sin, cos and tan of a finite |x| >= 2^63 are taken of fmod(x, 6.283185307179586);
// - a domain or singularity error sets the math-error mark while the evaluating mark is
//   set; either way the library's own result is returned.
// Arguments and results are in radians where angles are concerned.
namespace math {

double Sqrt(double x);   // x < 0: domain error
double Log(double x);    // x < 0: domain error; x = 0: singularity
double Log10(double x);  // as Log
double Exp(double x);    // overflow, underflow

// What Exp makes of r = std::exp(x): for a finite x, an infinite r becomes MathOverflowValue
// and an r below the normalised range MathUnderflowValue. Written without branches, so that
// a loop applying it to many results vectorises.
inline double ExpPolicy(double x, double r) {
  const double size = r < 0.0 ? -r : r;
  const double ranged = size > 1.7976931348623157e308
                            ? MathOverflowValue
                            : (size < MathUnderflowValue ? MathUnderflowValue : r);
  const double xSize = x < 0.0 ? -x : x;
  return xSize <= 1.7976931348623157e308 ? ranged : r;
}
double Sinh(double x);  // overflow
double Cosh(double x);  // overflow
double Asin(double x);  // |x| > 1: domain error
double Acos(double x);  // |x| > 1: domain error
double Sin(double x);   // huge |x| reduced; infinite x: domain error
double Cos(double x);   // as Sin
double Tan(double x);   // as Sin

// a^b as the formula language defines it, in this order: a = 0 gives +0 for b > 0 and is a
// domain error for b <= 0; b = 0 gives 1; a < 0 with a finite non-integer b is a domain
// error; otherwise pow(a, b), overflow and underflow under the policy.
double Power(double a, double b);

// Marks a domain or singularity error found outside the functions above: sets the
// math-error mark while the evaluating mark is set.
void ReportDomainError();

// The functions that report no error, as routines of the same shape as those above.
inline double Abs(double x) {
  return std::fabs(x);
}
inline double Atan(double x) {
  return std::atan(x);
}
inline double Ceil(double x) {
  return std::ceil(x);
}
inline double Floor(double x) {
  return std::floor(x);
}
inline double Tanh(double x) {
  return std::tanh(x);
}

}  // namespace math
}  // namespace sa

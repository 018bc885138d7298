// The math-error policy: explicit tests around the library calls stand in for a library
// error hook, so the outcome does not depend on errno or on floating-point traps.

#include "expression/MathPolicy.h"

#include <cmath>
#include <cstdint>

namespace sa {
namespace {

// 2*pi rounded to double: the modulus that reduces a huge argument of sin, cos and tan.
constexpr double kTwoPi = 6.283185307179586;
// From here on a double has no fractional bits left for the trigonometric functions.
constexpr double kTrigLimit = 0x1p63;

// Overflow and underflow of a result computed from finite arguments whose true value is
// not zero.
double RangePolicy(double r) {
  if (std::isinf(r)) return MathOverflowValue;
  if (std::fabs(r) < MathUnderflowValue) return MathUnderflowValue;
  return r;
}

bool IsInteger(double finite) {
  return std::fabs(finite) >= 0x1p52 ||
         static_cast<double>(static_cast<std::int64_t>(finite)) == finite;
}

// A huge finite argument is reduced; an infinite one has no sine at all.
double TrigArgument(double x) {
  if (std::fabs(x) >= kTrigLimit) {
    if (std::isinf(x)) {
      math::ReportDomainError();
      return x;
    }
    return std::fmod(x, kTwoPi);
  }
  return x;
}

}  // namespace

namespace math {

void ReportDomainError() {
  if (detail::t_evaluating) detail::t_mathError = true;
}

double Sqrt(double x) {
  if (x < 0.0) ReportDomainError();
  return std::sqrt(x);
}

double Log(double x) {
  if (x <= 0.0) ReportDomainError();
  return std::log(x);
}

double Log10(double x) {
  if (x <= 0.0) ReportDomainError();
  return std::log10(x);
}

double Exp(double x) {
  return ExpPolicy(x, std::exp(x));
}

double Sinh(double x) {
  const double r = std::sinh(x);
  return std::isinf(r) && std::isfinite(x) ? MathOverflowValue : r;
}

double Cosh(double x) {
  const double r = std::cosh(x);
  return std::isinf(r) && std::isfinite(x) ? MathOverflowValue : r;
}

double Asin(double x) {
  if (std::fabs(x) > 1.0) ReportDomainError();
  return std::asin(x);
}

double Acos(double x) {
  if (std::fabs(x) > 1.0) ReportDomainError();
  return std::acos(x);
}

double Sin(double x) {
  return std::sin(TrigArgument(x));
}
double Cos(double x) {
  return std::cos(TrigArgument(x));
}
double Tan(double x) {
  return std::tan(TrigArgument(x));
}

double Power(double a, double b) {
  if (a == 0.0) {
    if (b > 0.0) return 0.0;
    if (b <= 0.0) ReportDomainError();
    return std::pow(a, b);
  }
  if (b == 0.0) return 1.0;
  const bool finite = std::isfinite(a) && std::isfinite(b);
  if (a < 0.0 && std::isfinite(b) && !IsInteger(b)) {
    ReportDomainError();
    return std::pow(a, b);
  }
  const double r = std::pow(a, b);
  return finite ? RangePolicy(r) : r;
}

}  // namespace math
}  // namespace sa

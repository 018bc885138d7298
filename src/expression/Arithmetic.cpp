// Fault classification and the factorial table of the plain arithmetic.

#include "expression/Arithmetic.h"

#include <array>

#include "expression/MathPolicy.h"

namespace sa {

TFloatingPointFault::TFloatingPointFault(Kind kind)
    : std::runtime_error(std::string("floating-point ") + KindText(kind)), kind_(kind) {}

const char* TFloatingPointFault::KindText(Kind kind) {
  switch (kind) {
    case Kind::InvalidOperation:
      return "invalid operation";
    case Kind::DivisionByZero:
      return "division by zero";
    case Kind::Overflow:
      return "overflow";
  }
  return "invalid operation";
}

namespace op {
namespace {

// The first factorial that passes the largest double.
constexpr int kFactOverflow = 171;

// Entry k is the product 2*3*...*k, rounded after every factor exactly as a running
// product in double computes it.
constexpr std::array<double, kFactOverflow> kFactorials = [] {
  std::array<double, kFactOverflow> table{};
  double product = 1.0;
  table[0] = table[1] = 1.0;
  for (int k = 2; k < kFactOverflow; ++k) {
    product *= k;
    table[k] = product;
  }
  return table;
}();

}  // namespace

void RaiseFault(TFloatingPointFault::Kind kind) {
  throw TFloatingPointFault(kind);
}

double NonFiniteResult(double a, double b, double r) {
  if (std::isnan(r)) {
    if (!std::isnan(a) && !std::isnan(b)) RaiseFault(TFloatingPointFault::Kind::InvalidOperation);
    return r;
  }
  if (std::isfinite(a) && std::isfinite(b)) RaiseFault(TFloatingPointFault::Kind::Overflow);
  return r;
}

double DivideByZero(double a, double b) {
  if (a == 0.0) RaiseFault(TFloatingPointFault::Kind::InvalidOperation);
  if (std::isnan(a)) return a;
  if (std::isinf(a)) return std::signbit(b) ? -a : a;
  return a < 0.0 ? -MathOverflowValue : MathOverflowValue;
}

double Fact(double x) {
  if (x < 2.0) return 1.0;
  // The running product passes the largest double at the factor 171; a NaN never stops
  // the counter, so it overflows too.
  if (!(x < kFactOverflow)) RaiseFault(TFloatingPointFault::Kind::Overflow);
  return kFactorials[static_cast<int>(x)];
}

}  // namespace op
}  // namespace sa

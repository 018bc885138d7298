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

constexpr int kFactOverflow = static_cast<int>(FactOverflowArgument);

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
  TFloatingPointFault::Kind kind;
  if (NonFiniteFault(a, b, r, kind)) RaiseFault(kind);
  return r;
}

double DivideByZero(double a, double b) {
  if (ZeroByZero(a, b)) RaiseFault(TFloatingPointFault::Kind::InvalidOperation);
  if (std::isnan(a)) return a;
  if (std::isinf(a)) return std::signbit(b) ? -a : a;
  return a < 0.0 ? -MathOverflowValue : MathOverflowValue;
}

double FactUnchecked(double x) {
  return x < 2.0 ? 1.0 : kFactorials[static_cast<int>(x)];
}

double Fact(double x) {
  if (FactOverflows(x)) RaiseFault(TFloatingPointFault::Kind::Overflow);
  return FactUnchecked(x);
}

}  // namespace op
}  // namespace sa

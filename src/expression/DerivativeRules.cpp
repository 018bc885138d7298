// The partial derivatives of each operation, written in terms of its operands a, b and its
// value r (reusing r where the derivative is a function of it saves a library call); those
// of the built-in functions are their rows' slopes (FunctionRows.h). The rules differentiate
// what the operation computes, including the fixed cases of Mod and of the range policy,
// rather than the textbook function where the two differ.

#include "expression/DerivativeRules.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "expression/BlockLoops.h"
#include "expression/FunctionRows.h"
#include "expression/IntegerPower.h"
#include "expression/MathPolicy.h"
#include "expression/ProcessorFeatures.h"

namespace sa {
namespace {

using block::TArg;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A rule is a type with A(a, b, r) = dr/da and, for two operands, B(a, b, r) = dr/db. The
// sum, the difference, the negation, the product and exp need none: their partials are
// constants or values that the derivative pass reads where they lie (see kRules).

// At b = 0 the quotient is replaced by the largest double: -r/b is infinite there.
struct TDiv {
  static double A(double, double b, double) { return 1.0 / b; }
  static double B(double, double b, double r) { return -r / b; }
};
// a % b = a - q*b with q = a/b truncated, constant in q between the jumps at a = k*b: the
// partials are 1 and -q there. The fixed cases (b = 0 or a infinite give 0, b infinite
// gives a) are constant in what they do not return. q is recovered exactly from a - r,
// which is q*b in exact arithmetic, by rounding.
struct TMod {
  static bool Fixed(double a, double b) { return b == 0.0 || !std::isfinite(a); }
  static double A(double a, double b, double) {
    if (Fixed(a, b)) return 0.0;
    return 1.0;
  }
  static double B(double a, double b, double r) {
    if (Fixed(a, b) || !std::isfinite(b)) return 0.0;
    return -std::nearbyint((a - r) / b);
  }
};
// d(a^b)/da = b*a^(b-1); d(a^b)/db = a^b*ln a, which exists only for a > 0: elsewhere the
// power is defined for integer b alone, so it has no derivative in b.
struct TPow {
  static double A(double a, double b, double) { return b * std::pow(a, b - 1.0); }
  static double B(double a, double, double r) { return a > 0.0 ? r * std::log(a) : kNaN; }
};
// N*a^(N-1) by products: the exponent is a small integer literal, which carries no tangent.
template <int N>
struct TPowInt {
  static double A(double a, double, double) {
    double power = a;
    for (int k = 2; k < N; ++k) power *= a;
    return N * power;
  }
  static double B(double, double, double) { return 0.0; }
};
// A function's rule is its row's slope.
template <double (*Slope)(double, double)>
struct TSlope {
  static double A(double a, double, double r) { return Slope(a, r); }
};

template <class Rule>
constexpr bool kTwoOperands = requires {
  &Rule::B;
};

template <class Rule, bool kA, bool kB>
[[gnu::always_inline]] inline void BinaryBody(double* pa, double* pb, const double* pA,
                                              const double* pB, const double* r, int n) {
  const TArg<kA> a(pA);
  const TArg<kB> b(pB);
  if (pa != nullptr) {
    for (int i = 0; i < n; ++i) pa[i] = Rule::A(a[i], b[i], r[i]);
  }
  if (pb != nullptr) {
    for (int i = 0; i < n; ++i) pb[i] = Rule::B(a[i], b[i], r[i]);
  }
}
template <class Rule>
[[gnu::always_inline]] inline void UnaryBody(double* pa, const double* a, const double* r, int n) {
  for (int i = 0; i < n; ++i) pa[i] = Rule::A(a[i], 0.0, r[i]);
}

// Each loop twice, like the value kernels: for the baseline processor and, on x86-64, for one
// with AVX2.
template <class Rule, bool kA, bool kB>
void BinaryPartials(double* pa, double* pb, const double* a, const double* b, const double* r,
                    int n) {
  BinaryBody<Rule, kA, kB>(pa, pb, a, b, r, n);
}
template <class Rule>
void UnaryPartials(double* pa, double*, const double* a, const double*, const double* r, int n) {
  UnaryBody<Rule>(pa, a, r, n);
}
#if SA_X86_64_KERNELS
template <class Rule, bool kA, bool kB>
[[gnu::target("avx2")]] void BinaryPartialsAvx2(double* pa, double* pb, const double* a,
                                                const double* b, const double* r, int n) {
  BinaryBody<Rule, kA, kB>(pa, pb, a, b, r, n);
}
template <class Rule>
[[gnu::target("avx2")]] void UnaryPartialsAvx2(double* pa, double*, const double* a, const double*,
                                               const double* r, int n) {
  UnaryBody<Rule>(pa, a, r, n);
}
#endif

template <class Rule, bool kA, bool kB>
TPartialsKernel Binary() {
#if SA_X86_64_KERNELS
  if (ProcessorHasAvx2()) return BinaryPartialsAvx2<Rule, kA, kB>;
#endif
  return BinaryPartials<Rule, kA, kB>;
}

template <class Rule>
TPartialsKernel Unary() {
#if SA_X86_64_KERNELS
  if (ProcessorHasAvx2()) return UnaryPartialsAvx2<Rule>;
#endif
  return UnaryPartials<Rule>;
}

template <class Rule>
TPartialsKernel Select(bool aShared, bool bShared, int) {
  if constexpr (kTwoOperands<Rule>) {
    if (aShared && bShared) aShared = bShared = false;
    if (aShared) return Binary<Rule, true, false>();
    if (bShared) return Binary<Rule, false, true>();
    return Binary<Rule, false, false>();
  } else {
    return Unary<Rule>();
  }
}

template <int... N>
TPartialsKernel SelectPowInt(bool aShared, bool bShared, int exponent) {
  constexpr TPartialsKernel (*kByExponent[])(bool, bool, int) = {Select<TPowInt<N>>...};
  static_assert(std::size(kByExponent) == MaxIntegerExponent - MinIntegerExponent + 1);
  return kByExponent[static_cast<std::size_t>(exponent - MinIntegerExponent)](aShared, bShared,
                                                                              exponent);
}

using C = TOpCode;
using P = TPartial;
constexpr P kComputed = P::Computed;
constexpr std::size_t kOperatorCount = static_cast<std::size_t>(TOpCode::FirstFunction);
constexpr TDerivativeRule kOperatorRules[] = {
    {C::Push, false, kComputed, kComputed, nullptr},
    {C::Neg, false, P::MinusOne, kComputed, nullptr},
    {C::Add, false, P::One, P::One, nullptr},
    {C::Sub, false, P::One, P::MinusOne, nullptr},
    {C::Mul, false, P::OtherOperand, P::OtherOperand, nullptr},
    {C::Div, false, kComputed, kComputed, Select<TDiv>},
    {C::Mod, false, kComputed, kComputed, Select<TMod>},
    {C::Pow, false, kComputed, kComputed, Select<TPow>},
    {C::PowInt, false, kComputed, kComputed, SelectPowInt<2, 3, 4, 5, 6, 7, 8>},
};
static_assert(std::size(kOperatorRules) == kOperatorCount);

// The rule of a function from its row: a piecewise constant one carries no tangent, exp's
// partial is its own value, every other one has its slope computed for each row.
template <std::size_t I>
constexpr TDerivativeRule FunctionRule() {
  constexpr TFunctionRow row = FunctionRows[I];
  if constexpr (row.Derivative == TDerivativeForm::Constant) {
    return {row.Code, true, kComputed, kComputed, nullptr};
  } else if constexpr (row.Derivative == TDerivativeForm::Value) {
    return {row.Code, false, P::Result, kComputed, nullptr};
  } else {
    return {row.Code, false, kComputed, kComputed, Select<TSlope<row.Slope>>};
  }
}

template <std::size_t... I>
constexpr std::array<TDerivativeRule, kOperatorCount + sizeof...(I)> AllRules(
    std::index_sequence<I...>) {
  std::array<TDerivativeRule, kOperatorCount + sizeof...(I)> rules{};
  for (std::size_t i = 0; i < kOperatorCount; ++i) rules[i] = kOperatorRules[i];
  std::size_t next = kOperatorCount;
  ((rules[next++] = FunctionRule<I>()), ...);
  return rules;
}
constexpr auto kRules = AllRules(std::make_index_sequence<FunctionCodeCount>());
static_assert(std::size(kRules) == static_cast<std::size_t>(TOpCode::Count));

constexpr bool InCodeOrder() {
  for (std::size_t i = 0; i < std::size(kRules); ++i) {
    if (static_cast<std::size_t>(kRules[i].Code) != i) return false;
  }
  return true;
}
static_assert(InCodeOrder(), "one rule per code, in the order of the codes");

}  // namespace

const TDerivativeRule& DerivativeRule(TOpCode code) {
  return kRules[static_cast<std::size_t>(code)];
}

}  // namespace sa

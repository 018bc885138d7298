// The integer power x^n of a literal small exponent against the general power: equal bit
// for bit over random and edge values, whichever way the exact products are formed.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "expression/FormulaTestSupport.h"
#include "expression/IntegerPower.h"
#include "expression/MathPolicy.h"
#include "expression/ProcessorFeatures.h"
#include "expression/Formula.h"

namespace sa::test {
namespace {

// Finite values that probe every path: zeros, denormals, the edges of the safe range and of
// overflow, powers of two and their neighbours, values whose square is a midpoint, and
// random mantissas over the whole exponent range.
std::vector<double> Arguments() {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                2.0,
                                3.0,
                                0.1,
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min(),
                                2.2250738585072014e-308,
                                1e-310,
                                std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::max(),
                                1e154,
                                1.3407807929942596e154,  // about the square root of max
                                1e-154,
                                94906267.0,  // 27 odd bits: the exact square is a midpoint
                                94906269.0};
  for (int e = -1074; e <= 1023; e += 1) {
    const double p = std::ldexp(1.0, e);
    values.push_back(p);
    values.push_back(std::nextafter(p, 0.0));
    values.push_back(-std::nextafter(p, 10.0));
  }
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-1074, 1023);
  std::uniform_int_distribution<int> moderate(-80, 80);
  for (int i = 0; i < 20000; ++i) {
    const double m = (random() & 1) != 0 ? mantissa(random) : -mantissa(random);
    values.push_back(std::ldexp(m, exponent(random)));
    values.push_back(std::ldexp(m, moderate(random)));
  }
  // odd integers of 27 bits and their halves: squares on midpoints
  for (std::int64_t a = (std::int64_t{1} << 26) + 1; a < (std::int64_t{1} << 26) + 4000; a += 2) {
    values.push_back(static_cast<double>(a) * 1.5);
    values.push_back(std::ldexp(static_cast<double>(a), -20));
  }
  return values;
}

std::uint64_t Bits(double x) {
  return std::bit_cast<std::uint64_t>(x);
}

template <int N, bool kFma>
double Power(double x, double exponent) {
  return IntegerPowerOf<N, kFma>(x, exponent);
}

#if SA_X86_64_KERNELS
template <int N>
[[gnu::target("fma")]] double PowerFma(double x, double exponent) {
  return IntegerPowerOf<N, true>(x, exponent);
}
#else
template <int N>
double PowerFma(double x, double exponent) {
  return IntegerPowerOf<N, false>(x, exponent);
}
#endif

template <int N>
void ExpectEqualToPower(const std::vector<double>& values) {
  // Read at run time, so that no compiler turns pow(x, 2.0) into x*x.
  volatile double stored = N;
  const double exponent = stored;
  const bool fma = ProcessorHasFma();
  int mismatches = 0;
  for (const double x : values) {
    const double expected = math::Power(x, exponent);
    if (Bits(Power<N, false>(x, exponent)) != Bits(expected) ||
        (fma && Bits(PowerFma<N>(x, exponent)) != Bits(expected))) {
      if (++mismatches <= 5) ADD_FAILURE() << "x = " << std::hexfloat << x << ", n = " << N;
    }
  }
  EXPECT_EQ(mismatches, 0) << "n = " << N;
}

TEST(IntegerPowerTest, EqualsTheGeneralPowerBitForBit) {
  const std::vector<double> values = Arguments();
  ExpectEqualToPower<2>(values);
  ExpectEqualToPower<3>(values);
  ExpectEqualToPower<4>(values);
  ExpectEqualToPower<5>(values);
  ExpectEqualToPower<6>(values);
  ExpectEqualToPower<7>(values);
  ExpectEqualToPower<8>(values);
}

// The same through compiled formulas: x^n with a literal exponent against x^n with the
// exponent in a name, which always takes the general power.
TEST(IntegerPowerTest, LiteralExponentEvaluatesLikeAnyOther) {
  const std::vector<double> values = Arguments();
  for (int n = MinIntegerExponent; n <= MaxIntegerExponent; ++n) {
    TFormula literal;
    TFormula named;
    ASSERT_TRUE(literal.Compile("x^" + std::to_string(n)));
    ASSERT_TRUE(named.Compile("x^n"));
    named.SetValue("n", n);
    int mismatches = 0;
    for (std::size_t i = 0; i < values.size(); i += 7) {
      literal.SetValue("x", values[i]);
      named.SetValue("x", values[i]);
      if (EvaluateOnce(literal) != EvaluateOnce(named) && ++mismatches <= 5) {
        ADD_FAILURE() << "x = " << std::hexfloat << values[i] << ", n = " << n;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

std::vector<TOpCode> Codes(const TFormula& formula) {
  std::vector<TOpCode> codes;
  for (const TFormulaStep& step : formula.Program()) codes.push_back(step.Code);
  return codes;
}

TEST(IntegerPowerTest, OnlySmallIntegerLiteralsTakeIt) {
  struct TCase {
    const char* text;
    std::vector<TOpCode> codes;
  };
  const std::vector<TCase> cases = {
      {"x^2", {TOpCode::PowInt}},
      {"x^(2)", {TOpCode::PowInt}},
      {"x^8.0", {TOpCode::PowInt}},
      {"(x+1)^3", {TOpCode::Add, TOpCode::PowInt}},
      {"x^1", {TOpCode::Pow}},
      {"x^9", {TOpCode::Pow}},
      {"x^2.5", {TOpCode::Pow}},
      {"x^n", {TOpCode::Pow}},
      {"x^-2", {TOpCode::Neg, TOpCode::Pow}},
      {"x^(1+1)", {TOpCode::Add, TOpCode::Pow}},
      {"2^3^2", {TOpCode::PowInt, TOpCode::Pow}},
  };
  for (const TCase& c : cases) {
    TFormula formula;
    ASSERT_TRUE(formula.Compile(c.text));
    EXPECT_EQ(Codes(formula), c.codes) << c.text;
  }
  TFormula cube;
  ASSERT_TRUE(cube.Compile("x^3"));
  EXPECT_EQ(cube.Program()[0].Exponent, 3);
  EXPECT_EQ(*cube.Program()[0].Operand, 3.0);
}

}  // namespace
}  // namespace sa::test

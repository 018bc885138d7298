// What the operators and functions compute, the math-error policy, the floating-point
// faults and the evaluating and math-error marks.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "expression/FormulaTestSupport.h"
#include "expression/MathPolicy.h"
#include "expression/Formula.h"

namespace sa::test {
namespace {

// Checks formula texts against expected outcomes, down to the sign of a zero and the last bit of a
// rounding. The table suites all feed one parameterised body, which compiles a row's text, sets
// its values, evaluates once and compares. The tests after the tables cover what a row cannot
// show: one formula reused after failures, the math functions called with no evaluation open, and
// the marks seen from two threads.
constexpr double kMax = 1.7976931348623157e308;
// The smallest normalised double, not the smallest positive one: 1e-310 can be stored, yet x^1 is
// expected to raise it to this bound.
constexpr double kMin = 2.2250738585072014e-308;
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The double nearest to two pi. For huge arguments the rows expect fmod by this rounded value,
// which is not the same angle as the library's own reduction by the true period.
constexpr double kTwoPi = 6.283185307179586;
// 2^63, where int() starts to fault and the trigonometric functions start to reduce. The double
// just below it is 2^63 - 1024.
constexpr double k2p63 = 9223372036854775808.0;

using Kind = TFloatingPointFault::Kind;

// The library's own result at run time: the compiler may fold a call on a constant with a
// rounding of its own.
double Library(double (*f)(double), double x) {
  volatile double argument = x;
  // The parameter type picks the double overload of functions such as std::asin, so callers can
  // pass the bare name.
  return f(argument);
}

// Rounds after each product, from 2 upwards. Since 170! is not exact in a double, the bits
// expected from fact(170) depend on this order. Any k below 2 gives 1.
double Factorial(int k) {
  double product = 1;
  for (int i = 2; i <= k; ++i) product *= i;
  return product;
}

struct TCase {
  const char* text;
  TValues values;
  TOutcome expected;
};

class EvaluateTest : public testing::TestWithParam<TCase> {};

// A text that does not compile yields a compile-error outcome, so a mistyped row fails as a
// mismatch and prints its text.
TEST_P(EvaluateTest, GivesTheDefinedOutcome) {
  const TCase& c = GetParam();
  EXPECT_EQ(Outcome(c.text, c.values), c.expected) << c.text;
}

// A finite nonzero dividend over zero gives the largest double with the dividend's sign, so
// -3/-0.0 is -kMax although IEEE division gives +infinity. Only a zero divisor is absorbed this
// way: 1e300/1e-300 is 1e600 and faults as an overflow.
INSTANTIATE_TEST_SUITE_P(
    Division, EvaluateTest,
    testing::Values(TCase{"1/0", {}, TOutcome::Value(kMax)},
                    TCase{"-1/0", {}, TOutcome::Value(-kMax)},
                    // the sign of the zero divisor plays no part
                    TCase{"1/(0*-1)", {}, TOutcome::Value(kMax)},
                    TCase{"x/y", {{"x", -3}, {"y", -0.0}}, TOutcome::Value(-kMax)},
                    TCase{"0/0", {}, TOutcome::Fault(Kind::InvalidOperation)},
                    TCase{"x/0", {{"x", -0.0}}, TOutcome::Fault(Kind::InvalidOperation)},
                    // no division by zero in IEEE terms: nothing to absorb
                    TCase{"x/0", {{"x", kInf}}, TOutcome::Value(kInf)},
                    TCase{"x/y", {{"x", kInf}, {"y", -0.0}}, TOutcome::Value(-kInf)},
                    TCase{"x/0", {{"x", kNaN}}, TOutcome::Value(kNaN)},
                    TCase{"x/y", {{"x", 1e300}, {"y", 1e-300}}, TOutcome::Fault(Kind::Overflow)},
                    TCase{
                        "x/y", {{"x", kInf}, {"y", kInf}}, TOutcome::Fault(Kind::InvalidOperation)},
                    TCase{"1/x", {{"x", kInf}}, TOutcome::Value(0)}));

// Overflow from finite operands is a fault here, not a saturated value: 1e308+1e308 would be
// 2e308, above kMax. Underflow passes as it is, so 1e-160*1e-160 stays a denormal and is not
// raised to kMin. The row -x with x = 0 expects -0.0, which 0-x would not give.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, EvaluateTest,
    testing::Values(
        TCase{"x*y", {{"x", 1e300}, {"y", 1e300}}, TOutcome::Fault(Kind::Overflow)},
        TCase{"x+y", {{"x", 1e308}, {"y", 1e308}}, TOutcome::Fault(Kind::Overflow)},
        TCase{"-x-y", {{"x", 1e308}, {"y", 1e308}}, TOutcome::Fault(Kind::Overflow)},
        TCase{"x*0", {{"x", kInf}}, TOutcome::Fault(Kind::InvalidOperation)},
        TCase{"x-x", {{"x", kInf}}, TOutcome::Fault(Kind::InvalidOperation)},
        TCase{"x+y", {{"x", kInf}, {"y", -kInf}}, TOutcome::Fault(Kind::InvalidOperation)},
        // results that operands already explain, and underflow, are no faults
        TCase{"x*2+1", {{"x", kInf}}, TOutcome::Value(kInf)},
        TCase{"x+1", {{"x", kNaN}}, TOutcome::Value(kNaN)},
        TCase{"x*y", {{"x", 1e-300}, {"y", 1e-300}}, TOutcome::Value(0)},
        TCase{"x*y", {{"x", 1e-160}, {"y", 1e-160}}, TOutcome::Value(1e-160 * 1e-160)},
        TCase{"-x", {{"x", 0}}, TOutcome::Value(-0.0)},
        TCase{"2*x+3", {{"x", 4}}, TOutcome::Value(11)}));

// The result takes the dividend's sign: -7 is -2*3 - 1, so -7%3 is -1. std::fmod would not satisfy
// the special rows: it gives NaN for a zero or NaN divisor and for an infinite dividend, and it
// keeps the sign of -0.0, where 0 is expected.
INSTANTIATE_TEST_SUITE_P(Remainder, EvaluateTest,
                         testing::Values(TCase{"7%3", {}, TOutcome::Value(1)},
                                         TCase{"-7%3", {}, TOutcome::Value(-1)},
                                         TCase{"7%-3", {}, TOutcome::Value(1)},
                                         TCase{"7.5%2", {}, TOutcome::Value(1.5)},
                                         TCase{"-7.5%2", {}, TOutcome::Value(-1.5)},
                                         TCase{"7%0", {}, TOutcome::Value(0)},
                                         TCase{"x%0", {{"x", kNaN}}, TOutcome::Value(0)},
                                         TCase{"7%x", {{"x", kInf}}, TOutcome::Value(7)},
                                         TCase{"7%x", {{"x", kNaN}}, TOutcome::Value(7)},
                                         TCase{"x%x", {{"x", kInf}}, TOutcome::Value(kInf)},
                                         TCase{"x%2", {{"x", kInf}}, TOutcome::Value(0)},
                                         TCase{"x%2", {{"x", kNaN}}, TOutcome::Value(0)},
                                         TCase{"x%2", {{"x", -0.0}}, TOutcome::Value(0)}));

// A zero base with a zero or negative exponent, and a negative base with a fractional one, are
// math errors, even where pow has an answer, as for 0^0. Results out of range become the positive
// bound: (-1e200)^3 is truly -1e600 but gives +kMax. A zero base with a positive exponent loses
// its sign, so (-0.0)^3 is +0.
INSTANTIATE_TEST_SUITE_P(
    Power, EvaluateTest,
    testing::Values(
        TCase{"2^10", {}, TOutcome::Value(1024)}, TCase{"2^-1", {}, TOutcome::Value(0.5)},
        TCase{"0^2", {}, TOutcome::Value(0)}, TCase{"x^3", {{"x", -0.0}}, TOutcome::Value(0)},
        TCase{"x^y", {{"x", -0.0}, {"y", 3}}, TOutcome::Value(0)},
        TCase{"0^0", {}, TOutcome::MathError()}, TCase{"0^-1", {}, TOutcome::MathError()},
        TCase{"(-8)^(1/3)", {}, TOutcome::MathError()},
        TCase{"x^0.5", {{"x", -kInf}}, TOutcome::MathError()},
        TCase{"(-8)^3", {}, TOutcome::Value(-512)},
        TCase{"(-2)^x", {{"x", 0.5}}, TOutcome::MathError()}, TCase{"5^0", {}, TOutcome::Value(1)},
        TCase{"x^0", {{"x", kNaN}}, TOutcome::Value(1)},
        // overflow and underflow, whatever the sign of the true result
        TCase{"10^400", {}, TOutcome::Value(kMax)}, TCase{"10^-400", {}, TOutcome::Value(kMin)},
        TCase{"x^y", {{"x", -1e200}, {"y", 3}}, TOutcome::Value(kMax)},
        TCase{"(-1e200)^3", {}, TOutcome::Value(kMax)},
        TCase{"(-1e-200)^3", {}, TOutcome::Value(kMin)},
        TCase{"x^1", {{"x", 1e-310}}, TOutcome::Value(kMin)},
        // infinite and NaN operands: what pow gives
        TCase{"x^y", {{"x", -2}, {"y", kInf}}, TOutcome::Value(kInf)},
        TCase{"0^x", {{"x", kNaN}}, TOutcome::Value(kNaN)},
        TCase{"x^2", {{"x", kInf}}, TOutcome::Value(kInf)}));

// The left operand runs first and its failure ends the evaluation: swapping sqrt(-1) and fact(200)
// swaps the outcome. In ln(0)*0 the math error must win before the product, as -infinity times 0
// would be an invalid operation instead.
INSTANTIATE_TEST_SUITE_P(
    FirstErrorStops, EvaluateTest,
    testing::Values(TCase{"sqrt(-1)+fact(200)", {}, TOutcome::MathError()},
                    TCase{"fact(200)+sqrt(-1)", {}, TOutcome::Fault(Kind::Overflow)},
                    TCase{"asin(2)*(0/0)", {}, TOutcome::MathError()},
                    TCase{"ln(0)*0", {}, TOutcome::MathError()}));

// NaN is no domain error for acos, and sign maps it to -1. log is the natural logarithm, like ln,
// and the row log(e) sets no value for e, so the name has to be known already. Zeros need care:
// abs clears the sign, while ceil(-0.5) and sqrt(-0.0) give -0.0.
INSTANTIATE_TEST_SUITE_P(
    Functions, EvaluateTest,
    testing::Values(TCase{"abs(x)", {{"x", -2}}, TOutcome::Value(2)},
                    TCase{"abs(x)", {{"x", -0.0}}, TOutcome::Value(0)},
                    TCase{"acos(x)", {{"x", 2}}, TOutcome::MathError()},
                    TCase{"acos(x)", {{"x", -1.5}}, TOutcome::MathError()},
                    TCase{"acos(x)", {{"x", 1}}, TOutcome::Value(0)},
                    TCase{"acos(x)", {{"x", kNaN}}, TOutcome::Value(kNaN)},
                    TCase{"asin(x)", {{"x", 2}}, TOutcome::MathError()},
                    TCase{"asin(x)", {{"x", -1}}, TOutcome::Value(Library(std::asin, -1))},
                    TCase{"atan(x)", {{"x", kInf}}, TOutcome::Value(Library(std::atan, kInf))},
                    TCase{"ceil(x)", {{"x", -0.5}}, TOutcome::Value(-0.0)},
                    TCase{"ceil(x)", {{"x", 1.2}}, TOutcome::Value(2)},
                    TCase{"floor(x)", {{"x", -0.5}}, TOutcome::Value(-1)},
                    TCase{"sign(x)", {{"x", -3}}, TOutcome::Value(-1)},
                    TCase{"sign(x)", {{"x", 0}}, TOutcome::Value(0)},
                    TCase{"sign(x)", {{"x", -0.0}}, TOutcome::Value(0)},
                    TCase{"sign(x)", {{"x", 5}}, TOutcome::Value(1)},
                    TCase{"sign(x)", {{"x", kNaN}}, TOutcome::Value(-1)},
                    TCase{"sqrt(x)", {{"x", -1}}, TOutcome::MathError()},
                    TCase{"sqrt(x)", {{"x", -0.0}}, TOutcome::Value(-0.0)},
                    TCase{"sqrt(x)", {{"x", 4}}, TOutcome::Value(2)},
                    TCase{"ln(x)", {{"x", 0}}, TOutcome::MathError()},
                    TCase{"ln(x)", {{"x", -1}}, TOutcome::MathError()},
                    TCase{"log(x)", {{"x", -0.0}}, TOutcome::MathError()},
                    TCase{"log(e)", {}, TOutcome::Value(Library(std::log, 2.718281828459045))},
                    TCase{"ln(x)", {{"x", kInf}}, TOutcome::Value(kInf)},
                    TCase{"log10(x)", {{"x", 0}}, TOutcome::MathError()},
                    TCase{"log10(x)", {{"x", -5}}, TOutcome::MathError()},
                    TCase{"log10(x)", {{"x", 1000}}, TOutcome::Value(3)},
                    TCase{"tanh(x)", {{"x", 1000}}, TOutcome::Value(1)}));

// Finite arguments whose result leaves the normalised range give a bound: exp(-1000) is kMin, not
// 0. exp(709) is about 8.2e307 and still fits, so it is kept exactly. The bound is positive for
// sinh(-1000) too, whereas infinite arguments keep the library's result and sign.
INSTANTIATE_TEST_SUITE_P(
    RangePolicy, EvaluateTest,
    testing::Values(TCase{"exp(x)", {{"x", 1000}}, TOutcome::Value(kMax)},
                    TCase{"exp(x)", {{"x", -1000}}, TOutcome::Value(kMin)},
                    // a denormal true result is below the normalised range too
                    TCase{"exp(x)", {{"x", -708.5}}, TOutcome::Value(kMin)},
                    TCase{"exp(x)", {{"x", 709}}, TOutcome::Value(Library(std::exp, 709))},
                    TCase{"exp(x)", {{"x", -kInf}}, TOutcome::Value(0)},
                    TCase{"exp(x)", {{"x", kInf}}, TOutcome::Value(kInf)},
                    TCase{"cosh(x)", {{"x", -1000}}, TOutcome::Value(kMax)},
                    TCase{"sinh(x)", {{"x", 1000}}, TOutcome::Value(kMax)},
                    TCase{"sinh(x)", {{"x", -1000}}, TOutcome::Value(kMax)},
                    TCase{"sinh(x)", {{"x", -kInf}}, TOutcome::Value(-kInf)}));

// From a magnitude of 2^63 on, the argument is first reduced by fmod with kTwoPi; -2^63 itself is
// already reduced. Infinities are math errors, but a NaN passes through.
INSTANTIATE_TEST_SUITE_P(
    HugeTrigonometricArguments, EvaluateTest,
    testing::Values(
        TCase{"sin(x)", {{"x", 1e19}}, TOutcome::Value(Library(std::sin, std::fmod(1e19, kTwoPi)))},
        TCase{"cos(x)",
              {{"x", -k2p63}},
              TOutcome::Value(Library(std::cos, std::fmod(-k2p63, kTwoPi)))},
        TCase{
            "tan(x)", {{"x", 1e300}}, TOutcome::Value(Library(std::tan, std::fmod(1e300, kTwoPi)))},
        // just below 2^63 the argument is taken as it is
        TCase{"sin(x)",
              {{"x", std::nextafter(k2p63, 0)}},
              TOutcome::Value(Library(std::sin, std::nextafter(k2p63, 0)))},
        TCase{"sin(x)", {{"x", kInf}}, TOutcome::MathError()},
        TCase{"cos(x)", {{"x", -kInf}}, TOutcome::MathError()},
        TCase{"tan(x)", {{"x", kInf}}, TOutcome::MathError()},
        TCase{"sin(x)", {{"x", kNaN}}, TOutcome::Value(kNaN)},
        TCase{"sin(x)", {{"x", -0.0}}, TOutcome::Value(-0.0)}));

// int truncates towards zero and wraps to 32 signed bits: 3000000000 - 4294967296 = -1294967296.
// Arguments of magnitude 2^63 or more fault, even -2^63, which a 64-bit integer could hold. The
// round rows fit adding 0.5 and truncating: -2.7 + 0.5 = -2.2 gives -2, and 0.49999999999999994 +
// 0.5 rounds to 1 in the addition. fact drops the fraction, gives 1 for anything below 2, and
// overflows from 171.
INSTANTIATE_TEST_SUITE_P(
    Integers, EvaluateTest,
    testing::Values(
        TCase{"int(x)", {{"x", -2.7}}, TOutcome::Value(-2)},
        TCase{"int(x)", {{"x", -0.5}}, TOutcome::Value(0)},
        TCase{"int(3000000000)", {}, TOutcome::Value(-1294967296)},
        TCase{"int(-3000000000)", {}, TOutcome::Value(1294967296)},
        TCase{"int(4294967296.5)", {}, TOutcome::Value(0)},
        // 2^63 - 1024 wraps to -1024
        TCase{"int(x)", {{"x", std::nextafter(k2p63, 0)}}, TOutcome::Value(-1024)},
        TCase{"int(x)", {{"x", k2p63}}, TOutcome::Fault(Kind::InvalidOperation)},
        TCase{"int(x)", {{"x", -k2p63}}, TOutcome::Fault(Kind::InvalidOperation)},
        TCase{"int(x)", {{"x", kNaN}}, TOutcome::Fault(Kind::InvalidOperation)},
        TCase{"int(x)", {{"x", -kInf}}, TOutcome::Fault(Kind::InvalidOperation)},
        TCase{"round(2.5)", {}, TOutcome::Value(3)}, TCase{"round(-2.5)", {}, TOutcome::Value(-2)},
        TCase{"round(-2.7)", {}, TOutcome::Value(-2)}, TCase{"round(-0.7)", {}, TOutcome::Value(0)},
        TCase{"round(x)", {{"x", 0.49999999999999994}}, TOutcome::Value(1)},
        TCase{"round(3000000000)", {}, TOutcome::Value(-1294967296)},
        TCase{"round(x)", {{"x", kInf}}, TOutcome::Fault(Kind::InvalidOperation)},
        TCase{"fact(5)", {}, TOutcome::Value(120)}, TCase{"fact(5.9)", {}, TOutcome::Value(120)},
        TCase{"fact(1)", {}, TOutcome::Value(1)}, TCase{"fact(0)", {}, TOutcome::Value(1)},
        TCase{"fact(-3)", {}, TOutcome::Value(1)},
        TCase{"fact(x)", {{"x", -kInf}}, TOutcome::Value(1)},
        TCase{"fact(170)", {}, TOutcome::Value(Factorial(170))},
        TCase{"fact(170.99)", {}, TOutcome::Value(Factorial(170))},
        TCase{"fact(171)", {}, TOutcome::Fault(Kind::Overflow)},
        TCase{"fact(1e300)", {}, TOutcome::Fault(Kind::Overflow)},
        TCase{"fact(x)", {{"x", kInf}}, TOutcome::Fault(Kind::Overflow)},
        // the counter test never fails for a NaN
        TCase{"fact(x)", {{"x", kNaN}}, TOutcome::Fault(Kind::Overflow)}));

TEST(EvaluateMarksTest, AFailedEvaluationDoesNotSpoilTheNext) {
  TFormula formula;
  ASSERT_TRUE(formula.Compile("sqrt(x)+1/y"));
  formula.SetValue("y", 1);
  formula.SetValue("x", -1);
  EXPECT_EQ(EvaluateOnce(formula), TOutcome::MathError());
  // The failure was handed back as a return value; the mark behind it must be gone once the
  // evaluation ends, or the next one would fail too.
  EXPECT_FALSE(MathErrorMarked());
  formula.SetValue("x", 4);
  EXPECT_EQ(EvaluateOnce(formula), TOutcome::Value(3));
  formula.SetValue("y", 0);
  formula.SetValue("x", 0);
  ASSERT_TRUE(formula.Compile("sqrt(x)*x/y"));
  // Both symbols are 0, so the product is 0 and the division is 0/0, which faults.
  EXPECT_EQ(EvaluateOnce(formula), TOutcome::Fault(Kind::InvalidOperation));
  // This failure left Evaluate as an exception, so both marks have to be cleared on that path as
  // well.
  EXPECT_FALSE(IsEvaluating());
  EXPECT_FALSE(MathErrorMarked());
  formula.SetValue("y", 2);
  EXPECT_EQ(EvaluateOnce(formula), TOutcome::Value(0));
  // Symbol values are never changed by an evaluation.
  EXPECT_EQ(formula.FindSymbol("x")->Value, 0);
  EXPECT_EQ(formula.FindSymbol("y")->Value, 2);
}

TEST(EvaluateMarksTest, PolicyOutsideAnEvaluationKeepsTheLibraryResult) {
  EXPECT_TRUE(std::isnan(math::Sqrt(-1)));
  // Inside an evaluation ln(0) is a math error; with none open the infinity comes back and no mark
  // is left.
  EXPECT_EQ(math::Log(0), -kInf);
  EXPECT_FALSE(MathErrorMarked());
  // The range bounds, unlike the marks, do not depend on an open evaluation.
  EXPECT_EQ(math::Exp(1000), kMax);
  EXPECT_EQ(math::Exp(-1000), kMin);
  EXPECT_EQ(math::Power(10, 400), kMax);
}

TEST(EvaluateMarksTest, MarksBelongToTheirThread) {
  TFormula healthy;
  ASSERT_TRUE(healthy.Compile("sqrt(x)"));
  healthy.SetValue("x", 9);
  const TEvaluationScope scope;
  // Needs the scope above: with no evaluation open, a domain error leaves no mark.
  math::ReportDomainError();
  ASSERT_TRUE(MathErrorMarked());
  TOutcome other;
  // Starts as true so that the check after the join proves the worker wrote it.
  bool otherMarked = true;
  std::thread worker([&] {
    // Read before EvaluateOnce, which opens and closes an evaluation of the worker's own.
    otherMarked = IsEvaluating() || MathErrorMarked();
    other = EvaluateOnce(healthy);
  });
  // The worker writes to this function's locals by reference, so they may be read only after the
  // join.
  worker.join();
  EXPECT_FALSE(otherMarked);
  EXPECT_EQ(other, TOutcome::Value(3));
  // The worker's finished evaluation must not have cleared the mark of this thread.
  EXPECT_TRUE(MathErrorMarked());
}

// Division by zero is checked here by name only; no table row ends in that fault, because a finite
// nonzero value over zero gives a bound.
TEST(FaultTest, NamesItsKind) {
  EXPECT_STREQ(TFloatingPointFault::KindText(Kind::InvalidOperation), "invalid operation");
  EXPECT_STREQ(TFloatingPointFault::KindText(Kind::DivisionByZero), "division by zero");
  EXPECT_STREQ(TFloatingPointFault::KindText(Kind::Overflow), "overflow");
  const TFloatingPointFault fault(Kind::Overflow);
  EXPECT_EQ(fault.kind(), Kind::Overflow);
  EXPECT_STREQ(fault.what(), "floating-point overflow");
}

}  // namespace
}  // namespace sa::test

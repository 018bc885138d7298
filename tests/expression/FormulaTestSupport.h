// Helpers for the formula tests: the outcome of compiling and evaluating one text, with
// values set by name, compared bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expression/Formula.h"

namespace sa::test {

// Folds every way a formula run is expected to end into one comparable, printable value. Outcome
// compiles a text, sets the values and passes the formula to EvaluateOnce, which turns a false
// return into a math error and a caught fault into its kind. Only the field that belongs to the
// kind counts in comparing and printing; the others keep defaults.
struct TOutcome {
  enum class Kind { Value, MathError, Fault, CompileError };
  Kind kind = Kind::Value;
  double value = 0.0;
  TFloatingPointFault::Kind fault = TFloatingPointFault::Kind::InvalidOperation;
  std::string error;

  static TOutcome Value(double v) { return {Kind::Value, v, {}, {}}; }
  static TOutcome MathError() { return {Kind::MathError, 0.0, {}, {}}; }
  static TOutcome Fault(TFloatingPointFault::Kind k) { return {Kind::Fault, 0.0, k, {}}; }
  static TOutcome CompileError(std::string text) {
    return {Kind::CompileError, 0.0, {}, std::move(text)};
  }

  // Values compare by their bits, so -0 differs from 0 and NaNs compare equal to
  // themselves.
  friend bool operator==(const TOutcome& a, const TOutcome& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
      case Kind::Value:
        return std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value);
      case Kind::MathError:
        return true;
      case Kind::Fault:
        return a.fault == b.fault;
      case Kind::CompileError:
        return a.error == b.error;
    }
    // Reached only if the kind holds no named enumerator.
    return false;
  }

  friend void PrintTo(const TOutcome& o, std::ostream* os) {
    switch (o.kind) {
      case Kind::Value: {
        char text[64];
        // Seventeen digits tell any two finite doubles apart, and %a shows the exact binary value,
        // so a last-bit mismatch is visible.
        std::snprintf(text, sizeof text, "value %.17g (%a)", o.value, o.value);
        *os << text;
        break;
      }
      case Kind::MathError:
        *os << "math error";
        break;
      case Kind::Fault:
        *os << "fault " << TFloatingPointFault::KindText(o.fault);
        break;
      case Kind::CompileError:
        *os << "compile error \"" << o.error << '"';
        break;
    }
  }
};

using TValues = std::vector<std::pair<std::string, double>>;

// Evaluates an already compiled formula once.
inline TOutcome EvaluateOnce(TFormula& formula) {
  // A recognisable start value: a failed Evaluate must leave the result alone, which is checked
  // below.
  constexpr double kUntouched = -123456.75;
  double result = kUntouched;
  try {
    if (!formula.Evaluate(result)) {
      EXPECT_EQ(result, kUntouched) << "a failed evaluation changed its result";
      return TOutcome::MathError();
    }
    return TOutcome::Value(result);
  } catch (const TFloatingPointFault& fault) {
    // Other exception types are not caught and fail the test.
    return TOutcome::Fault(fault.kind());
  }
}

inline TOutcome Outcome(std::string_view text, const TValues& values = {}) {
  TFormula formula;
  // A text that does not compile ends here, before any value is set.
  if (!formula.Compile(text)) return TOutcome::CompileError(formula.ErrorText());
  for (const auto& [name, value] : values) formula.SetValue(name, value);
  return EvaluateOnce(formula);
}

}  // namespace sa::test

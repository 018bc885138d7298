// "simann-fit eval" against a table of formulas: the one line it prints and its exit code.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tools/ToolProcess.h"

namespace sa::test {
namespace {

// Starts the tool once for each formula and compares its standard output and exit code exactly.
// The table holds the formulas whose output is known to the last character; the tests after it
// cover compile errors, whose wording is left open, wrong command lines and the help. Exit code 0
// means a value was printed, 1 that the formula gave none, 2 that the command line was wrong.
struct TEvalCase {
  std::vector<std::string> args;  // after "eval"
  std::string line;               // stdout without its line break
  int exitCode;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside TEvalCase; without it
// a failed case would be shown as raw bytes.
void PrintTo(const TEvalCase& c, std::ostream* os) {
  for (const std::string& a : c.args) *os << a << ' ';
}

class EvalPrints : public ::testing::TestWithParam<TEvalCase> {};

TEST_P(EvalPrints, ExactlyOneLineAndItsExitCode) {
  const TEvalCase& c = GetParam();
  std::vector<std::string> args = {"eval"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const TToolResult r = RunTool(args);
  EXPECT_EQ(r.out, c.line + "\n");
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  // A math error or a fault is a result too: it goes to standard output with exit code 1, and
  // standard error stays empty.
  EXPECT_EQ(r.err, "");
}

// Results too large for a double print as the largest one with their sign, and exp(-1000) as the
// smallest normal one instead of 0. 7%3 + 7.5%2 is 1 + 1.5, and round(-2.5)+int(-2.7) is -2 + -2.
// When a name is given twice, the last value counts.
INSTANTIATE_TEST_SUITE_P(
    Table, EvalPrints,
    ::testing::Values(TEvalCase{{"1+2"}, "3", 0},
                      // A formula that starts with '-' is the formula, not an option.
                      TEvalCase{{"-a^2", "a=3"}, "-9", 0},
                      TEvalCase{{"x*a", "x=3", "A=2"}, "6", 0},  // names ignore case
                      TEvalCase{{"a+b", "a=1.5"}, "1.5", 0},     // b keeps 0
                      TEvalCase{{"a", "a=1", "a=-2.25"}, "-2.25", 0},
                      TEvalCase{{"2^10"}, "1024", 0}, TEvalCase{{"7%3 + 7.5%2"}, "2.5", 0},
                      // 17 significant digits: the double itself, not a rounded display.
                      TEvalCase{{"0.1"}, "0.10000000000000001", 0},
                      TEvalCase{{"1/3"}, "0.33333333333333331", 0},
                      TEvalCase{{"x", "x=1e-5"}, "1.0000000000000001e-05", 0},
                      TEvalCase{{"1/0"}, "1.7976931348623157e+308", 0},
                      TEvalCase{{"-1/0"}, "-1.7976931348623157e+308", 0},
                      TEvalCase{{"exp(1000)"}, "1.7976931348623157e+308", 0},
                      TEvalCase{{"exp(-1000)"}, "2.2250738585072014e-308", 0},
                      TEvalCase{{"round(-2.5)+int(-2.7)"}, "-4", 0},
                      TEvalCase{{"sqrt(-1)"}, "math error", 1},
                      TEvalCase{{"ln(0)"}, "math error", 1}, TEvalCase{{"0^0"}, "math error", 1},
                      TEvalCase{{"0/0"}, "fault: invalid operation", 1},
                      TEvalCase{{"fact(171)"}, "fault: overflow", 1},
                      TEvalCase{{"int(x)", "x=1e300"}, "fault: invalid operation", 1}));

TEST(EvalCommand, CompileErrorCarriesTheCompilersMessage) {
  const TToolResult r = RunTool({"eval", "a*("});
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(r.out.rfind("compile error: ", 0), 0u) << r.out;
  // Longer than the bare prefix and its line break, so some message must follow.
  EXPECT_GT(r.out.size(), std::string("compile error: \n").size());
  // The first line break is also the last character, so the output is one line.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
}

TEST(EvalCommand, UsageErrorsExitWithTwoAndPrintNothingOnStdout) {
  // A name left out keeps 0, but a name the formula lacks is refused, so a mistyped one cannot
  // pass unnoticed.
  const std::vector<std::vector<std::string>> cases = {
      {"eval"},
      {"eval", "a+1", "a"},      // no '='
      {"eval", "a+1", "=3"},     // no name
      {"eval", "a+1", "a=one"},  // no number
      {"eval", "a+1", "a=inf"},  // not finite
      {"eval", "a+1", "b=1"},    // a name the formula does not have
  };
  for (const auto& args : cases) {
    const TToolResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_EQ(r.out, "") << args.back();
    EXPECT_NE(r.err.find("simann-fit eval: "), std::string::npos) << r.err;
  }
}

TEST(EvalCommand, HelpDescribesTheCommand) {
  const TToolResult r = RunTool({"eval", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  // Searching backwards from position 0 can match only at the start.
  EXPECT_EQ(r.out.rfind("Usage: simann-fit eval FORMULA", 0), 0u) << r.out;
}

}  // namespace
}  // namespace sa::test

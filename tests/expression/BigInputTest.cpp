// Formula texts far beyond what anyone types: one million characters of every shape the
// compiler meets (blanks, comments, long names and numbers, long operator chains, deep
// nesting, unbalanced brackets, noise) are compiled or refused with a message, never
// crash, and take time in proportion to their length (the time of each is printed); bracket
// groups cut in constant time still close where they did; and a formula of 1000
// operations, the largest program a formula can hold, compiles and evaluates.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "expression/Formula.h"
#include "expression/ThousandOperations.h"

namespace sa {
namespace {

constexpr std::size_t kMillion = 1000000;

std::string Repeat(const std::string& piece, std::size_t length) {
  std::string text;
  text.reserve(length + piece.size());
  while (text.size() < length) text += piece;
  return text;
}

std::string Nested(const std::string& open, const std::string& inner, const std::string& close,
                   std::size_t length) {
  const std::size_t depth = (length - inner.size()) / (open.size() + close.size());
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

std::string Noise(std::size_t length) {
  std::mt19937 random(7);
  const std::string alphabet = "abxyz019.eE+-*/%^(){}[]<> \t\n/*_";
  std::string text(length, ' ');
  for (char& c : text) c = alphabet[random() % alphabet.size()];
  return text;
}

struct TCase {
  const char* name;
  std::string text;
  bool compiles;
  const char* message;  // the start of the refusal, when refused
};

TEST(BigFormula, AMillionCharactersCompileOrAreRefusedWithAMessage) {
  const std::vector<TCase> cases = {
      {"blanks around a model",
       Repeat(" ", kMillion / 2) + "a*exp(-b*x)" + Repeat("\t\n", kMillion / 2), true, ""},
      {"a line comment", std::string("a*x // ") + Repeat("note ", kMillion) + "\n+b", true, ""},
      {"many line comments", Repeat("// c\n", kMillion) + "x", true, ""},
      {"a block comment", std::string("a /*") + Repeat("x", kMillion) + "*/ + b", true, ""},
      {"many block comments", Repeat("/**/ ", kMillion) + "x", true, ""},
      // "*//**/" holds a line comment that runs to the end and takes the "*/" with it
      {"joined block comments", Repeat("/**/", kMillion) + "x", false, "kommet beginning with"},
      {"an unterminated comment", std::string("x /*") + Repeat("-", kMillion), false,
       "kommet beginning with /* should end with */\nat /*"},
      {"a long name", Repeat("a", kMillion), false, "a"},
      {"a long number", Repeat("9", kMillion) + "*x", true, ""},
      {"a long fraction", std::string("0.") + Repeat("3", kMillion), true, ""},
      {"a sum of names", Repeat("a+", kMillion) + "a", false, "Pop memory is full"},
      {"a sum of literals", Repeat("1+", kMillion) + "1", false, "too many constants"},
      {"a power chain", Repeat("x^", kMillion) + "x", false, "Pop memory is full"},
      {"nested brackets", Nested("(", "x", ")", kMillion), false, "formula is nested too deeply"},
      {"nested calls", Nested("sin(", "x", ")", kMillion), false, "formula is nested too deeply"},
      {"nested minus signs", Repeat("-", kMillion) + "x", false, "formula is nested too deeply"},
      {"unclosed brackets", Repeat("(", kMillion), false, "close interval to "},
      {"closing brackets", std::string("x") + Repeat(")", kMillion), false, "Error at "},
      {"noise", Noise(kMillion), false, ""},
  };
  for (const TCase& c : cases) {
    TFormula formula;
    const auto start = std::chrono::steady_clock::now();
    const bool compiled = formula.Compile(c.text);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ big      ] %-24s %8zu characters  %s in %.1f ms\n", c.name, c.text.size(),
                compiled ? "compiled" : "refused ", ms);
    EXPECT_EQ(compiled, c.compiles) << c.name << ": " << formula.ErrorText().substr(0, 80);
    if (!compiled) {
      EXPECT_FALSE(formula.ErrorText().empty()) << c.name;
      EXPECT_EQ(formula.ErrorText().rfind(c.message, 0), 0u)
          << c.name << ": " << formula.ErrorText().substr(0, 80);
      EXPECT_EQ(formula.SymbolCount(), 0) << c.name;
    }
    EXPECT_EQ(formula.Text().size(), c.text.size()) << c.name;
  }
}

// Deep texts cut their bracket groups in constant time from one matching of the whole
// text; a group must still close inside the group that encloses it, whatever the kinds.
TEST(BigFormula, AGroupClosesInsideItsEnclosingGroup) {
  const struct {
    const char* text;
    const char* message;  // "" when it compiles
  } cases[] = {
      {"{(}+x)", "close interval to ( not found"},
      {"<(x>)", "close interval to (x not found"},
      {"sin[(x]+1)", "close interval to (x not found"},
      {"(((x)", "close interval to (((x) not found"},
      {"((x)))", "Error at )"},
      {"[(x)+{y}]*<z>+((a)*(b))", ""},
      {"sin<cos(x)>^{(2)}", ""},
  };
  for (const auto& c : cases) {
    TFormula formula;
    EXPECT_EQ(formula.Compile(c.text), *c.message == '\0') << c.text;
    EXPECT_EQ(formula.ErrorText(), c.message) << c.text;
  }
}

std::string ThousandOperations() {
  return test::ThousandOperations([](int) { return std::string("a"); });
}

TEST(BigFormula, AFormulaOfAThousandOperationsCompilesAndEvaluates) {
  TFormula formula;
  ASSERT_TRUE(formula.Compile(ThousandOperations())) << formula.ErrorText();
  ASSERT_TRUE(formula.SetValue("x", 0.25));
  ASSERT_TRUE(formula.SetValue("a", -1.5));
  double result = 0.0;
  ASSERT_TRUE(formula.Evaluate(result));
  EXPECT_TRUE(std::isfinite(result));
  // Exactly at the capacity: one operation more is refused.
  TFormula over;
  EXPECT_FALSE(over.Compile(std::string("-") + ThousandOperations()));
  EXPECT_EQ(over.ErrorText(), "Function memory is full");
}

}  // namespace
}  // namespace sa

// The grammar of the formula language: grouping, operands, names, messages and capacities.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Messages.h"
#include "expression/FormulaTestSupport.h"
#include "expression/Formula.h"

namespace sa::test {
namespace {

struct TGroupingCase {
  const char* text;
  TValues values;
  double expected;
};

// Each value set tells the intended grouping from the others.
class GroupingTest : public testing::TestWithParam<TGroupingCase> {};

TEST_P(GroupingTest, EvaluatesAsGrouped) {
  const TGroupingCase& c = GetParam();
  EXPECT_EQ(Outcome(c.text, c.values), TOutcome::Value(c.expected)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Precedence, GroupingTest,
    testing::Values(
        // "%" between "+" and "*"
        TGroupingCase{"a%b*c", {{"a", 7}, {"b", 2}, {"c", 3}}, 1},  // a%(b*c)
        TGroupingCase{"a*b%c", {{"a", 7}, {"b", 2}, {"c", 5}}, 4},  // (a*b)%c
        TGroupingCase{"a+b%c", {{"a", 2}, {"b", 7}, {"c", 4}}, 5},  // a+(b%c)
        TGroupingCase{"a%b+c", {{"a", 7}, {"b", 4}, {"c", 2}}, 5},  // (a%b)+c
        // left to right
        TGroupingCase{"a-b-c", {{"a", 10}, {"b", 3}, {"c", 2}}, 5},
        TGroupingCase{"a-b+c", {{"a", 10}, {"b", 3}, {"c", 2}}, 9},
        TGroupingCase{"a/b/c", {{"a", 24}, {"b", 4}, {"c", 2}}, 3},
        TGroupingCase{"a/b*c", {{"a", 12}, {"b", 3}, {"c", 2}}, 8},
        TGroupingCase{"a%b%c", {{"a", 17}, {"b", 10}, {"c", 4}}, 3},  // (17%10)%4
        // right to left
        TGroupingCase{"a^b^c", {{"a", 2}, {"b", 3}, {"c", 2}}, 512},
        TGroupingCase{"a*b^c", {{"a", 2}, {"b", 3}, {"c", 2}}, 18},
        TGroupingCase{"a^b*c", {{"a", 2}, {"b", 3}, {"c", 2}}, 16},
        // unary minus binds only a following "^" chain
        TGroupingCase{"-a^2", {{"a", 3}}, -9},
        TGroupingCase{"-a^b^c", {{"a", 2}, {"b", 3}, {"c", 2}}, -512},
        TGroupingCase{"-a+b", {{"a", 1}, {"b", 2}}, 1}, TGroupingCase{"2^-1", {}, 0.5},
        TGroupingCase{"2^-1^2", {}, 0.5},  // 2^(-(1^2))
        TGroupingCase{"x*-a+b", {{"x", 3}, {"a", 2}, {"b", 5}}, -1},
        TGroupingCase{"--a", {{"a", 3}}, 3}, TGroupingCase{"a--b", {{"a", 3}, {"b", 2}}, 5},
        TGroupingCase{"a+-b*c", {{"a", 1}, {"b", 2}, {"c", 3}}, -5},
        // brackets of any kind, spaces removed everywhere
        TGroupingCase{"(a+b)*c", {{"a", 1}, {"b", 2}, {"c", 3}}, 9},
        TGroupingCase{"<x+1>*[y]", {{"x", 1}, {"y", 3}}, 6},
        TGroupingCase{"{a-[b-(c-<d>)]}", {{"a", 8}, {"b", 4}, {"c", 2}, {"d", 1}}, 5},
        TGroupingCase{"sin{x}+cos[x]+abs<x>", {{"x", 0}}, 1},
        TGroupingCase{"1 000 + 2\t\n", {}, 1002},
        TGroupingCase{"S I N ( 0 ) + SQRT(4) + Log(E) + LN(1)", {}, 3}));

INSTANTIATE_TEST_SUITE_P(Operands, GroupingTest,
                         testing::Values(TGroupingCase{"1e-3*x", {{"x", 1}}, 0.001},
                                         TGroupingCase{".5", {}, 0.5}, TGroupingCase{"5.", {}, 5},
                                         TGroupingCase{"1.e2+2E+1+3e0", {}, 123},
                                         TGroupingCase{"pi", {}, 3.141592653589793},
                                         TGroupingCase{"Pi+PI-pI", {}, 3.141592653589793},
                                         TGroupingCase{"e", {}, 2.718281828459045},
                                         TGroupingCase{"E*1", {}, 2.718281828459045},
                                         TGroupingCase{"sin*2", {{"sin", 4}}, 8},
                                         TGroupingCase{"x1_+_y", {{"x1_", 1}, {"_y", 2}}, 3}));

struct TErrorCase {
  const char* text;
  const char* message;
  const char* place;
};

class CompileErrorTest : public testing::TestWithParam<TErrorCase> {};

TEST_P(CompileErrorTest, RefusesWithMessage) {
  const TErrorCase& c = GetParam();
  TFormula formula;
  EXPECT_FALSE(formula.Compile(c.text));
  EXPECT_EQ(formula.ErrorText(), c.message) << c.text;
  EXPECT_EQ(formula.ErrorPlace(), c.place) << c.text;
  EXPECT_EQ(formula.SymbolCount(), 0);
  EXPECT_EQ(formula.Text(), c.text);
  double result = 7;
  EXPECT_FALSE(formula.Evaluate(result));
  EXPECT_EQ(result, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, CompileErrorTest,
    testing::Values(
        TErrorCase{"+a", "Error at +a", "+a"}, TErrorCase{"a+*b", "Error at *b", "*b"},
        TErrorCase{"a b c)", "Error at )", ")"}, TErrorCase{"a,b", "Error at ,b", ",b"},
        TErrorCase{"a$", "Error at $", "$"}, TErrorCase{".", "Error at .", "."},
        TErrorCase{"1.2.3", "Error at .3", ".3"}, TErrorCase{"2e*x", "Error at e*x", "e*x"},
        TErrorCase{"2x", "Error at x", "x"}, TErrorCase{"sin(x)(y)", "Error at (y)", "(y)"},
        // inside a group only what is left of the inner text is quoted
        TErrorCase{"(a+*b)+c", "Error at *b", "*b"}, TErrorCase{"sin(a,b)*2", "Error at ,b", ",b"},
        // an empty group or argument quotes the text after it
        TErrorCase{"sin()", "Error at ", ""}, TErrorCase{"sin()+1", "Error at +1", "+1"},
        TErrorCase{"()*2", "Error at *2", "*2"},
        // an operator or a minus with nothing after it
        TErrorCase{"a+", "Error at +", "+"}, TErrorCase{"sin(x-)", "Error at -", "-"},
        TErrorCase{"-", "Error at -", "-"}, TErrorCase{"a^-", "Error at -", "-"},
        TErrorCase{"(a*)+b", "Error at *", "*"},
        TErrorCase{"sin(x", "close interval to (x not found", "(x"},
        TErrorCase{"a*(b+(c)", "close interval to (b+(c) not found", "(b+(c)"},
        // only brackets of the same kind nest
        TErrorCase{"([)]", "close interval to [ not found", "["},
        TErrorCase{"foo(x)", "unknown Function foo", "foo"},
        TErrorCase{"x(2)", "unknown Function x", "x"},
        TErrorCase{"foo(x", "close interval to (x not found", "(x"},
        TErrorCase{"abcdefghijklmnopqrstuvwxyz_1234567*2",
                   "abcdefghijklmnopqrstuvwxyz_1234567 is more length from 32",
                   "abcdefghijklmnopqrstuvwxyz_1234567"},
        TErrorCase{"a /* note", "kommet beginning with /* should end with */\nat /* note",
                   "/* note"},
        // the line comment removes the "*/"
        TErrorCase{"/* a // b */ c", "kommet beginning with /* should end with */\nat /* a ",
                   "/* a "}));

TEST(CompilerTest, NameOf32CharactersIsAccepted) {
  const std::string name(32, 'n');
  TFormula formula;
  ASSERT_TRUE(formula.Compile(name + "+1"));
  EXPECT_EQ(formula.SymbolAt(0)->Name, name);
  EXPECT_FALSE(formula.Compile(name + "n"));
  EXPECT_EQ(formula.ErrorText(), name + "n is more length from 32");
}

struct TCommentCase {
  const char* text;
  const char* equivalent;
};

class CommentTest : public testing::TestWithParam<TCommentCase> {};

TEST_P(CommentTest, CompilesLikeTheTextWithoutComments) {
  const TValues values = {{"a", 3}, {"b", 5}, {"ab", 11}};
  EXPECT_EQ(Outcome(GetParam().text, values), Outcome(GetParam().equivalent, values))
      << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Removal, CommentTest,
    testing::Values(
        TCommentCase{"a // note\n+ b", "a+b"}, TCommentCase{"a // note\r+ b", "a+b"},
        TCommentCase{"a // note\r\n+ b", "a+b"},
        // without a line feed the first carriage return ends the comment
        TCommentCase{"a // x\r+ b // y\r+ a", "a+b+a"}, TCommentCase{"a+b // to the end", "a+b"},
        TCommentCase{"a /* note */ + b", "a+b"}, TCommentCase{"a /* x\n y */*b/**/", "a*b"},
        TCommentCase{"/*/a", "a"}, TCommentCase{"a/**/b", "ab"},
        // a removal may join the pieces of a new marker
        TCommentCase{"a+b//x\n/ b", "a+b/b"},
        // every line comment goes first, also one that holds a "*/"
        TCommentCase{"a/* // x\n */+b", "a+b"}, TCommentCase{"a+/*x*//b\n*b", "a+/*x**b"},
        TCommentCase{"a /* // */ +b\n*b", "a /* *b"}));

TEST(CompilerTest, EmptyTextsCompileToEmptyProgram) {
  for (const char* text : {"", "  \t\r\n", "// only a comment", "/* a */ /* b */", "\v\f"}) {
    TFormula formula;
    EXPECT_TRUE(formula.Compile(text)) << text;
    EXPECT_EQ(formula.ErrorText(), "");
    EXPECT_EQ(formula.SymbolCount(), 0);
    EXPECT_TRUE(formula.Program().empty());
    double result = 4;
    EXPECT_FALSE(formula.Evaluate(result));
    EXPECT_EQ(result, 4);
  }
}

TEST(CompilerTest, TextIsKeptUnchanged) {
  TFormula formula;
  const std::string text = "a // slope\n* x /* no */ + b";
  ASSERT_TRUE(formula.Compile(text));
  EXPECT_EQ(formula.Text(), text);
}

// a..z, then aa..: n distinct names.
std::string Names(int n, char op = '+') {
  std::string text;
  for (int i = 0; i < n; ++i) {
    if (i > 0) text += op;
    text += "v";
    text += std::to_string(i);
  }
  return text;
}

std::string Repeated(const std::string& term, int n, char op = '+') {
  std::string text;
  for (int i = 0; i < n; ++i) {
    if (i > 0) text += op;
    text += term;
  }
  return text;
}

TEST(CompilerTest, Capacities) {
  struct TCase {
    std::string text;
    const char* message;  // nullptr: compiles
  };
  // 250 minus signs per term keep the nesting within bounds while the operations add up:
  // 4 pushes, 3 additions and the negations.
  const std::string minus(250, '-');
  const std::vector<TCase> cases = {
      {Names(64), nullptr},
      // the 65th name or literal is also the 65th operand reference: the table and the
      // literal pool are checked first
      {Names(65), "too many Variables"},
      {Repeated("1", 64), nullptr},
      {Repeated("1", 65), "too many constants"},
      // 65 operand references from 33 literals and one name
      {Repeated("1", 33) + "+" + Repeated("x", 32), "Pop memory is full"},
      {Repeated("x", 64), nullptr},
      {Repeated("x", 65), "Pop memory is full"},
      // the new name's length is checked before the table, the table before the operands
      {Names(64) + "+" + std::string(33, 'q'),
       "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq is more length from 32"},
      {minus + "x+" + minus + "x+" + minus + "x+" + std::string(243, '-') + "x", nullptr},
      {minus + "x+" + minus + "x+" + minus + "x+" + std::string(244, '-') + "x",
       "Function memory is full"},
  };
  for (const TCase& c : cases) {
    TFormula formula;
    const bool compiled = formula.Compile(c.text);
    if (c.message == nullptr) {
      EXPECT_TRUE(compiled) << c.text << ": " << formula.ErrorText();
      double result = 0;
      EXPECT_TRUE(formula.Evaluate(result)) << c.text;
    } else {
      EXPECT_FALSE(compiled) << c.text;
      EXPECT_EQ(formula.ErrorText(), c.message) << c.text;
    }
  }
}

TEST(CompilerTest, NestingIsLimited) {
  const auto nested = [](const std::string& open, const std::string& inner,
                         const std::string& close, int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  const std::vector<std::pair<std::string, bool>> cases = {
      {nested("(", "x", ")", 256), true},
      {nested("(", "x", ")", 257), false},
      {nested("abs(", "x", ")", 256), true},
      {nested("abs(", "x", ")", 257), false},
      {std::string(256, '-') + "x", true},
      {std::string(257, '-') + "x", false},
      {Repeated("x", 64, '^'), true},
      // a minus and a bracket per level
      {nested("-(", "x", ")", 128), true},
      {nested("-(", "x", ")", 129), false},
      // a right operand and a bracket per level
      {nested("x-(", "x", ")", 60), true},
      // far too deep for any stack: refused, not crashed
      {nested("(", "x", ")", 20000), false},
      {std::string(200000, '-') + "x", false},
  };
  for (const auto& [text, accepted] : cases) {
    TFormula formula;
    EXPECT_EQ(formula.Compile(text), accepted) << text.substr(0, 40);
    if (!accepted) {
      EXPECT_EQ(formula.ErrorText(), "formula is nested too deeply");
    }
  }
}

TEST(CompilerTest, LongTextsHaveNoLimit) {
  std::string text = "a /*" + std::string(100000, 'c') + "*/ + " + std::string(100000, ' ') +
                     "b // " + std::string(100000, 'd');
  TFormula formula;
  ASSERT_TRUE(formula.Compile(text)) << formula.ErrorText();
  EXPECT_EQ(formula.SymbolCount(), 2);
  EXPECT_EQ(formula.Text(), text);
}

TEST(SymbolTableTest, NamesInOrderOfFirstAppearanceIgnoringCase) {
  TFormula formula;
  ASSERT_TRUE(formula.Compile("A*x+a+Pi*e+X+sinx+sin x"));
  ASSERT_EQ(formula.SymbolCount(), 3);
  EXPECT_EQ(formula.SymbolAt(0)->Name, "A");
  EXPECT_EQ(formula.SymbolAt(1)->Name, "x");
  EXPECT_EQ(formula.SymbolAt(2)->Name, "sinx");
  EXPECT_EQ(formula.SymbolAt(3), nullptr);
  EXPECT_EQ(formula.SymbolAt(-1), nullptr);
  EXPECT_EQ(formula.FindSymbol("a"), formula.SymbolAt(0));
  EXPECT_EQ(formula.FindSymbolIndex("SINX"), 2);
  EXPECT_EQ(formula.FindSymbol("pi"), nullptr);
  EXPECT_EQ(formula.FindSymbolIndex("y"), -1);
}

TEST(SymbolTableTest, SettingValues) {
  TFormula formula;
  ASSERT_TRUE(formula.Compile("x*a"));
  EXPECT_TRUE(formula.SetValue("X", 3));
  EXPECT_TRUE(formula.SetValue("a", 2));
  EXPECT_FALSE(formula.SetValue("b", 9));
  EXPECT_EQ(EvaluateOnce(formula), TOutcome::Value(6));
  formula.SetValueAt(1, 4);
  EXPECT_EQ(EvaluateOnce(formula), TOutcome::Value(12));
  for (const int index : {-1, 2, 64}) {
    try {
      formula.SetValueAt(index, 1);
      ADD_FAILURE() << "no error for index " << index;
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), "Variable Index out of range");
    }
  }
}

TEST(SymbolTableTest, ValuesSurviveCompiles) {
  TFormula formula;
  ASSERT_TRUE(formula.Compile("a+b"));
  formula.SetValue("a", 5);
  formula.SetValue("b", 7);
  // The same text again, in another spelling: every slot keeps its value.
  ASSERT_TRUE(formula.Compile("A+B"));
  EXPECT_EQ(formula.FindSymbol("a")->Value, 5);
  EXPECT_EQ(formula.SymbolAt(0)->Name, "A");
  // A failed compile counts no names but changes no value.
  EXPECT_FALSE(formula.Compile("a+"));
  EXPECT_EQ(formula.SymbolCount(), 0);
  EXPECT_EQ(formula.FindSymbol("a"), nullptr);
  EXPECT_FALSE(formula.SetValue("a", 1));
  // Fewer names: the slots beyond keep their contents for a later compile.
  ASSERT_TRUE(formula.Compile("c"));
  EXPECT_EQ(formula.SymbolCount(), 1);
  EXPECT_EQ(formula.FindSymbol("c")->Value, 5);
  ASSERT_TRUE(formula.Compile("a+b"));
  EXPECT_EQ(EvaluateOnce(formula), TOutcome::Value(12));
  EXPECT_EQ(formula.ErrorText(), "");
  // The object's own text compiles again.
  ASSERT_TRUE(formula.Compile(formula.Text()));
  EXPECT_EQ(EvaluateOnce(formula), TOutcome::Value(12));
}

// What an evaluator over the same program relies on: every push of the text survives as an
// operand reference, in execution order, and the stack holds the deepest point.
TEST(ProgramTest, OperandsAndDepth) {
  struct TCase {
    const char* text;
    std::vector<const char*> operands;  // names, or "1" for a literal
    int depth;
  };
  const std::vector<TCase> cases = {
      {"x", {"x"}, 1},
      {"a*x+b", {"a", "x", "b"}, 1},
      // a plain left operand is taken after the right side it waits for
      {"a-(b*c)", {"b", "c", "a"}, 1},
      {"a-(b-(c-(d-e)))", {"d", "e", "c", "b", "a"}, 1},
      {"(a+b)*(c+d)", {"a", "b", "c", "d"}, 2},
      {"(a+b)*(c+d)-(a-c)*(b-d)", {"a", "b", "c", "d", "a", "c", "b", "d"}, 3},
      {"sin(a+b)+cos(c)", {"a", "b", "c"}, 2},
      {"-x^2", {"x", "1"}, 1},
      {"1+2+3", {"1", "1", "1"}, 1},
  };
  for (const TCase& c : cases) {
    TFormula formula;
    ASSERT_TRUE(formula.Compile(c.text));
    ASSERT_EQ(formula.Operands().size(), c.operands.size()) << c.text;
    for (std::size_t i = 0; i < c.operands.size(); ++i) {
      const TFormulaSymbol* symbol = formula.FindSymbol(c.operands[i]);
      if (symbol != nullptr) {
        EXPECT_EQ(formula.Operands()[i], &symbol->Value) << c.text << " operand " << i;
      }
    }
    EXPECT_EQ(formula.StackDepth(), c.depth) << c.text;
  }
}

}  // namespace
}  // namespace sa::test

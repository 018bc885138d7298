// Random expression trees, printed fully bracketed and with the fewest brackets the
// precedence rules allow, compile to programs that evaluate exactly like a direct recursive
// evaluation of the tree: a check of precedence, grouping and of the fused program steps
// that hand-picked cases miss.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "expression/Arithmetic.h"
#include "expression/FormelTestSupport.h"
#include "expression/MathPolicy.h"
#include "expression/Tformel.h"

namespace sa::test {
namespace {

struct TFunction {
  const char* name;
  double (*f)(double);
  bool checked;  // may report a domain or singularity error
};

double Fabs(double x) {
  return std::fabs(x);
}
double Atan(double x) {
  return std::atan(x);
}
double Ceil(double x) {
  return std::ceil(x);
}
double Floor(double x) {
  return std::floor(x);
}
double Tanh(double x) {
  return std::tanh(x);
}

const TFunction kFunctions[] = {
    {"abs", Fabs, false},        {"acos", math::Acos, true}, {"asin", math::Asin, true},
    {"atan", Atan, false},       {"ceil", Ceil, false},      {"cos", math::Cos, true},
    {"cosh", math::Cosh, false}, {"exp", math::Exp, false},  {"floor", Floor, false},
    {"sign", op::Sign, false},   {"fact", op::Fact, false},  {"int", op::Int, false},
    {"ln", math::Log, true},     {"log", math::Log, true},   {"log10", math::Log10, true},
    {"round", op::Round, false}, {"sin", math::Sin, true},   {"sinh", math::Sinh, false},
    {"sqrt", math::Sqrt, true},  {"tan", math::Tan, true},   {"tanh", Tanh, false},
};

constexpr const char* kNames[] = {"a", "b", "c", "d", "x"};
constexpr char kOperators[] = {'+', '-', '%', '*', '/', '^'};
constexpr double kLiterals[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0.5, 2.5, 0.001, 1e20, 1e-20, 12.75};
constexpr double kValues[] = {0, 1, -1, 2, -2.5, 0.5, 3, 1e-3, 7.25, -0.0, 1e10, 4};

struct TNode {
  enum class Kind { Name, Literal, Neg, Function, Binary };
  Kind kind = Kind::Name;
  int index = 0;  // name, literal, function or operator
  std::unique_ptr<TNode> left;
  std::unique_ptr<TNode> right;
};

template <std::size_t N, class T>
int Pick(std::mt19937_64& random, const T (&)[N]) {
  return static_cast<int>(random() % N);
}

std::unique_ptr<TNode> RandomTree(std::mt19937_64& random, int depth) {
  auto node = std::make_unique<TNode>();
  const int roll = static_cast<int>(random() % 100);
  if (depth == 0 || roll < 25) {
    const bool name = random() % 5 < 3;
    node->kind = name ? TNode::Kind::Name : TNode::Kind::Literal;
    node->index = name ? Pick(random, kNames) : Pick(random, kLiterals);
  } else if (roll < 40) {
    node->kind = TNode::Kind::Neg;
    node->left = RandomTree(random, depth - 1);
  } else if (roll < 55) {
    node->kind = TNode::Kind::Function;
    node->index = Pick(random, kFunctions);
    node->left = RandomTree(random, depth - 1);
  } else {
    node->kind = TNode::Kind::Binary;
    node->index = Pick(random, kOperators);
    node->left = RandomTree(random, depth - 1);
    node->right = RandomTree(random, depth - 1);
  }
  return node;
}

// The value, or nothing after a math error; faults propagate.
std::optional<double> Reference(const TNode& node, const double* values) {
  switch (node.kind) {
    case TNode::Kind::Name:
      return values[node.index];
    case TNode::Kind::Literal:
      return kLiterals[node.index];
    case TNode::Kind::Neg: {
      const std::optional<double> x = Reference(*node.left, values);
      if (!x) return x;
      return op::Neg(*x);
    }
    case TNode::Kind::Function: {
      const std::optional<double> x = Reference(*node.left, values);
      if (!x) return x;
      const double y = kFunctions[node.index].f(*x);
      if (MathErrorMarked()) return std::nullopt;
      return y;
    }
    case TNode::Kind::Binary: {
      const std::optional<double> a = Reference(*node.left, values);
      if (!a) return a;
      const std::optional<double> b = Reference(*node.right, values);
      if (!b) return b;
      switch (kOperators[node.index]) {
        case '+':
          return op::Add(*a, *b);
        case '-':
          return op::Sub(*a, *b);
        case '%':
          return op::Mod(*a, *b);
        case '*':
          return op::Mul(*a, *b);
        case '/':
          return op::Div(*a, *b);
        default: {
          const double y = math::Power(*a, *b);
          if (MathErrorMarked()) return std::nullopt;
          return y;
        }
      }
    }
  }
  return std::nullopt;
}

TOutcome ReferenceOutcome(const TNode& node, const double* values) {
  try {
    const TEvaluationScope scope;
    const std::optional<double> value = Reference(node, values);
    return value ? TOutcome::Value(*value) : TOutcome::MathError();
  } catch (const TFloatingPointFault& fault) {
    return TOutcome::Fault(fault.kind());
  }
}

std::string LiteralText(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// Names and functions in a random letter case, which the language ignores.
std::string RandomCase(std::string text, std::mt19937_64& random) {
  for (char& c : text) {
    if (random() % 2 == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

struct TPrinter {
  std::mt19937_64& random;

  std::string Open() {
    static constexpr char kOpen[] = "([{<";
    const int kind = static_cast<int>(random() % 4);
    kinds.push_back(kind);
    return std::string(1, kOpen[kind]);
  }
  std::string Close() {
    static constexpr char kClose[] = ")]}>";
    const int kind = kinds.back();
    kinds.pop_back();
    return std::string(1, kClose[kind]);
  }
  // White space anywhere between tokens is removed before parsing.
  std::string Space() { return random() % 4 == 0 ? " " : ""; }

  std::string Atom(const TNode& node) {
    if (node.kind == TNode::Kind::Name) return RandomCase(kNames[node.index], random);
    return LiteralText(kLiterals[node.index]);
  }

  std::string Full(const TNode& node) {
    switch (node.kind) {
      case TNode::Kind::Name:
      case TNode::Kind::Literal:
        return Atom(node);
      case TNode::Kind::Neg: {
        std::string text = Open() + "-" + Space();
        text += Full(*node.left);
        return text + Close();
      }
      case TNode::Kind::Function: {
        std::string text = RandomCase(kFunctions[node.index].name, random) + Space() + Open();
        text += Full(*node.left);
        return text + Close();
      }
      case TNode::Kind::Binary: {
        std::string text = Open() + Full(*node.left);
        text += Space() + kOperators[node.index] + Space();
        text += Full(*node.right);
        return text + Close();
      }
    }
    return {};
  }

  // The binding strength of what text prints: + - 0, % 1, * / 2, unary minus 3, ^ 4,
  // operands 5.
  static int Strength(const TNode& node) {
    switch (node.kind) {
      case TNode::Kind::Neg:
        return 3;
      case TNode::Kind::Binary:
        switch (kOperators[node.index]) {
          case '+':
          case '-':
            return 0;
          case '%':
            return 1;
          case '*':
          case '/':
            return 2;
          default:
            return 4;
        }
      default:
        return 5;
    }
  }

  std::string Bracketed(const TNode& node, bool bracket) {
    if (!bracket) return Fewest(node);
    std::string text = Open();
    text += Fewest(node);
    return text + Close();
  }

  std::string Fewest(const TNode& node) {
    switch (node.kind) {
      case TNode::Kind::Name:
      case TNode::Kind::Literal:
        return Atom(node);
      case TNode::Kind::Neg: {
        // A minus takes one operand and the "^" chain after it.
        std::string text = "-";
        text += Bracketed(*node.left, Strength(*node.left) < 3);
        return text;
      }
      case TNode::Kind::Function: {
        std::string text = RandomCase(kFunctions[node.index].name, random) + Open();
        text += Fewest(*node.left);
        return text + Close();
      }
      case TNode::Kind::Binary: {
        const int strength = Strength(node);
        const bool power = strength == 4;
        const int left = Strength(*node.left);
        const int right = Strength(*node.right);
        // "^" groups from the right, the others from the left; a minus as a right operand
        // ends before any operator weaker than "^".
        std::string text = Bracketed(*node.left, left < strength || (power && left == 4));
        text += kOperators[node.index];
        const bool bracketRight = node.right->kind != TNode::Kind::Neg &&
                                  (right < strength || (right == strength && !power));
        return text + Bracketed(*node.right, bracketRight);
      }
    }
    return {};
  }

  std::vector<int> kinds;
};

TOutcome CompiledOutcome(const std::string& text, const double* values) {
  TFormel formula;
  if (!formula.Compile(text)) return TOutcome::CompileError(formula.ErrorText());
  for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i) {
    formula.SetValue(kNames[i], values[i]);
  }
  return EvaluateOnce(formula);
}

TEST(PropertyTest, PrintedTreesEvaluateLikeTheTree) {
  std::mt19937_64 random(0x5EED);
  constexpr int kTrees = 3000;
  int valued = 0;
  for (int tree = 0; tree < kTrees; ++tree) {
    const std::unique_ptr<TNode> root = RandomTree(random, 1 + static_cast<int>(random() % 5));
    double values[std::size(kNames)];
    for (double& v : values) v = kValues[Pick(random, kValues)];
    const TOutcome expected = ReferenceOutcome(*root, values);
    TPrinter printer{random, {}};
    const std::string full = printer.Full(*root);
    const std::string fewest = printer.Fewest(*root);
    ASSERT_EQ(CompiledOutcome(full, values), expected) << full;
    ASSERT_EQ(CompiledOutcome(fewest, values), expected) << fewest << "\n" << full;
    if (expected.kind == TOutcome::Kind::Value) ++valued;
  }
  // Most trees must give a value, or the comparison proves little.
  EXPECT_GT(valued, kTrees / 2);
}

}  // namespace
}  // namespace sa::test

// Random expression trees of the formula language over the names a, b, c, d and x (or
// names of the caller's), their printing as formula text and their direct evaluation, for the
// property tests.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "expression/Arithmetic.h"
#include "expression/MathPolicy.h"

namespace sa::test {

struct TFunction {
  const char* name;
  double (*f)(double);
  bool checked;  // may report a domain or singularity error
};

inline const TFunction kFunctions[] = {
    {"abs", math::Abs, false},   {"acos", math::Acos, true},  {"asin", math::Asin, true},
    {"atan", math::Atan, false}, {"ceil", math::Ceil, false}, {"cos", math::Cos, true},
    {"cosh", math::Cosh, false}, {"exp", math::Exp, false},   {"floor", math::Floor, false},
    {"sign", op::Sign, false},   {"fact", op::Fact, false},   {"int", op::Int, false},
    {"ln", math::Log, true},     {"log", math::Log, true},    {"log10", math::Log10, true},
    {"round", op::Round, false}, {"sin", math::Sin, true},    {"sinh", math::Sinh, false},
    {"sqrt", math::Sqrt, true},  {"tan", math::Tan, true},    {"tanh", math::Tanh, false},
};

// The names a tree speaks of, by index; the printer may call them otherwise.
inline constexpr const char* kNames[] = {"a", "b", "c", "d", "x"};
inline constexpr char kOperators[] = {'+', '-', '%', '*', '/', '^'};
inline constexpr double kLiterals[] = {0, 1, 2,   3,   4,     5,    6,     7,
                                       8, 9, 0.5, 2.5, 0.001, 1e20, 1e-20, 12.75};
inline constexpr double kValues[] = {0, 1, -1, 2, -2.5, 0.5, 3, 1e-3, 7.25, -0.0, 1e10, 4};

struct TNode {
  enum class Kind { Name, Literal, Neg, Function, Binary };
  Kind kind = Kind::Name;
  int index = 0;  // name, literal, function or operator
  std::unique_ptr<TNode> left;
  std::unique_ptr<TNode> right;
};

template <std::size_t N, class T>
inline int Pick(std::mt19937_64& random, const T (&)[N]) {
  return static_cast<int>(random() % N);
}

inline std::unique_ptr<TNode> RandomTree(std::mt19937_64& random, int depth) {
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

inline std::string LiteralText(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// Names and functions in a random letter case, which the language ignores.
inline std::string RandomCase(std::string text, std::mt19937_64& random) {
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
    if (node.kind == TNode::Kind::Name) return RandomCase(names[node.index], random);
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
  // What the five names of a tree are called in the text, by index.
  const char* const* names = kNames;
};

// What an evaluation of a tree met besides its value: for every operation that is only
// piecewise smooth, which piece the point lies on (two points with the same pieces lie on one
// smooth piece of the formula, so a difference between them sees no kink or jump); whether the
// range policy replaced a result (a locally constant value); and the largest magnitude of any
// value on the way, which bounds the rounding error the result may carry.
struct TTreeTrace {
  std::vector<double> pieces;
  bool saturated = false;
  double largest = 0.0;
};

inline std::optional<double> TreeValueOf(const TNode& node, const double* values,
                                         TTreeTrace* trace);

// The tree's value at values (by name index), through the same operations Evaluate runs:
// nothing after a math error; faults propagate. trace, when given, gets what TTreeTrace says.
inline std::optional<double> TreeValue(const TNode& node, const double* values,
                                       TTreeTrace* trace = nullptr) {
  const std::optional<double> value = TreeValueOf(node, values, trace);
  if (value && trace != nullptr) {
    const double size = std::fabs(*value);
    if (std::isfinite(size)) trace->largest = std::max(trace->largest, size);
    if (size == MathOverflowValue || size == MathUnderflowValue) trace->saturated = true;
  }
  return value;
}

inline std::optional<double> TreeValueOf(const TNode& node, const double* values,
                                         TTreeTrace* trace) {
  switch (node.kind) {
    case TNode::Kind::Name:
      return values[node.index];
    case TNode::Kind::Literal:
      return kLiterals[node.index];
    case TNode::Kind::Neg: {
      const std::optional<double> x = TreeValue(*node.left, values, trace);
      if (!x) return x;
      return op::Neg(*x);
    }
    case TNode::Kind::Function: {
      const std::optional<double> x = TreeValue(*node.left, values, trace);
      if (!x) return x;
      const TFunction& f = kFunctions[node.index];
      const double y = f.f(*x);
      if (MathErrorMarked()) return std::nullopt;
      if (trace == nullptr) return y;
      const std::string name = f.name;
      if (name == "abs") trace->pieces.push_back(op::Sign(*x));
      if (name == "int" || name == "round" || name == "floor" || name == "ceil" || name == "sign" ||
          name == "fact") {
        trace->pieces.push_back(y);
      }
      return y;
    }
    case TNode::Kind::Binary: {
      const std::optional<double> a = TreeValue(*node.left, values, trace);
      if (!a) return a;
      const std::optional<double> b = TreeValue(*node.right, values, trace);
      if (!b) return b;
      switch (kOperators[node.index]) {
        case '+':
          return op::Add(*a, *b);
        case '-':
          return op::Sub(*a, *b);
        case '%': {
          const double r = op::Mod(*a, *b);
          // The truncated quotient, and which of the fixed cases applies.
          if (trace != nullptr) {
            trace->pieces.push_back(*b == 0 ? 1 : (!std::isfinite(*a) ? 2 : 3));
            trace->pieces.push_back(std::trunc(*a / *b));
          }
          return r;
        }
        case '*':
          return op::Mul(*a, *b);
        case '/':
          return op::Div(*a, *b);
        default: {
          const double y = math::Power(*a, *b);
          if (MathErrorMarked()) return std::nullopt;
          if (trace != nullptr) trace->pieces.push_back(*a == 0 ? 0 : (*b == 0 ? 1 : 2));
          return y;
        }
      }
    }
  }
  return std::nullopt;
}

// A row value: mostly ordinary numbers, now and then one of the values that make the
// functions and operators fail or take their fixed cases.
inline double RowValue(std::mt19937_64& random) {
  if (random() % 20 == 0) return kValues[Pick(random, kValues)];
  std::uniform_real_distribution<double> ordinary(-4.0, 9.0);
  return ordinary(random);
}

// A random tree of at most maxDepth levels below its root, printed with the fewest brackets.
struct TRandomFormula {
  std::unique_ptr<TNode> root;
  std::string text;
};
inline TRandomFormula RandomFormula(std::mt19937_64& random, int maxDepth) {
  TRandomFormula formula;
  formula.root =
      RandomTree(random, 1 + static_cast<int>(random() % static_cast<unsigned>(maxDepth)));
  TPrinter printer{random, {}};
  formula.text = printer.Fewest(*formula.root);
  return formula;
}

}  // namespace sa::test

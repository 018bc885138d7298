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
#include "expression/FormulaTestSupport.h"
#include "expression/MathPolicy.h"
#include "expression/RandomFormulas.h"
#include "expression/Formula.h"

namespace sa::test {
namespace {

TOutcome ReferenceOutcome(const TNode& node, const double* values) {
  try {
    const TEvaluationScope scope;
    const std::optional<double> value = TreeValue(node, values);
    return value ? TOutcome::Value(*value) : TOutcome::MathError();
  } catch (const TFloatingPointFault& fault) {
    return TOutcome::Fault(fault.kind());
  }
}

TOutcome CompiledOutcome(const std::string& text, const double* values) {
  TFormula formula;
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

// The formula object: compiling into its program, the symbol table and Evaluate.

#include "expression/Formula.h"

#include <algorithm>
#include <new>

#include "base/AsciiCase.h"
#include "base/Messages.h"
#include "expression/IntegerPower.h"
#include "expression/MathPolicy.h"
#include "expression/Operations.h"
#include "expression/FormulaCompiler.h"

namespace sa {
namespace {

// The stack effect of one step, which is also its peak.
int DepthChange(const TFormulaStep& step) {
  if (step.Code == TOpCode::Push) return 1;
  int taken = IsBinaryCode(step.Code) ? 2 : 1;
  if (step.Left != nullptr) --taken;
  if (step.Operand != nullptr) --taken;
  return 1 - taken;
}

// A value on the stack while the program is lowered: where the steps that compute it start,
// and whether it is one plain push (then that push is the step at start).
struct TPending {
  std::size_t Start;
  bool Push;
  bool Literal;
};

// The exponent of x^n for a literal exponent of that value when it is a small integer;
// 0 otherwise.
int IntegerExponent(double value) {
  for (int n = MinIntegerExponent; n <= MaxIntegerExponent; ++n) {
    if (value == n) return n;
  }
  return 0;
}

}  // namespace

TFormula::TFormula() = default;
TFormula::~TFormula() = default;

bool TFormula::Compile(std::string_view text) {
  symbolCount_ = 0;
  steps_.clear();
  operands_.clear();
  stack_.clear();
  errorText_.clear();
  errorPlace_.clear();
  try {
    text_.assign(text);
    TFormulaCompiler compiler(symbols_, literals_);
    if (!compiler.Compile(text_)) {
      errorText_ = compiler.ErrorText();
      errorPlace_ = compiler.ErrorPlace();
      return false;
    }
    Lower(compiler.Program());
    symbolCount_ = compiler.SymbolCount();
    return true;
  } catch (const std::bad_alloc&) {
    steps_.clear();
    operands_.clear();
    errorText_ = "not enough memory to compile the formula";
    return false;
  }
}

// The language's program becomes the steps Evaluate runs, with every push of a plain value
// fused into the operation that consumes it: the operation takes that operand through a
// reference instead of the stack. A push that is the left operand of a binary operation
// whose right operand is computed moves behind that computation; pushes have no effects,
// so the order in which operations can fail stays the same. A power whose right operand is
// a small integer literal becomes PowInt.
void TFormula::Lower(const std::vector<TEmittedOp>& program) {
  steps_.reserve(program.size() + 1);
  std::vector<TPending> pending;
  for (const TEmittedOp& op : program) {
    if (op.Code == TOpCode::Push) {
      pending.push_back({steps_.size(), true, op.Literal});
      steps_.push_back({OperationRoutine(op.Code), nullptr, op.Operand, op.Code, 0});
      continue;
    }
    if (!IsBinaryCode(op.Code)) {
      TPending& argument = pending.back();
      if (argument.Push) {
        const double* left = steps_.back().Operand;
        steps_.back() = {OperationRoutine(op.Code, true), left, nullptr, op.Code, 0};
        argument.Push = false;
      } else {
        steps_.push_back({OperationRoutine(op.Code), nullptr, nullptr, op.Code, 0});
      }
      continue;
    }
    const TPending right = pending.back();
    pending.pop_back();
    const TPending left = pending.back();
    pending.back() = {left.Start, false, false};
    const double* rightValue = nullptr;
    int exponent = 0;
    if (right.Push) {
      rightValue = steps_.back().Operand;
      steps_.pop_back();
      if (op.Code == TOpCode::Pow && right.Literal) exponent = IntegerExponent(*rightValue);
    }
    const double* leftValue = nullptr;
    if (left.Push) {
      leftValue = steps_[left.Start].Operand;
      steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(left.Start));
    }
    const TOpCode code = exponent != 0 ? TOpCode::PowInt : op.Code;
    steps_.push_back({OperationRoutine(code, leftValue != nullptr, rightValue != nullptr, exponent),
                      leftValue, rightValue, code, static_cast<std::int8_t>(exponent)});
  }
  int depth = 0;
  int largest = 0;
  for (const TFormulaStep& step : steps_) {
    if (step.Left != nullptr) operands_.push_back(step.Left);
    if (step.Operand != nullptr) operands_.push_back(step.Operand);
    depth += DepthChange(step);
    if (depth > largest) largest = depth;
  }
  stack_.assign(static_cast<std::size_t>(largest), 0.0);
  if (!steps_.empty()) steps_.push_back({FinishRoutine(), nullptr, nullptr, TOpCode::Push, 0});
}

bool TFormula::Evaluate(double& result) {
  if (steps_.empty()) return false;
  const TEvaluationScope scope;
  const TEvalState end = steps_.front().Routine(steps_.data(), {stack_.data(), 0.0});
  if (end.Top == nullptr) return false;
  result = end.Value;
  return true;
}

int TFormula::SymbolCount() const {
  return symbolCount_;
}

TFormulaSymbol* TFormula::SymbolAt(int index) {
  return index >= 0 && index < symbolCount_ ? &symbols_[static_cast<std::size_t>(index)] : nullptr;
}

const TFormulaSymbol* TFormula::SymbolAt(int index) const {
  return index >= 0 && index < symbolCount_ ? &symbols_[static_cast<std::size_t>(index)] : nullptr;
}

int TFormula::FindSymbolIndex(std::string_view name) const {
  for (int i = 0; i < symbolCount_; ++i) {
    if (EqualsIgnoringCase(symbols_[static_cast<std::size_t>(i)].Name, name)) return i;
  }
  return -1;
}

TFormulaSymbol* TFormula::FindSymbol(std::string_view name) {
  return SymbolAt(FindSymbolIndex(name));
}

const TFormulaSymbol* TFormula::FindSymbol(std::string_view name) const {
  return SymbolAt(FindSymbolIndex(name));
}

bool TFormula::SetValue(std::string_view name, double value) {
  TFormulaSymbol* symbol = FindSymbol(name);
  if (symbol == nullptr) return false;
  symbol->Value = value;
  return true;
}

bool TFormula::CompileCopyOf(const TFormula& other) {
  if (!Compile(other.Text())) return false;
  const int count = std::min(SymbolCount(), other.SymbolCount());
  for (int i = 0; i < count; ++i) SymbolAt(i)->Value = other.SymbolAt(i)->Value;
  return true;
}

void TFormula::SetValueAt(int index, double value) {
  TFormulaSymbol* symbol = SymbolAt(index);
  if (symbol == nullptr) throw TError("Variable Index out of range");
  symbol->Value = value;
}

}  // namespace sa

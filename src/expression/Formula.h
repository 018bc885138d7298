// One compiled formula: a flat postfix program over a symbol table of names and values,
// compiled once and evaluated many times with no allocation and no name lookup.
#pragma once

#include <array>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "expression/FormulaProgram.h"

namespace sa {

struct TEmittedOp;

// A name of a formula and its current value. Name keeps the spelling of its first
// occurrence; it is at most 32 characters long.
struct TFormulaSymbol {
  std::string Name;
  double Value = 0.0;
};

// A floating-point fault that leaves Evaluate: an invalid operation (0/0, inf-inf, a NaN or
// out-of-range value converted to an integer), a division by zero (only outside OpDiv,
// which absorbs it) or an overflow of plain arithmetic.
class TFloatingPointFault : public std::runtime_error {
 public:
  enum class Kind { InvalidOperation, DivisionByZero, Overflow };
  explicit TFloatingPointFault(Kind kind);
  Kind kind() const { return kind_; }
  // "invalid operation", "division by zero", "overflow"
  static const char* KindText(Kind kind);

 private:
  Kind kind_;
};

class TFormula {
 public:
  static constexpr int MaxOperations = 1000;
  static constexpr int MaxOperands = 64;
  static constexpr int MaxLiterals = 64;
  static constexpr int MaxSymbols = 64;
  static constexpr int MaxNameLength = 32;

  TFormula();
  ~TFormula();
  // Operand references point into the object itself: compile the text again instead.
  TFormula(const TFormula&) = delete;
  TFormula& operator=(const TFormula&) = delete;

  // Compiles text; false with ErrorText set on failure. Never throws, never changes a Value.
  bool Compile(std::string_view text);
  // A working copy of other: its text compiled here and its symbols' values taken index by
  // index (the same text gives the same symbols in the same order). False, as Compile.
  bool CompileCopyOf(const TFormula& other);

  // True and result set, or false (result unchanged) after a domain, singularity or
  // loss-of-significance error of a library function. Faults throw TFloatingPointFault.
  // An empty program returns false.
  bool Evaluate(double& result);

  int SymbolCount() const;
  // nullptr outside 0..SymbolCount()-1.
  TFormulaSymbol* SymbolAt(int index);
  const TFormulaSymbol* SymbolAt(int index) const;
  // First symbol whose name equals name ignoring case; nullptr when none.
  TFormulaSymbol* FindSymbol(std::string_view name);
  const TFormulaSymbol* FindSymbol(std::string_view name) const;
  // Index of FindSymbol's record, or -1.
  int FindSymbolIndex(std::string_view name) const;
  // False, changing nothing, for an unknown name.
  bool SetValue(std::string_view name, double value);
  // Throws sa::TError("Variable Index out of range") outside 0..SymbolCount()-1.
  void SetValueAt(int index, double value);

  const std::string& Text() const { return text_; }
  const std::string& ErrorText() const { return errorText_; }
  const std::string& ErrorPlace() const { return errorPlace_; }

  // The program as Evaluate runs it, for evaluators that walk the same program: the steps
  // in execution order (FormulaProgram.h says what each does), the operand list (the
  // references of the steps that have one, in program order: literal slots, symbol Values,
  // constants) and the largest number of values the program holds at once. Empty after a
  // failed Compile.
  std::span<const TFormulaStep> Program() const {
    return {steps_.data(), steps_.empty() ? 0 : steps_.size() - 1};
  }
  const std::vector<const double*>& Operands() const { return operands_; }
  int StackDepth() const { return static_cast<int>(stack_.size()); }

  // ---- implementation (owned by the expression library) ----
 private:
  void Lower(const std::vector<TEmittedOp>& program);

  std::array<TFormulaSymbol, MaxSymbols> symbols_;
  std::array<double, MaxLiterals> literals_{};
  // The program, then (when it is not empty) the step that ends it.
  std::vector<TFormulaStep> steps_;
  std::vector<const double*> operands_;
  // Sized by Compile to the program's largest depth; Evaluate never resizes it.
  std::vector<double> stack_;
  int symbolCount_ = 0;
  std::string text_;
  std::string errorText_;
  std::string errorPlace_;
};

}  // namespace sa

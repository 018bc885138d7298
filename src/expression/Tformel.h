// One compiled formula: a flat postfix program over a symbol table of names and values,
// compiled once and evaluated many times with no allocation and no name lookup.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace sa {

// A name of a formula and its current value. Name keeps the spelling of its first
// occurrence; it is at most 32 characters long.
struct TFormelSymbol {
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

class TFormel {
 public:
  static constexpr int MaxOperations = 1000;
  static constexpr int MaxOperands = 64;
  static constexpr int MaxLiterals = 64;
  static constexpr int MaxSymbols = 64;
  static constexpr int MaxNameLength = 32;

  TFormel();
  ~TFormel();
  // Operand references point into the object itself: compile the text again instead.
  TFormel(const TFormel&) = delete;
  TFormel& operator=(const TFormel&) = delete;

  // Compiles text; false with ErrorText set on failure. Never throws, never changes a Value.
  bool Compile(std::string_view text);

  // True and result set, or false (result unchanged) after a domain, singularity or
  // loss-of-significance error of a library function. Faults throw TFloatingPointFault.
  // An empty program returns false.
  bool Evaluate(double& result);

  int SymbolCount() const;
  // nullptr outside 0..SymbolCount()-1.
  TFormelSymbol* SymbolAt(int index);
  const TFormelSymbol* SymbolAt(int index) const;
  // First symbol whose name equals name ignoring case; nullptr when none.
  TFormelSymbol* FindSymbol(std::string_view name);
  const TFormelSymbol* FindSymbol(std::string_view name) const;
  // Index of FindSymbol's record, or -1.
  int FindSymbolIndex(std::string_view name) const;
  // False, changing nothing, for an unknown name.
  bool SetValue(std::string_view name, double value);
  // Throws sa::TError("Variable Index out of range") outside 0..SymbolCount()-1.
  void SetValueAt(int index, double value);

  const std::string& Text() const { return text_; }
  const std::string& ErrorText() const { return errorText_; }
  const std::string& ErrorPlace() const { return errorPlace_; }

  // ---- implementation (owned by the expression library) ----
 private:
  std::string text_;
  std::string errorText_;
  std::string errorPlace_;
};

}  // namespace sa

// The compiler of the formula language: comment and white-space removal, then a recursive
// descent over the working text that emits a postfix program and fills the symbol table.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "expression/FormulaProgram.h"
#include "expression/Formula.h"

namespace sa {

// One operation of the program as the language defines it. Operand is set for Push only;
// Literal tells a push of a slot of the literal pool.
struct TEmittedOp {
  TOpCode Code;
  const double* Operand;
  bool Literal;
};

// Nesting deeper than this (brackets, function calls, unary minus, right-hand operands) is
// refused, so that no text can exhaust the parser's own stack.
inline constexpr int MaxFormulaNesting = 256;

class TFormulaCompiler {
 public:
  using TSymbolTable = std::array<TFormulaSymbol, TFormula::MaxSymbols>;
  using TLiteralPool = std::array<double, TFormula::MaxLiterals>;

  // Names go into symbols (the Value of every slot is left alone), literals into literals.
  TFormulaCompiler(TSymbolTable& symbols, TLiteralPool& literals);

  // False with ErrorText and ErrorPlace set at the first error. Never throws.
  bool Compile(std::string_view text);

  const std::vector<TEmittedOp>& Program() const { return program_; }
  int SymbolCount() const { return symbolCount_; }
  const std::string& ErrorText() const { return errorText_; }
  const std::string& ErrorPlace() const { return errorPlace_; }

 private:
  class TNesting;

  void Expression(std::string_view text);
  bool TakeOperator(std::string_view& text, int level);
  void ReadOperand(std::string_view& text);
  std::string_view CutGroup(std::string_view& text);
  void FunctionCall(std::string_view name, std::string_view& text);
  void Name(std::string_view name);
  void Number(std::string_view& text);

  void Emit(TOpCode code);
  void EmitPush(const double* operand, bool literal = false);
  [[noreturn]] void Fail(std::string text, std::string place = {});
  // "Error at %s", quoting what is left of the working text.
  [[noreturn]] void FailAt(std::string_view rest);

  TSymbolTable& symbols_;
  TLiteralPool& literals_;
  // The text without comments and white space, which every text the parser reads is part
  // of, and for each opening bracket in it the position of its closing bracket (npos when
  // there is none): a group is cut in constant time, so deep nesting costs no rescans.
  std::string_view working_;
  std::vector<std::size_t> closing_;
  std::vector<TEmittedOp> program_;
  int operandCount_ = 0;
  int literalCount_ = 0;
  int symbolCount_ = 0;
  int nesting_ = 0;
  std::string errorText_;
  std::string errorPlace_;
};

// The text without its comments, or false with the unterminated block comment (from its
// "/*" to the end) in unterminated. All "//" comments are removed before any "/*" one, each
// time the first one: from the "//" up to and including the first line feed after it, or
// when there is none the first carriage return, or else to the end; then the first "/*" up
// to and including the first "*/" found from it; and again until neither is left.
bool RemoveComments(std::string_view text, std::string& out, std::string& unterminated);

// A name the language gives a meaning of its own (the constants E and PI, the function
// names), compared ignoring case: a data variable of that name could not be used as one.
bool IsBuiltInName(std::string_view name);
// A name the compiler reads as one name: a letter or '_', then letters, digits and '_'.
bool IsFormulaNameSyntax(std::string_view name);

}  // namespace sa

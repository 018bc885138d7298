// Compiles formula text into the postfix program of a TFormula. The parser consumes a working
// text from the front; a bracket group is cut off and its inner text compiled as a text of
// its own, so that an error inside it quotes only what is left of that inner text.

#include "expression/FormulaCompiler.h"

#include "base/AsciiCase.h"
#include "expression/FunctionRows.h"

#include <locale.h>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace sa {
namespace {

constexpr std::string_view kOperators = "-+%*/^";
constexpr int kPrecedence[] = {0, 0, 1, 2, 2, 4};
constexpr TOpCode kOperatorCodes[] = {TOpCode::Sub, TOpCode::Add, TOpCode::Mod,
                                      TOpCode::Mul, TOpCode::Div, TOpCode::Pow};
// Opening and closing brackets pair up by position.
constexpr std::string_view kOpening = "{([<";
constexpr std::string_view kClosing = "})]>";

// Levels of TakeOperator: an operator is taken when its precedence is above the level, or
// when both are the power level ("^" groups from the right).
constexpr int kNoLevel = -1;
constexpr int kUnaryLevel = 3;
constexpr int kPowerLevel = 4;

// The built-in constants; operand references point at these.
constexpr double kConstantE = 2.718281828459045;
constexpr double kConstantPi = 3.141592653589793;
static_assert(std::bit_cast<std::uint64_t>(kConstantE) == 0x4005BF0A8B145769u);
static_assert(std::bit_cast<std::uint64_t>(kConstantPi) == 0x400921FB54442D18u);

// An internal non-local exit: the first error ends the compile from any depth.
struct TCompileFailure {};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsNameStart(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsNameChar(char c) {
  return IsNameStart(c) || IsDigit(c);
}
// What isspace counts as white space in the "C" locale.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsOpening(char c) {
  return kOpening.find(c) != std::string_view::npos;
}

std::string Quoted(std::string_view head, std::string_view place, std::string_view tail = {}) {
  std::string text(head);
  text.append(place);
  text.append(tail);
  return text;
}

// Length of the longest prefix that is a decimal number: digits [ '.' digits ] or
// '.' digits, then optionally e|E [+|-] digits. 0 when there is none.
std::size_t NumberLength(std::string_view text) {
  std::size_t i = 0;
  auto digits = [&](std::size_t from) {
    std::size_t j = from;
    while (j < text.size() && IsDigit(text[j])) ++j;
    return j;
  };
  i = digits(0);
  if (i > 0) {
    if (i < text.size() && text[i] == '.') i = digits(i + 1);
  } else {
    if (text.size() < 2 || text[0] != '.' || !IsDigit(text[1])) return 0;
    i = digits(1);
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) i = digits(j);
  }
  return i;
}

// The value of a decimal number text, correctly rounded, with '.' whatever the process
// locale; out of range it is an infinity or a denormal or zero, as strtod gives it.
double DecimalValue(std::string_view number) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string text(number);
  return strtod_l(text.c_str(), nullptr, cLocale);
}

// The row of the built-in function of a name or its alias, ignoring case; null for another name.
const TFunctionRow* FindFunction(std::string_view name) {
  for (const TFunctionRow& function : FunctionRows) {
    if (EqualsIgnoringCase(function.Name, name) ||
        (!function.Alias.empty() && EqualsIgnoringCase(function.Alias, name)))
      return &function;
  }
  return nullptr;
}

}  // namespace

bool IsBuiltInName(std::string_view name) {
  return EqualsIgnoringCase(name, "E") || EqualsIgnoringCase(name, "PI") ||
         FindFunction(name) != nullptr;
}

bool IsFormulaNameSyntax(std::string_view name) {
  if (name.empty() || !IsNameStart(name.front())) return false;
  for (const char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

namespace {

// Every "//" comment, each time the first one: up to and including the first line feed
// after it, or when there is none the first carriage return, or else to the end. A removal
// never joins the pieces of a new "//": the character before a first "//" is no '/'.
std::string RemoveLineComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Once no line feed follows some point, none follows any later point either.
  bool noLineFeed = false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find("//", from);
    if (at == std::string_view::npos) {
      out.append(text.substr(from));
      return out;
    }
    out.append(text.substr(from, at - from));
    std::size_t end = noLineFeed ? std::string_view::npos : text.find('\n', at);
    if (end == std::string_view::npos) {
      noLineFeed = true;
      end = text.find('\r', at);
    }
    if (end == std::string_view::npos) return out;
    from = end + 1;
  }
}

// closing[i] := the position of the bracket that closes the one at i, or npos. The bracket
// that closes an opening one is the first of its kind after which as many of its kind have
// closed as opened; a stack per kind pairs them in one pass.
void MatchBrackets(std::string_view text, std::vector<std::size_t>& closing) {
  closing.assign(text.size(), std::string_view::npos);
  std::array<std::vector<std::size_t>, 4> open;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const std::size_t kind = kOpening.find(text[i]); kind != std::string_view::npos) {
      open[kind].push_back(i);
    } else if (const std::size_t k = kClosing.find(text[i]);
               k != std::string_view::npos && !open[k].empty()) {
      closing[open[k].back()] = i;
      open[k].pop_back();
    }
  }
}

}  // namespace

bool RemoveComments(std::string_view text, std::string& out, std::string& unterminated) {
  // Every line comment goes first, even one inside a block comment (which may thereby lose
  // its "*/"). Without "//" left, the character before a "/*" is no '/', so removing block
  // comments joins no new marker either, and one pass over the text does.
  const std::string lines = RemoveLineComments(text);
  out.clear();
  out.reserve(lines.size());
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = lines.find("/*", from);
    if (at == std::string::npos) {
      out.append(lines, from);
      return true;
    }
    out.append(lines, from, at - from);
    // The search starts at the "/*" itself, so "/*/" is a whole comment.
    const std::size_t close = lines.find("*/", at);
    if (close == std::string::npos) {
      unterminated = lines.substr(at);
      return false;
    }
    from = close + 2;
  }
}

// Counts one level of nesting for as long as it lives.
class TFormulaCompiler::TNesting {
 public:
  explicit TNesting(TFormulaCompiler& compiler) : compiler_(compiler) {
    if (++compiler_.nesting_ > MaxFormulaNesting) compiler_.Fail("formula is nested too deeply");
  }
  ~TNesting() { --compiler_.nesting_; }
  TNesting(const TNesting&) = delete;
  TNesting& operator=(const TNesting&) = delete;

 private:
  TFormulaCompiler& compiler_;
};

TFormulaCompiler::TFormulaCompiler(TSymbolTable& symbols, TLiteralPool& literals)
    : symbols_(symbols), literals_(literals) {}

bool TFormulaCompiler::Compile(std::string_view text) {
  program_.clear();
  operandCount_ = literalCount_ = symbolCount_ = nesting_ = 0;
  errorText_.clear();
  errorPlace_.clear();
  try {
    std::string uncommented;
    std::string unterminated;
    if (!RemoveComments(text, uncommented, unterminated)) {
      Fail(Quoted("kommet beginning with /* should end with */\nat ", unterminated), unterminated);
    }
    std::string working;
    working.reserve(uncommented.size());
    for (const char c : uncommented) {
      if (!IsSpace(c)) working.push_back(c);
    }
    working_ = working;
    MatchBrackets(working_, closing_);
    Expression(working);
    return true;
  } catch (const TCompileFailure&) {
    return false;
  } catch (const std::bad_alloc&) {
    errorText_ = "not enough memory to compile the formula";
    errorPlace_.clear();
    return false;
  }
}

// expression := operand { operator }
void TFormulaCompiler::Expression(std::string_view text) {
  ReadOperand(text);
  while (!text.empty()) TakeOperator(text, kNoLevel);
}

// operator := ('-' | '+' | '%' | '*' | '/' | '^') operand { operator above its precedence }
bool TFormulaCompiler::TakeOperator(std::string_view& text, int level) {
  if (text.empty()) return false;
  const std::size_t index = kOperators.find(text.front());
  if (index == std::string_view::npos) FailAt(text);
  const int precedence = kPrecedence[index];
  if (level != kNoLevel && precedence <= level &&
      !(precedence == kPowerLevel && level == kPowerLevel)) {
    return false;
  }
  // An operator needs a right-hand operand.
  if (text.size() == 1) FailAt(text);
  TNesting nesting(*this);
  text.remove_prefix(1);
  ReadOperand(text);
  while (TakeOperator(text, precedence)) {
  }
  Emit(kOperatorCodes[index]);
  return true;
}

// operand := '-' operand [ '^' chain ] | name group | name | number | group
// group := opening bracket, expression, its closing bracket
void TFormulaCompiler::ReadOperand(std::string_view& text) {
  if (text.empty()) return;
  const char c = text.front();
  if (c == '-') {
    if (text.size() == 1) FailAt(text);
    TNesting nesting(*this);
    text.remove_prefix(1);
    ReadOperand(text);
    // The negated operand ends after its "^" chain: -a^2 is -(a^2), -a*b is (-a)*b.
    TakeOperator(text, kUnaryLevel);
    Emit(TOpCode::Neg);
    return;
  }
  if (IsNameStart(c)) {
    std::size_t length = 1;
    while (length < text.size() && IsNameChar(text[length])) ++length;
    const std::string_view identifier = text.substr(0, length);
    text.remove_prefix(length);
    if (!text.empty() && IsOpening(text.front())) {
      FunctionCall(identifier, text);
    } else {
      Name(identifier);
    }
    return;
  }
  if (IsDigit(c) || c == '.') {
    Number(text);
    return;
  }
  if (IsOpening(c)) {
    const std::string_view inner = CutGroup(text);
    if (inner.empty()) FailAt(text);
    TNesting nesting(*this);
    Expression(inner);
    return;
  }
  FailAt(text);
}

// Cuts the bracket group at the front of text off it and returns its inner text. Only
// brackets of the group's own kind count for nesting; a group whose closing bracket lies
// beyond the end of text (the inner text of an enclosing group) is not closed.
std::string_view TFormulaCompiler::CutGroup(std::string_view& text) {
  const auto open = static_cast<std::size_t>(text.data() - working_.data());
  const std::size_t close = closing_[open];
  if (close == std::string_view::npos || close - open >= text.size()) {
    Fail(Quoted("close interval to ", text, " not found"), std::string(text));
  }
  const std::size_t length = close - open;
  const std::string_view inner = text.substr(1, length - 1);
  text.remove_prefix(length + 1);
  return inner;
}

void TFormulaCompiler::FunctionCall(std::string_view name, std::string_view& text) {
  const std::string_view argument = CutGroup(text);
  const TFunctionRow* function = FindFunction(name);
  if (function == nullptr) Fail(Quoted("unknown Function ", name), std::string(name));
  if (argument.empty()) FailAt(text);
  TNesting nesting(*this);
  Expression(argument);
  Emit(function->Code);
}

void TFormulaCompiler::Name(std::string_view name) {
  if (EqualsIgnoringCase(name, "E")) return EmitPush(&kConstantE);
  if (EqualsIgnoringCase(name, "PI")) return EmitPush(&kConstantPi);
  if (name.size() > static_cast<std::size_t>(TFormula::MaxNameLength)) {
    Fail(Quoted(name, " is more length from ", std::to_string(TFormula::MaxNameLength)),
         std::string(name));
  }
  for (int i = 0; i < symbolCount_; ++i) {
    if (EqualsIgnoringCase(symbols_[i].Name, name)) return EmitPush(&symbols_[i].Value);
  }
  if (symbolCount_ >= TFormula::MaxSymbols) Fail("too many Variables");
  // The slot keeps its Value: compiling a text again keeps every name's value.
  TFormulaSymbol& symbol = symbols_[symbolCount_++];
  symbol.Name.assign(name);
  EmitPush(&symbol.Value);
}

void TFormulaCompiler::Number(std::string_view& text) {
  const std::size_t length = NumberLength(text);
  if (length == 0) FailAt(text);
  if (literalCount_ >= TFormula::MaxLiterals) Fail("too many constants");
  double& slot = literals_[literalCount_++];
  slot = DecimalValue(text.substr(0, length));
  text.remove_prefix(length);
  EmitPush(&slot, true);
}

void TFormulaCompiler::Emit(TOpCode code) {
  if (program_.size() >= static_cast<std::size_t>(TFormula::MaxOperations)) {
    Fail("Function memory is full");
  }
  program_.push_back({code, nullptr, false});
}

void TFormulaCompiler::EmitPush(const double* operand, bool literal) {
  if (program_.size() >= static_cast<std::size_t>(TFormula::MaxOperations)) {
    Fail("Function memory is full");
  }
  if (operandCount_ >= TFormula::MaxOperands) Fail("Pop memory is full");
  ++operandCount_;
  program_.push_back({TOpCode::Push, operand, literal});
}

void TFormulaCompiler::FailAt(std::string_view rest) {
  Fail(Quoted("Error at ", rest), std::string(rest));
}

void TFormulaCompiler::Fail(std::string text, std::string place) {
  errorText_ = std::move(text);
  errorPlace_ = std::move(place);
  throw TCompileFailure{};
}

}  // namespace sa

// Fuzz target: the formula compiler and evaluator over arbitrary text, with the symbol values
// drawn from the input.
//
// input := text [ NUL values ]. The text is compiled; values is read in groups of 8 bytes,
// one double per symbol and round, for up to four rounds of evaluation (without value bytes,
// one round with a fixed set of ordinary values). Besides what the sanitizers catch, a run
// fails when Compile throws or contradicts its own contract, when Evaluate throws anything
// but a floating-point fault, changes a value or leaves a thread mark set, or when the same
// program gives two outcomes for the same values, or when the block evaluator, given the
// rounds as rows of columns, gives any row another outcome than Evaluate gave it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "expression/BlockEvaluate.h"
#include "expression/MathPolicy.h"
#include "expression/Formula.h"

namespace {

using sa::fuzz::Check;

constexpr double kOrdinaryValues[] = {1.5, -2.0, 0.0, 3.0, 1e-300, 1e300, -0.5, 7.0};
constexpr int kMaxRounds = 4;

struct TOutcome {
  bool evaluated = false;
  double result = 0.0;
  std::optional<sa::TFloatingPointFault::Kind> fault;

  bool operator==(const TOutcome& o) const {
    return evaluated == o.evaluated && fault == o.fault &&
           (!evaluated || sa::fuzz::SameNumber(result, o.result));
  }
};

TOutcome Run(sa::TFormula& formel) {
  TOutcome outcome;
  std::vector<double> before;
  for (int i = 0; i < formel.SymbolCount(); ++i) before.push_back(formel.SymbolAt(i)->Value);
  // A value that must survive a failed evaluation untouched.
  double result = 12345.0;
  try {
    outcome.evaluated = formel.Evaluate(result);
    if (!outcome.evaluated) Check(sa::fuzz::SameNumber(result, 12345.0), "failed Evaluate wrote");
    outcome.result = result;
  } catch (const sa::TFloatingPointFault& fault) {
    outcome.fault = fault.kind();
  }
  Check(!sa::IsEvaluating() && !sa::MathErrorMarked(), "a thread mark outlived Evaluate");
  for (int i = 0; i < formel.SymbolCount(); ++i) {
    Check(sa::fuzz::SameNumber(formel.SymbolAt(i)->Value, before[static_cast<std::size_t>(i)]),
          "Evaluate changed a value");
  }
  return outcome;
}

// The rounds as the rows of one block, every symbol a column: each row up to the first
// failing one must have its Evaluate's outcome, and that row its failure.
void CheckBlock(const sa::TFormula& formel, const std::vector<std::vector<double>>& columns,
                const std::vector<TOutcome>& outcomes) {
  std::vector<const double*> pointers;
  for (const std::vector<double>& column : columns) pointers.push_back(column.data());
  sa::TBlockEvaluator block;
  block.Bind(formel, pointers);
  const int rows = static_cast<int>(outcomes.size());
  const int done = block.Evaluate(0, rows);
  Check(done >= 0 && done <= rows, "block evaluation beyond its rows");
  for (int row = 0; row < done; ++row) {
    const TOutcome& outcome = outcomes[static_cast<std::size_t>(row)];
    Check(outcome.evaluated && sa::fuzz::SameNumber(block.Values()[row], outcome.result),
          "the block evaluator gave a row another value");
  }
  if (done == rows) return;
  const TOutcome& failed = outcomes[static_cast<std::size_t>(done)];
  Check(!failed.evaluated, "the block evaluator failed a row that evaluates");
  const sa::TRowFailure& failure = block.Failure();
  if (failed.fault) {
    Check(failure.Cause == sa::TRowFailure::TCause::Fault && failure.Fault == *failed.fault,
          "the block evaluator failed a row otherwise than its fault");
  } else {
    Check(failure.Cause == sa::TRowFailure::TCause::MathError,
          "the block evaluator failed a row otherwise than its math error");
  }
}

void CheckCompiled(const sa::TFormula& formel, bool ok, std::string_view text) {
  Check(formel.Text() == text, "Text is not the compiled text");
  Check(ok == formel.ErrorText().empty(), "ErrorText disagrees with the result");
  if (!ok) {
    Check(formel.SymbolCount() == 0, "symbols after a failed compile");
    Check(formel.Program().empty(), "a program after a failed compile");
    return;
  }
  Check(formel.SymbolCount() >= 0 && formel.SymbolCount() <= sa::TFormula::MaxSymbols,
        "symbol count beyond the table");
  Check(formel.Program().size() <= static_cast<std::size_t>(sa::TFormula::MaxOperations),
        "program beyond its capacity");
  Check(formel.Operands().size() <= static_cast<std::size_t>(sa::TFormula::MaxOperands),
        "operand list beyond its capacity");
  for (int i = 0; i < formel.SymbolCount(); ++i) {
    const std::string& name = formel.SymbolAt(i)->Name;
    Check(!name.empty() && name.size() <= static_cast<std::size_t>(sa::TFormula::MaxNameLength),
          "symbol name length");
    Check(formel.FindSymbolIndex(name) == i, "two symbols with one name");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sa::fuzz::InstallQuietSink();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);
  const std::string_view values =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  sa::TFormula formel;
  const bool ok = formel.Compile(text);
  CheckCompiled(formel, ok, text);
  if (!ok) {
    // A failed object must compile again from scratch.
    const bool again = formel.Compile(text);
    Check(!again && formel.ErrorText().size() > 0, "a failing text compiled the second time");
    return 0;
  }

  const int symbols = formel.SymbolCount();
  const std::size_t perRound = static_cast<std::size_t>(symbols) * sizeof(double);
  int rounds = 1;
  if (perRound > 0 && values.size() >= perRound) {
    rounds = static_cast<int>(std::min<std::size_t>(values.size() / perRound, kMaxRounds));
  }

  // The same text in a second object, whose values are set by name: both must agree.
  sa::TFormula twin;
  Check(twin.Compile(text) && twin.SymbolCount() == symbols, "the twin compiled differently");

  std::vector<std::vector<double>> columns(static_cast<std::size_t>(symbols));
  std::vector<TOutcome> outcomes;
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < symbols; ++i) {
      double value = kOrdinaryValues[static_cast<std::size_t>(i) % std::size(kOrdinaryValues)];
      const std::size_t at =
          static_cast<std::size_t>(round) * perRound + static_cast<std::size_t>(i) * sizeof(double);
      if (at + sizeof(double) <= values.size())
        std::memcpy(&value, values.data() + at, sizeof value);
      formel.SetValueAt(i, value);
      columns[static_cast<std::size_t>(i)].push_back(value);
      Check(twin.SetValue(formel.SymbolAt(i)->Name, value), "twin lacks a name");
    }
    const TOutcome first = Run(formel);
    Check(Run(formel) == first, "two outcomes for the same values");
    Check(Run(twin) == first, "the twin evaluated differently");
    outcomes.push_back(first);
  }
  CheckBlock(formel, columns, outcomes);

  // Compiling again keeps every value, and the program gives what it gave before.
  std::vector<double> kept;
  for (int i = 0; i < symbols; ++i) kept.push_back(formel.SymbolAt(i)->Value);
  const TOutcome last = Run(formel);
  Check(formel.Compile(text), "the text did not compile a second time");
  for (int i = 0; i < symbols; ++i) {
    Check(sa::fuzz::SameNumber(formel.SymbolAt(i)->Value, kept[static_cast<std::size_t>(i)]),
          "Compile changed a value");
  }
  Check(Run(formel) == last, "a recompiled program evaluated differently");
  return 0;
}

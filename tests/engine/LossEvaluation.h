// Everything one loss evaluation leaves behind, in bits, so that two ways of evaluating the
// same point can be compared exactly: the answer, the block and run figures, the failure
// record and the symbol values of both formulas.
#pragma once

#include <bit>
#include <cstdint>
#include <ostream>
#include <vector>

#include "engine/CoreFixture.h"
#include "engine/context/LossFunctions.h"

namespace sa::test {

inline std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
  std::vector<std::uint64_t> bits;
  for (double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
  return bits;
}

inline std::vector<double> SymbolValues(const TFormula& formula) {
  std::vector<double> values;
  for (int i = 0; i < formula.SymbolCount(); ++i) values.push_back(formula.SymbolAt(i)->Value);
  return values;
}

struct TEvaluation {
  bool evaluable = false;
  std::vector<std::uint64_t> numbers;  // Result, StdErr, RSquared
  TEvalFailure failure;
  std::vector<std::uint64_t> model;
  std::vector<std::uint64_t> loss;

  friend bool operator==(const TEvaluation&, const TEvaluation&) = default;
  friend void PrintTo(const TEvaluation& e, std::ostream* os) {
    *os << (e.evaluable ? "evaluable" : "not evaluable") << ", failure at row " << e.failure.Row
        << (e.failure.InLossFormula ? " (loss formula)" : "") << " cause "
        << static_cast<int>(e.failure.Cause.Cause) << " fault "
        << static_cast<int>(e.failure.Cause.Fault);
  }
};

// Evaluates point with loss in ctx (built over f), after filling every output with a
// sentinel so that one left unwritten shows.
inline TEvaluation EvaluatePoint(TRunContext& ctx, TRunFixture& f, TLossFunc loss,
                                 const std::vector<double>& point) {
  ctx.Current = point;
  ctx.Eval.Point = ctx.Current.data();
  ctx.Eval.Result = -1.25;
  f.run.StdErr = -2.5;
  f.run.RSquared = -3.75;
  ctx.LastFailure = {-7, true, {}};
  TEvaluation e;
  e.evaluable = loss(ctx, ctx.Eval);
  e.numbers = Bits({ctx.Eval.Result, f.run.StdErr, f.run.RSquared});
  e.failure = e.evaluable ? TEvalFailure{} : ctx.LastFailure;
  e.model = Bits(SymbolValues(f.model));
  e.loss = Bits(SymbolValues(f.loss));
  return e;
}

}  // namespace sa::test

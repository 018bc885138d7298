// The block evaluator: the program translated once into steps over blocks, and the pass of
// those steps over the rows of one block.
//
// Why every row gets its own outcome: Evaluate stops a row at its first failing operation,
// and a loss stops at its first failing row. Over a block the operations run one after the
// other over all rows, so a later operation may fail at an earlier row than one that failed
// before it. The pass therefore keeps only the rows before the earliest failure seen so far
// (k below): a failure at row j < k makes j the new end, a failure at or after k cannot
// occur because those rows are no longer computed. When the pass ends, row k is the first
// failing row in row order and its failure is the first one of that row's own evaluation
// (every earlier operation succeeded for it, or it would have ended sooner).

#include "expression/BlockEvaluate.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>

#include "expression/MathPolicy.h"

namespace sa {

void TBlockEvaluator::Bind(const TFormula& formula, std::span<const double* const> columns) {
  steps_.clear();
  blocks_.clear();
  shared_.clear();
  blockCount_ = 0;
  bound_ = false;
  values_ = nullptr;
  failure_ = {};

  const std::span<const TFormulaStep> program = formula.Program();
  empty_ = program.empty();

  // First pass: every value the program computes gets a number; an operation that repeats
  // an earlier one on the same operands (x^2 twice, say) reuses its value, as it would
  // give the same result and could only fail where the earlier one failed first.
  struct TOperand {
    TSource Plain;       // Kind Block: a computed value, numbered by Index
    bool Fixed = false;  // a literal or a constant
    bool operator==(const TOperand& other) const {
      if (Plain.Kind != other.Plain.Kind || Fixed != other.Fixed) return false;
      if (Plain.Kind == TSourceKind::Block) return Plain.Index == other.Plain.Index;
      // Literals of the same value are the same operand, whichever slot holds them.
      if (Fixed)
        return std::bit_cast<std::uint64_t>(*Plain.Pointer) ==
               std::bit_cast<std::uint64_t>(*other.Plain.Pointer);
      return Plain.Pointer == other.Plain.Pointer;
    }
  };
  struct TPlanned {
    TOpCode Code;
    int Exponent;
    bool TakesTwo;
    TOperand A;
    TOperand B;
    bool Shared;
  };

  // A plain operand: a symbol with a column reads the column, any other symbol is shared by
  // the rows, and so are literals and constants, whose value never changes.
  auto plain = [&](const double* value) {
    for (int index = 0; index < formula.SymbolCount(); ++index) {
      if (value != &formula.SymbolAt(index)->Value) continue;
      const auto i = static_cast<std::size_t>(index);
      if (i < columns.size() && columns[i] != nullptr) {
        return TOperand{{TSourceKind::Column, -1, index, columns[i]}, false};
      }
      return TOperand{{TSourceKind::Shared, -1, index, value}, false};
    }
    return TOperand{{TSourceKind::Shared, -1, -1, value}, true};
  };
  auto isShared = [](const TOperand& operand, const std::vector<TPlanned>& planned) {
    if (operand.Plain.Kind == TSourceKind::Block) {
      return planned[static_cast<std::size_t>(operand.Plain.Index)].Shared;
    }
    return operand.Plain.Kind == TSourceKind::Shared;
  };

  std::vector<TPlanned> planned;
  std::vector<int> uses;  // by value number: how many operations (and the result) take it
  std::vector<TOperand> stack;
  auto pop = [&]() {
    if (stack.empty()) throw std::logic_error("the program takes more values than it pushes");
    const TOperand top = stack.back();
    stack.pop_back();
    return top;
  };
  for (const TFormulaStep& step : program) {
    if (step.Code == TOpCode::Push) {
      stack.push_back(plain(step.Operand));
      continue;
    }
    TPlanned op{step.Code, step.Exponent, IsBinaryCode(step.Code), {}, {}, false};
    if (op.TakesTwo) op.B = step.Operand != nullptr ? plain(step.Operand) : pop();
    op.A = step.Left != nullptr ? plain(step.Left) : pop();
    op.Shared = isShared(op.A, planned) && (!op.TakesTwo || isShared(op.B, planned));
    int value = -1;
    for (std::size_t earlier = 0; earlier < planned.size() && value < 0; ++earlier) {
      const TPlanned& e = planned[earlier];
      if (e.Code == op.Code && e.Exponent == op.Exponent && e.A == op.A &&
          (!op.TakesTwo || e.B == op.B)) {
        value = static_cast<int>(earlier);
      }
    }
    if (value < 0) {
      value = static_cast<int>(planned.size());
      planned.push_back(op);
      uses.push_back(0);
      for (const TOperand* operand : {&op.A, &op.B}) {
        if (operand->Plain.Kind == TSourceKind::Block)
          ++uses[static_cast<std::size_t>(operand->Plain.Index)];
      }
    }
    stack.push_back({{TSourceKind::Block, value, -1, nullptr}, false});
  }
  TOperand result;
  if (!empty_) {
    result = pop();
    if (result.Plain.Kind == TSourceKind::Block)
      ++uses[static_cast<std::size_t>(result.Plain.Index)];
  }

  // Second pass: each value gets a block (or a shared slot) for as long as it is used. The
  // result takes a block of its own before the operands' blocks are given back, so that a
  // kernel never writes a block it reads.
  std::vector<TSource> place(planned.size());
  std::vector<int> freeBlocks;
  int sharedCount = 0;
  auto source = [&](const TOperand& operand) {
    return operand.Plain.Kind == TSourceKind::Block
               ? place[static_cast<std::size_t>(operand.Plain.Index)]
               : operand.Plain;
  };
  for (std::size_t v = 0; v < planned.size(); ++v) {
    const TPlanned& op = planned[v];
    TStep out;
    out.Code = op.Code;
    out.Exponent = op.Exponent;
    out.A = source(op.A);
    if (op.TakesTwo) out.B = source(op.B);
    out.Shared = op.Shared;
    out.Kernel = BlockKernel(op.Code, out.A.Kind == TSourceKind::Shared,
                             !op.TakesTwo || out.B.Kind == TSourceKind::Shared, op.Exponent);
    if (out.Shared) {
      place[v] = {TSourceKind::Shared, sharedCount++, -1, nullptr};
    } else if (!freeBlocks.empty()) {
      place[v] = {TSourceKind::Block, freeBlocks.back(), -1, nullptr};
      freeBlocks.pop_back();
    } else {
      place[v] = {TSourceKind::Block, blockCount_++, -1, nullptr};
    }
    out.ResultIndex = place[v].Index;
    for (const TOperand* operand : {&op.A, &op.B}) {
      if (operand->Plain.Kind != TSourceKind::Block) continue;
      const auto taken = static_cast<std::size_t>(operand->Plain.Index);
      if (--uses[taken] == 0 && place[taken].Kind == TSourceKind::Block) {
        freeBlocks.push_back(place[taken].Index);
      }
    }
    steps_.push_back(out);
  }
  if (!empty_) result_ = source(result);

  // One more block spreads a shared result of the program over the rows.
  blocks_.assign(static_cast<std::size_t>(blockCount_ + 1) * BlockRows, 0.0);
  shared_.assign(static_cast<std::size_t>(std::max(sharedCount, 1)), 0.0);
  for (TStep& step : steps_) {
    Resolve(step.A);
    Resolve(step.B);
    step.Result = step.Shared ? &shared_[static_cast<std::size_t>(step.ResultIndex)]
                              : &blocks_[static_cast<std::size_t>(step.ResultIndex) * BlockRows];
  }
  Resolve(result_);
  bound_ = true;
}

// Computed results, known by their index while the program was translated, get their place.
void TBlockEvaluator::Resolve(TSource& source) {
  if (source.Index < 0) return;
  const auto index = static_cast<std::size_t>(source.Index);
  source.Pointer =
      source.Kind == TSourceKind::Block ? &blocks_[index * BlockRows] : &shared_[index];
}

int TBlockEvaluator::Evaluate(int first, int count) {
  // The blocks hold BlockRows values; a longer count would write past them.
  if (!bound_ || count < 1 || count > BlockRows || first < 0) {
    throw std::out_of_range("block evaluation of rows outside 1..BlockRows or before binding");
  }
  failure_ = {};
  if (empty_) {
    failure_.Cause = TRowFailure::TCause::MathError;
    values_ = nullptr;
    return 0;
  }
  const TEvaluationScope scope;
  int rows = count;
  for (const TStep& step : steps_) {
    rows = RunStep(step, first, rows);
    if (rows == 0) break;
  }
  values_ = ResultValues(first, rows);
  return rows;
}

const double* TBlockEvaluator::ResultValues(int first, int rows) {
  if (result_.Kind != TSourceKind::Shared) return Resolve(result_, first);
  double* spread = &blocks_[static_cast<std::size_t>(blockCount_) * BlockRows];
  std::fill(spread, spread + rows, *result_.Pointer);
  return spread;
}

}  // namespace sa

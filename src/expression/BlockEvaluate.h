// Evaluation of a compiled formula over many rows at once: each operation of the program
// runs over a block of rows, with the data variables read from columns, and every row gets
// the outcome its own Evaluate would have, bit for bit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "expression/BlockKernels.h"
#include "expression/Formula.h"

namespace sa {

// Rows per block: enough that the dispatch of a step is paid rarely, few enough that all
// live values of a block stay in the first-level cache (1 KiB each) and that a caller's
// row-ordered sum over one block still runs while the next block is being evaluated.
inline constexpr int BlockRows = 128;

class TBlockEvaluator {
 public:
  TBlockEvaluator() = default;
  // The steps point into the evaluator's own blocks: bind a second one instead.
  TBlockEvaluator(const TBlockEvaluator&) = delete;
  TBlockEvaluator& operator=(const TBlockEvaluator&) = delete;

  // Binds the evaluator to the program of formula as its last successful Compile left it.
  // columns has one entry per symbol index (entries past its end count as nullptr): nullptr
  // for a symbol that every row shares, whose Value is read at each Evaluate; otherwise the
  // symbol's column, row r's value at columns[index][r]. The formula and the columns must
  // outlive the binding and keep their place (no Compile, no reallocation); the values in
  // them may change between evaluations. Allocates all it needs here, never in Evaluate.
  void Bind(const TFormula& formula, std::span<const double* const> columns);
  bool Bound() const { return bound_; }

  // Evaluates the rows first .. first+count-1 of the columns (1 <= count <= BlockRows).
  // Returns the number k of leading rows whose Evaluate would succeed; Values()[0..k-1]
  // are their results, bit for bit those of Evaluate. When k < count, row first+k is the
  // first row whose Evaluate would fail, Failure() tells how (the math error Evaluate
  // returns false for, or the fault it throws), and the rows after it are not looked at.
  // A row's failure is never thrown. An empty program fails at the first row with a math
  // error, as Evaluate returns false for it. Symbol Values are not changed. Throws
  // std::out_of_range before Bind or for a count outside 1..BlockRows.
  int Evaluate(int first, int count);
  // Valid until the next Evaluate or Bind.
  const double* Values() const { return values_; }
  const TRowFailure& Failure() const { return failure_; }

  // ---- the translated program, for evaluators that do more at each step (derivatives) ----
  enum class TSourceKind : std::uint8_t { Block, Column, Shared };
  // Where an operand comes from: a block of the evaluator (one value per row), a column
  // (indexed by row number) or one value for every row.
  struct TSource {
    TSourceKind Kind = TSourceKind::Shared;
    // A computed value: its block, or its shared slot (-1 for a plain operand).
    int Index = -1;
    // A plain operand that is a symbol of the formula: its index; -1 for a literal, a
    // constant or a computed value.
    int Symbol = -1;
    const double* Pointer = nullptr;
  };
  // One operation of the program over a block. Its result goes to block ResultIndex, or to
  // shared slot ResultIndex when Shared; a block is never the result of a step that reads it.
  struct TStep {
    TBlockKernel Kernel = nullptr;
    TOpCode Code = TOpCode::Push;
    int Exponent = 0;
    TSource A;
    TSource B;  // Kind Shared with a null Pointer for a code that takes one operand
    // Shared: the result is one value for every row, computed over one row.
    bool Shared = false;
    int ResultIndex = -1;
    double* Result = nullptr;
  };
  // The steps Evaluate runs, in order; empty for a program without operations (a single
  // name or number, whose value is Result()) and before Bind.
  const std::vector<TStep>& Steps() const { return steps_; }
  // Where the program's value comes from: a step's result or a plain operand.
  const TSource& Result() const { return result_; }
  // Whether the bound formula has no program at all (it compiled from empty text): it fails
  // every row with a math error.
  bool EmptyProgram() const { return empty_; }
  // The values of source for the rows of the block at first (one value when it is shared).
  const double* Resolve(const TSource& source, int first) const {
    return source.Kind == TSourceKind::Column ? source.Pointer + first : source.Pointer;
  }
  // Runs step over the leading rows of the block at first, as Evaluate does, inside the
  // caller's TEvaluationScope: returns rows when every row succeeded, else the number of
  // leading rows before the first failure (0 for a failing shared step), which Failure()
  // then describes.
  int RunStep(const TStep& step, int first, int rows) {
    const double* a = Resolve(step.A, first);
    const double* b = Resolve(step.B, first);
    // A shared operation that fails fails every row, the first one included.
    const int length = step.Shared ? 1 : rows;
    const int done = step.Kernel(step.Result, a, b, length, failure_);
    if (done < length) return step.Shared ? 0 : done;
    return rows;
  }
  // The program's values for rows 0..rows-1 of the block at first, once every step has run
  // over them: a shared result is spread over the rows.
  const double* ResultValues(int first, int rows);

  // ---- implementation ----
 private:
  void Resolve(TSource& source);

  std::vector<TStep> steps_;
  TSource result_;
  // Blocks of BlockRows values: the live intermediate results, then one for a shared
  // result of the whole program spread over the rows.
  std::vector<double> blocks_;
  int blockCount_ = 0;
  std::vector<double> shared_;
  bool bound_ = false;
  bool empty_ = true;
  const double* values_ = nullptr;
  TRowFailure failure_;
};

}  // namespace sa

// The values of a compiled formula over blocks of rows together with their exact partial
// derivatives with respect to chosen symbols (forward-mode differentiation of the program).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "expression/BlockEvaluate.h"
#include "expression/DerivativeRules.h"
#include "expression/Formula.h"

namespace sa {

// Each operation of the program carries, besides its value, one tangent per parameter (the
// derivative of its value with respect to that parameter), kept as blocks [parameter][row];
// a value that does not depend on a parameter has no tangent for it and costs nothing. The
// values are those of TBlockEvaluator, computed by its own pass, so they equal Evaluate's
// bit for bit, with the same math-error policy and faults.
//
// A row is not differentiable (TRowFailure::TCause::NotDifferentiable) when it has a value
// but some operation meets a point where it has no finite derivative with respect to a
// parameter: a tangent that comes out infinite or NaN while the operation's value is finite
// (sqrt or a power below 1 at 0, a/b at b = 0, asin at 1, ...), or a^b with a tangent on b
// and a <= 0. The piecewise-constant functions (int, round, floor, ceil, sign, fact) have
// derivative 0, as has abs at 0; % has the partials 1 and -trunc(a/b) between its jumps.
class TDerivativeEvaluator {
 public:
  // The largest number of parameters.
  static constexpr int MaxParameters = 64;

  TDerivativeEvaluator() = default;
  // The steps point into the evaluator's own blocks: bind a second one instead.
  TDerivativeEvaluator(const TDerivativeEvaluator&) = delete;
  TDerivativeEvaluator& operator=(const TDerivativeEvaluator&) = delete;

  // Binds as TBlockEvaluator::Bind does (formula and columns with the same meaning and
  // lifetime); parameters are the symbol indexes to differentiate by, partial j being the
  // derivative by symbol parameters[j]. A parameter usually has no column (one value for
  // every row, read at each Evaluate); one with a column is differentiated all the same.
  // Allocates all it needs here, never in Evaluate. Throws std::invalid_argument for more
  // than MaxParameters parameters or an index outside 0..SymbolCount()-1.
  void Bind(const TFormula& formula, std::span<const double* const> columns,
            std::span<const int> parameters);
  bool Bound() const { return values_.Bound(); }
  int ParameterCount() const { return static_cast<int>(parameters_.size()); }

  // Evaluates the rows first .. first+count-1 (1 <= count <= BlockRows). Returns the number
  // k of leading rows that have a value and are differentiable: Values()[0..k-1] are bit for
  // bit those of Evaluate, Derivative(j)[r] the derivative of row r's value by parameter j.
  // When k < count, row first+k is the first row that fails: Failure() is what
  // TBlockEvaluator reports when that row's Evaluate fails (a row that both fails and is
  // not differentiable counts as failing), else NotDifferentiable; the rows after it are
  // not looked at. Never throws a row's failure. Symbol Values are not changed. Throws
  // std::out_of_range before Bind or for a count outside 1..BlockRows.
  int Evaluate(int first, int count);
  // Valid until the next Evaluate or Bind.
  const double* Values() const { return rowValues_; }
  // 0 <= j < ParameterCount(); all zeros where the value does not depend on parameter j.
  // Valid until the next Evaluate or Bind.
  const double* Derivative(int j) const { return derivatives_[static_cast<std::size_t>(j)]; }
  const TRowFailure& Failure() const { return failure_; }

  // Evaluates the rows 0..rows-1 block by block into values[r] and the Jacobian, row-major:
  // jacobian[r * ParameterCount() + j] = d values[r] / d parameter j (the layout of a
  // least-squares solver's residual blocks). Returns the number of leading rows that
  // succeeded, rows when all did; Failure() then tells how the next row failed, and the
  // entries from that row on are unspecified. values and jacobian must hold rows and
  // rows * ParameterCount() entries (else std::invalid_argument); values may be empty,
  // then only the Jacobian is written. Throws std::out_of_range before Bind.
  int EvaluateJacobian(int rows, std::span<double> values, std::span<double> jacobian) {
    return EvaluateJacobian(0, rows, values, jacobian);
  }
  // The same for the rows first..first+rows-1 (first >= 0), values[r] and jacobian's row r
  // being those of row first+r; the count returned is of leading rows from first. The blocks
  // start at first: a caller that splits a table at multiples of BlockRows evaluates the
  // same blocks as one pass over the whole table.
  int EvaluateJacobian(int first, int rows, std::span<double> values, std::span<double> jacobian);

  // ---- implementation ----
 private:
  // The tangent of an operand or a result by parameter j: Base + j * Stride, one value per
  // row (PerRow) or one for every row.
  struct TTangent {
    const double* Base = nullptr;
    int Stride = 0;
    bool PerRow = false;
    const double* For(int j) const { return Base + static_cast<std::ptrdiff_t>(j) * Stride; }
  };
  // The tangent side of one step of the value pass: which parameters its operands and its
  // result depend on (bit j: parameter j), where their tangents lie and its partials kernel.
  struct TTangentStep {
    std::uint64_t MaskA = 0;
    std::uint64_t MaskB = 0;
    std::uint64_t MaskR = 0;
    TTangent A;
    TTangent B;
    double* Result = nullptr;  // by parameter j: Result + j * ResultStride
    int ResultStride = 0;
    // Where dr/da and dr/db come from; Partials computes those that are Computed and needed.
    TPartial PartialA = TPartial::Computed;
    TPartial PartialB = TPartial::Computed;
    bool ComputeA = false;
    bool ComputeB = false;
    TPartialsKernel Partials = nullptr;
    // The loops for a parameter that only a, only b, or both carry a tangent of.
    int (*OnlyA)(double* t, const double* pa, const double* ta, const double* v, int n) = nullptr;
    int (*OnlyB)(double* t, const double* pb, const double* tb, const double* v, int n) = nullptr;
    int (*Both)(double* t, const double* pa, const double* ta, const double* pb, const double* tb,
                const double* v, int n) = nullptr;
  };

  void Differentiate(const TBlockEvaluator::TStep& step, const TTangentStep& tangents, int first,
                     int rows, int& smoothRows);

  TBlockEvaluator values_;
  std::vector<int> parameters_;
  std::vector<TTangentStep> tangentSteps_;
  // Tangent blocks: BlockRows values by parameter by value block of values_, and one value
  // by parameter by shared slot.
  std::vector<double> blockTangents_;
  std::vector<double> sharedTangents_;
  // The partials of the step being differentiated.
  std::vector<double> partialA_;
  std::vector<double> partialB_;
  // A block of ones (the tangent of a parameter by itself), a block of zeros (of a value by
  // a parameter it does not depend on) and blocks that spread a shared result's tangents.
  std::vector<double> ones_;
  std::vector<double> zeros_;
  std::vector<double> spread_;
  std::uint64_t resultMask_ = 0;
  TTangent result_;
  std::vector<const double*> derivatives_;
  const double* rowValues_ = nullptr;
  TRowFailure failure_;
};

}  // namespace sa

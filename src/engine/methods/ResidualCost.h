// The model's residuals over the data table with their exact Jacobian, as the
// least-squares solver asks for them: one residual per row, s_i * (Y_i - predicted_i).
#pragma once

#include <ceres/cost_function.h>
#include <ceres/loss_function.h>
#include <ceres/problem.h>
#include <ceres/solver.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/context/LossSums.h"
#include "engine/context/RunContext.h"
#include "expression/DerivativeEvaluate.h"

namespace sa {

// The sums of one evaluated point, for its loss value and statistics.
struct TPointSums {
  std::vector<double> Point;
  TLossSums Sums;
  bool Valid = false;
};

// The residuals of a run as the least-squares solves use them: the problem's residual and
// parameter blocks over the optimised vector, and the deviations and sums of evaluated points.
class TResiduals {
 public:
  virtual ~TResiduals() = default;
  // A parameter block: the coordinates First..First+Size-1 of the optimised vector.
  struct TBlock {
    int First = 0;
    int Size = 0;
  };
  virtual const std::vector<TBlock>& Blocks() const = 0;
  // Adds the residual blocks over the parameter blocks of x to problem (which does not own
  // them) and chooses the linear solver that suits their structure.
  virtual void AddTo(ceres::Problem& problem, double* x, ceres::Solver::Options& options) = 0;
  virtual bool EvaluateAt(const double* x) const = 0;
  virtual const std::vector<double>& Deviations() const = 0;
  virtual const TLossSums* SumsAt(const double* point) const = 0;
  virtual void SetScales(const std::vector<double>& scales) = 0;
};

// The residuals of ctx: one block over every row, or, for a global fit of several sets,
// one block per set over the shared parameters and the set's own (TSetResiduals).
std::unique_ptr<TResiduals> MakeResiduals(TRunContext& ctx, std::function<void()> onEvaluation);

class TResidualCost;

// One row of a TResidualCost as a residual block of its own (see EvaluateRow).
class TRowResidual final : public ceres::CostFunction {
 public:
  TRowResidual(const TResidualCost& cost, int row, int n);
  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const override;

 private:
  const TResidualCost& cost_;
  const int row_;
};

class TResidualCost final : public ceres::CostFunction, public TResiduals {
 public:
  // ctx must be valid with its rows prepared and outlive the cost; onEvaluation, when set,
  // is called at each fresh evaluation. Row scales start at 1.
  explicit TResidualCost(TRunContext& ctx, std::function<void()> onEvaluation = {});

  // One parameter block of n values. False (the solver rejects the point) where some row
  // cannot be evaluated or differentiated, or a residual or derivative is not finite.
  // Every evaluation computes the Jacobian too, so a point that is not differentiable is
  // refused before the solver accepts it; the solver's second request at the same point
  // (it asks for the Jacobian only after accepting a step) is answered from that
  // evaluation. Each fresh evaluation counts as one of the run.
  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const override;

  // One block of all n coordinates, a dense QR solve.
  const std::vector<TBlock>& Blocks() const override { return blocks_; }
  void AddTo(ceres::Problem& problem, double* x, ceres::Solver::Options& options) override;
  // s_i of each row (N values, each finite and >= 0). Takes effect at the next evaluation.
  void SetScales(const std::vector<double>& scales) override;
  // The deviation Y_i - predicted_i of every row at the point of the last Evaluate that
  // returned true (until the next Evaluate).
  const std::vector<double>& Deviations() const override { return deviations_; }
  // Evaluate at x without residuals for the caller: true when x can be evaluated, with its
  // deviations in Deviations() and its sums in SumsAt(x).
  bool EvaluateAt(const double* x) const override;
  // The sums of point when it is the last point evaluated or the last one whose Jacobian
  // was taken (the solver takes it only at the points it accepts), else nullptr.
  const TLossSums* SumsAt(const double* point) const override;
  // Row i's residual and, when jacobian is not null, its Jacobian row (n values) at x, from
  // the one evaluation of all rows at x, as Evaluate gives them; false where Evaluate would
  // be. A robust loss needs a residual block per row: the solver applies its loss function
  // to the squared norm of a whole block.
  bool EvaluateRow(const double* x, int i, double* residual, double* jacobian) const;

 private:
  bool EvaluateFresh(const double* x) const;
  // The deviations and derivatives of rows begin..end-1 by evaluator, with
  // their sums in row order into s; false where a row fails or a derivative is not finite.
  bool FormRows(TDerivativeEvaluator& evaluator, int begin, int end, TLossSums& s) const;
  // The residuals of rows begin..end-1 and, when jacobian is not null, their Jacobian rows;
  // false at a residual that is not finite.
  bool WriteRows(int begin, int end, double* residuals, double* jacobian) const;
  // Calls form(begin, end, slot) for every chunk of ChunkRows rows on the context's pool (a
  // big table only) and returns whether every call returned true.
  template <class TForm>
  bool ForChunks(const TForm& form) const;
  bool SamePoint(const std::vector<double>& a, const double* b) const;

  TRunContext& ctx_;
  const std::function<void()> onEvaluation_;
  const int rows_;
  const int n_;
  std::vector<TBlock> blocks_;
  std::vector<double> scales_;
  // The last point evaluated, successfully or not, and its outcome. mutable: the solver's
  // interface is const; the cache is what makes the second request free.
  mutable TDerivativeEvaluator evaluator_;
  // A big table's rows are formed in chunks on the context's pool (see ChunkedRows), each
  // pool thread but the caller with an evaluator of its own, each chunk with its sums and
  // outcome; the chunk sums are added in chunk order, so nothing depends on the threads.
  struct TChunk {
    TLossSums Sums;
    bool Ok = false;
  };
  mutable std::vector<std::unique_ptr<TDerivativeEvaluator>> laneEvaluators_;
  mutable std::vector<TChunk> chunks_;
  mutable std::vector<double> point_;
  mutable bool pointValid_ = false;
  mutable bool pointOk_ = false;
  mutable std::vector<double> deviations_;
  // By parameter: d predicted_i / d p_j at j * rows_ + i, so that a block's tangents are
  // copied whole; the solver's row-major Jacobian is written from it.
  mutable std::vector<double> derivatives_;
  mutable TPointSums current_;
  mutable TPointSums accepted_;
  // A robust loss's blocks, one per row, and the solver's loss function they share (at the
  // run's scale); made by the first AddTo, empty for the other losses.
  std::vector<std::unique_ptr<TRowResidual>> rowBlocks_;
  std::unique_ptr<ceres::LossFunction> robustLoss_;
};

}  // namespace sa

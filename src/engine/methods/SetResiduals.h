// The residuals of a global fit of several data sets as the least-squares solver takes
// them: one residual block per set over two parameter blocks (the shared parameters and the
// set's own), so the solver sees the problem's structure and eliminates the sets' blocks.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/context/LossSums.h"
#include "engine/context/RunContext.h"
#include "engine/methods/ResidualCost.h"
#include "expression/DerivativeEvaluate.h"

namespace sa {

class TSetResiduals final : public TResiduals {
 public:
  // ctx must hold an active SetLayout, its rows prepared, and outlive the residuals;
  // onEvaluation is called at each fresh evaluation of all sets (the first set's).
  TSetResiduals(TRunContext& ctx, std::function<void()> onEvaluation);
  ~TSetResiduals() override;

  // The shared block (when some shared parameter is fitted), then each set's own block
  // (when the set has a fitted parameter of its own).
  const std::vector<TBlock>& Blocks() const override { return blocks_; }
  // With shared and own blocks the Schur complement of the sets' blocks: a dense system of
  // the shared parameters alone; without shared ones a sparse Cholesky solve, the sets then
  // being independent blocks of the normal matrix.
  void AddTo(ceres::Problem& problem, double* x, ceres::Solver::Options& options) override;
  bool EvaluateAt(const double* x) const override;
  const std::vector<double>& Deviations() const override { return deviations_; }
  // The sums of point when every set has it as its last or its last accepted point.
  const TLossSums* SumsAt(const double* point) const override;
  void SetScales(const std::vector<double>& scales) override { scales_ = scales; }

  // ---- implementation ----
  class TSetCost;

 private:
  friend class TSetCost;
  TRunContext& ctx_;
  const std::function<void()> onEvaluation_;
  std::vector<TBlock> blocks_;
  std::vector<std::unique_ptr<TSetCost>> costs_;
  std::vector<double> scales_;
  // Every set's evaluations share one evaluator over all free parameters of the model (the
  // solver evaluates the blocks one after another on its one thread).
  mutable TDerivativeEvaluator evaluator_;
  mutable std::vector<double> deviations_;
  mutable TLossSums sums_;
};

}  // namespace sa

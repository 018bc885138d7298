// The monitor of the least-squares fits a run makes before its method's first step (the
// robust loss's default scale, the outlier test's robust fit): progress, and Stop.
#pragma once

#include "engine/context/RunContext.h"
#include "engine/methods/LeastSquares.h"
#include "engine/run/MethodRun.h"

namespace sa {

// Each iteration of the fit is a progress report of the run; Stop ends the fit.
class TPreliminaryMonitor final : public ILeastSquaresMonitor {
 public:
  TPreliminaryMonitor(TMethodRun& run, const TRunContext& ctx) : run_(run), ctx_(ctx) {}

  bool Iteration(int step, double radius, const double*, double loss,
                 const TLossSums& sums) override {
    return run_.PreliminaryProgress(step, radius, loss, sums, ctx_.RowsInUse());
  }

 private:
  TMethodRun& run_;
  const TRunContext& ctx_;
};

}  // namespace sa

// The least-squares solve of the Levenberg-Marquardt method on a built context: the squared
// losses and the likelihood in one trust-region solve, the absolute losses by reweighting,
// with a monitor that sees every iteration and may end the solve.
#pragma once

#include <vector>

#include "engine/context/LossSums.h"
#include "engine/context/RunContext.h"
#include "engine/methods/ResidualCost.h"

namespace sa {

// Called after each iteration of the solve, step 0 being the start point, with the point
// reached (its loss and sums from the last evaluation) and the trust region's radius.
class ILeastSquaresMonitor {
 public:
  virtual ~ILeastSquaresMonitor() = default;
  // False ends the solve after this iteration.
  virtual bool Iteration(int step, double radius, const double* x, double loss,
                         const TLossSums& sums) = 0;
};

// Why a solve that the monitor did not end came to its end, by the solver's own verdict.
enum class TSolveEnd {
  Converged,       // its tolerances were met (nothing changes any more in double precision)
  IterationLimit,  // maxIterations were used up first
  Failed,          // it gave up: too many trial points it could not evaluate, a failed solve
};

struct TLeastSquaresResult {
  bool Started = false;      // false: the start point cannot be evaluated (or differentiated)
  bool Ended = false;        // the monitor ended the solve
  int Steps = 0;             // iterations made, in all rounds together
  std::vector<double> Best;  // the point of the least loss seen, the start point included
  // Of a solve that started and that the monitor did not end: why it ended, and the
  // solver's own words for its last round.
  TSolveEnd End = TSolveEnd::Converged;
  std::string Message;
};

// The solver logs a start point it cannot evaluate as an error on stderr, whatever its
// logging option; its callers report that themselves. Only fatal messages remain. Call before
// every solve (only the first call acts).
void QuietSolverLog();

// Minimises the loss lossKind (0 to 4) of the model from ctx.Current within the limits of
// ctx.Box, in at most maxIterations iterations (>= 1); for the weighted losses no weight
// may be negative. cost holds the residuals of ctx; its row scales are set here.
TLeastSquaresResult SolveLeastSquares(TRunContext& ctx, TResiduals& cost, int lossKind,
                                      int maxIterations, ILeastSquaresMonitor& monitor);

}  // namespace sa

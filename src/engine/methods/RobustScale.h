// The scale of a robust loss when the user gives none: 1.4826 times the median absolute
// residual of a least-squares fit from the start values (a normal scatter's sigma).
#pragma once

#include <optional>

#include "engine/context/RunContext.h"
#include "engine/methods/LeastSquares.h"

namespace sa {

// The consistency factor of the median absolute deviation for normal errors.
inline constexpr double MadToSigma = 1.4826;

// Fits the residuals sqrt(W) d of ctx by least squares from ctx.Current within its box, in at
// most maxIterations iterations (ctx.Current is left as it was), and returns MadToSigma times
// the median of their absolute values there; none when the start point cannot be evaluated
// or the scale is not > 0 (half the rows fitted exactly). onEvaluation hears every pass of
// the model over the rows; monitor sees every iteration with the loss sum W d^2, and its
// false ends the fit without a scale.
std::optional<double> LeastSquaresScale(TRunContext& ctx, int maxIterations,
                                        std::function<void()> onEvaluation,
                                        ILeastSquaresMonitor& monitor);

}  // namespace sa

// The loss functions, indexed by the loss-function index (one per loss row), each also
// computing the run's standard error and R^2 on the way.
#pragma once

#include <array>

#include "engine/context/RunContext.h"
#include "engine/settings/RunSettings.h"

namespace sa {

// True with block.Result and ctx.Run.StdErr/RSquared set; false when the point is not
// evaluable (a math error or a floating-point fault at some row, or a loss that is not
// finite), with ctx.LastFailure saying why; nothing else is changed then, besides the
// formulas' symbol values. The caller holds ctx.Run.StateMutex around the call, so the main
// thread never copies half a point.
using TLossFunc = bool (*)(TRunContext& ctx, TEvalBlock& block);

extern const std::array<TLossFunc, LossCount> LossFunctions;

}  // namespace sa

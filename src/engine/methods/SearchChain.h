// One chain of the global search on a context of its own: adaptive annealing with settings
// taken from the problem, a local polish of its best point and hops from it, no report.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/methods/GlobalSearch.h"
#include "engine/context/LossFunctions.h"
#include "engine/context/RunContext.h"

namespace sa {

// What every chain of one run reads and what they report together while they work.
struct TChainShared {
  TLossFunc LossFunc = nullptr;
  int LossKind = 0;
  // The loss is a sum of squared residuals the least-squares solver can take; else a
  // polish is a pattern search.
  bool LeastSquaresPolish = false;
  int MaxIterations = 1000;       // of a least-squares polish
  std::int32_t Seed = 0;          // the run's seed
  std::vector<double> Start;      // the user's start point, evaluable
  std::vector<double> Scales;     // ParameterScales of Start
  std::atomic<bool> Stop{false};  // ends every chain at its next step
  std::atomic<double> BestLoss;   // the least loss any chain has seen
  std::atomic<std::int64_t> Steps{0};
  std::atomic<std::int64_t> Evaluations{0};
};

// Runs chain number chain on ctx (a context of the run's problem that no other thread
// uses). Chain 0 starts at shared.Start, the others at points drawn around it inside the
// box. Its outcome depends on the seed and the chain's number only, unless Stop ends it.
TChainEnd RunChain(TRunContext& ctx, TChainShared& shared, int chain);

}  // namespace sa

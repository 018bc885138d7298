// One chain of the global search on a context of its own: adaptive annealing with settings
// taken from the problem, a local polish of its best point and hops from it, no report.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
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

class TChain;

// Chain number chain of a run, in two parts with a pause between them, where the run looks
// at where every chain's first polish came to rest. Each part runs on a context of the
// run's problem that no other thread uses at the time, not necessarily the same one. Chain
// 0 starts at shared.Start, the others at points drawn around it inside the box. What the
// chain does depends on the seed, its number and what it is told to do next only, unless
// Stop ends it.
class TSearchChain {
 public:
  TSearchChain(TChainShared& shared, int chain);
  ~TSearchChain();
  TSearchChain(const TSearchChain&) = delete;
  TSearchChain& operator=(const TSearchChain&) = delete;

  // Draws the start and polishes it; returns the point reached and its loss (not reached
  // when the chain found no point it could evaluate).
  TChainEnd Begin(TRunContext& ctx);
  // The loss at the chain's start, once Begin has reached it (infinity before).
  double StartLoss() const;
  // With anneal, the annealing walk from there and the polish of where it came to rest;
  // then hops jumps from the best point so far, each polished. The chain's outcome.
  TChainEnd Finish(TRunContext& ctx, const TChainPlan& plan);

 private:
  std::unique_ptr<TChain> chain_;
};

}  // namespace sa

// One fit of a library model to a synthetic data set, as the window runs it: the model's
// formula, its natural bounds, least squares, Levenberg-Marquardt or the global search.
#pragma once

#include <cstdint>
#include <vector>

#include "MessageRecorder.h"
#include "engine/RunHarness.h"
#include "models/ModelUse.h"
#include "models/SyntheticSets.h"

namespace sa::test {

// The table of a data set with the model's formula over x and its natural bounds.
inline std::unique_ptr<TProblem> ModelProblem(const models::TLibraryModel& model,
                                              const TSyntheticSet& set,
                                              std::vector<TLastParam> start = {}) {
  std::vector<std::vector<double>> rows;
  rows.reserve(set.X.size());
  for (std::size_t i = 0; i < set.X.size(); ++i) rows.push_back({set.X[i], set.Y[i]});
  auto problem = std::make_unique<TProblem>(std::vector<std::string>{"x"}, rows, model.Formula,
                                            std::move(start));
  problem->data.ParamLimits = models::NaturalLimits(model);
  return problem;
}

struct TModelFit {
  bool Success = false;
  double Loss = 0.0;  // the sum of squared deviations at the end
  std::vector<TLastParam> Parameters;
};

// Runs method (Levenberg-Marquardt or the global search with starts chains, seeded) on
// the problem from its LastParams, the loss the plain sum of squares.
inline TModelFit RunModelFit(TProblem& problem, int method, int starts = 64, int threads = 2,
                             std::int32_t seed = 1) {
  TMessageRecorder messages;
  TRecordingReceiver receiver;
  problem.data.Starts = starts;
  TRunRequest request;
  request.Limits.Threads = threads;
  request.Limits.Seed = seed;
  RunToEnd(problem, receiver, {method, LossSquares, 0}, request);
  return {receiver.EndSuccess() && receiver.EndedOnce(), problem.data.LossValue,
          problem.data.LastParams};
}

}  // namespace sa::test

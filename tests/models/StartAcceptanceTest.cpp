// The start rules' promise: from the computed start values, Levenberg-Marquardt reaches the
// global minimum of seeded synthetic data sets of every library model. The global minimum
// is the best of that fit, a fit from the generating parameters and a 64-chain global
// search. The suite runs a small sample; the full hundred sets per model is the disabled
// test below (run it with --gtest_also_run_disabled_tests, as bench/README.md says).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "models/ModelFits.h"

namespace sa::test {
namespace {

using models::TLibraryModel;

// Losses within this fraction of each other are one minimum. For N rows of noise sigma the
// loss is about N sigma^2, so the fraction is a difference of 1e-4 N sigma^2 (0.01 sigma^2
// for 100 rows), where a parameter's 95 % interval spans 3.84 sigma^2: statistically the
// same fit. That covers the solvers' stopping points along a valley that runs off to
// infinity (a 5-parameter logistic's asymmetry growing while its EC50 shrinks).
constexpr double kSameLoss = 1e-4;

struct TModelTally {
  int Sets = 0;
  int Reached = 0;
  double WorstExcess = 0.0;  // the largest (loss - best) / best of the sets
  int WorstSet = -1;
  double Seconds = 0.0;
};

// Sets of one model, drawn from seed; with search, each set's reference includes a global
// search of 64 chains (else the fit from the truth alone, which costs a fraction of it).
TModelTally Tally(const TLibraryModel& model, int sets, std::uint64_t seed, bool search) {
  TRng g(seed);
  TModelTally tally;
  const auto begin = std::chrono::steady_clock::now();
  for (int s = 0; s < sets; ++s) {
    const std::optional<TSyntheticSet> set = DrawSet(model, g);
    if (!set) {
      ADD_FAILURE() << model.Id << " set " << s << ": the formula fails at the truth";
      continue;
    }
    ++tally.Sets;
    auto problem = ModelProblem(model, *set);
    const models::TStartGuess guess = models::GuessStartValues(model, problem->data, false);
    if (!guess.Refusal.empty()) {
      ADD_FAILURE() << model.Id << " set " << s << ": " << guess.Refusal;
      continue;
    }
    problem->data.LastParams = guess.Values;
    const TModelFit fromStart = RunModelFit(*problem, MethodLevenbergMarquardt);

    std::vector<TLastParam> truth;
    for (std::size_t j = 0; j < model.Parameters.size(); ++j) {
      truth.push_back({model.Parameters[j].Name, set->Truth[j]});
    }
    auto reference = ModelProblem(model, *set, truth);
    double best = fromStart.Success ? fromStart.Loss : std::numeric_limits<double>::infinity();
    if (const TModelFit fromTruth = RunModelFit(*reference, MethodLevenbergMarquardt);
        fromTruth.Success) {
      best = std::min(best, fromTruth.Loss);
    }
    if (search) {
      reference->data.LastParams = guess.Values;
      const TModelFit global = RunModelFit(*reference, MethodGlobalSearch, 64, 2,
                                           static_cast<std::int32_t>(seed % 2147483647 + s));
      if (global.Success) best = std::min(best, global.Loss);
    }
    const double excess = fromStart.Success ? (fromStart.Loss - best) / best
                                            : std::numeric_limits<double>::infinity();
    if (excess <= kSameLoss) ++tally.Reached;
    if (excess > tally.WorstExcess) {
      tally.WorstExcess = excess;
      tally.WorstSet = s;
    }
  }
  tally.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return tally;
}

// Every model: at least 99 of 100 sets reach the minimum (all for an exact rule), scaled to
// the sample's size; one line per model for the record.
void CheckEveryModel(int sets, bool search) {
  for (const TLibraryModel& model : models::ModelLibrary()) {
    const std::uint64_t seed = std::hash<std::string>{}(model.Id) % 1000003;
    const TModelTally t = Tally(model, sets, seed, search);
    std::printf("%-22s reached %3d of %3d  worst excess %.3g (set %d)  %.1f s\n",
                model.Id.c_str(), t.Reached, t.Sets, t.WorstExcess, t.WorstSet, t.Seconds);
    std::fflush(stdout);
    const int misses = t.Sets - t.Reached;
    const int allowed = model.ExactStart ? 0 : t.Sets / 100;
    EXPECT_LE(misses, allowed) << model.Id << ": " << misses << " of " << t.Sets
                               << " sets missed the global minimum (worst set " << t.WorstSet
                               << ", loss " << t.WorstExcess << " above it)";
  }
}

TEST(StartAcceptance, EveryModelsStartReachesTheMinimumOnASample) { CheckEveryModel(4, false); }

TEST(StartAcceptance, DISABLED_EveryModelsStartReachesTheGlobalMinimumOnAHundredSets) {
  CheckEveryModel(100, true);
}

}  // namespace
}  // namespace sa::test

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

// The limits of the reference search: the natural bounds, and for a sum of exponentials no
// rate above four times the fastest generating one. Beyond it the search finds a phase that
// lives on the first two or three rows with an amplitude below the noise: it fits their
// noise and lowers the loss by 0.05 to 2 %, the least-squares minimum of the formula but
// not a phase of the data.
std::vector<TParamLimit> ReferenceLimits(const TLibraryModel& model, const TSyntheticSet& set) {
  std::vector<TParamLimit> limits = models::NaturalLimits(model);
  if (model.Family != "Exponential") return limits;
  double fastest = 0.0;
  for (std::size_t j = 0; j < model.Parameters.size(); ++j) {
    if (model.Parameters[j].Name[0] == 'k') fastest = std::max(fastest, set.Truth[j]);
  }
  for (TParamLimit& limit : limits) {
    if (limit.Name[0] == 'k') limit.Upper = 4.0 * fastest;
  }
  return limits;
}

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
      reference->data.ParamLimits = ReferenceLimits(model, *set);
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

// The seed of a model's sets, from its id (FNV-1a, the same on every platform).
std::uint64_t SeedOf(const std::string& id) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : id) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash % 1000003;
}

// At least 99 of 100 sets reach the minimum (all for an exact rule), scaled to the sample's
// size; one line per model for the record.
void CheckModel(const TLibraryModel& model, int sets, bool search) {
  const TModelTally t = Tally(model, sets, SeedOf(model.Id), search);
  std::printf("%-22s reached %3d of %3d  worst excess %.3g (set %d)  %.1f s\n", model.Id.c_str(),
              t.Reached, t.Sets, t.WorstExcess, t.WorstSet, t.Seconds);
  std::fflush(stdout);
  const int misses = t.Sets - t.Reached;
  const int allowed = model.ExactStart ? 0 : t.Sets / 100;
  EXPECT_LE(misses, allowed) << model.Id << ": " << misses << " of " << t.Sets
                             << " sets missed the global minimum (worst set " << t.WorstSet
                             << ", loss " << t.WorstExcess << " above it)";
}

class StartAcceptance : public testing::TestWithParam<std::size_t> {
 protected:
  const TLibraryModel& Model() const { return models::ModelLibrary()[GetParam()]; }
};

TEST_P(StartAcceptance, TheStartReachesTheMinimumOnASample) { CheckModel(Model(), 4, false); }

TEST_P(StartAcceptance, DISABLED_TheStartReachesTheGlobalMinimumOnAHundredSets) {
  CheckModel(Model(), 100, true);
}

// One test per model, named by its id ("exp_decay_1").
INSTANTIATE_TEST_SUITE_P(Library, StartAcceptance,
                         testing::Range<std::size_t>(0, models::ModelLibrary().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           std::string name = models::ModelLibrary()[info.param].Id;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace sa::test

// The start rules of the model library against the fit they serve: for every model, the
// time of GuessStartValues (reading the table's columns, sorting, binning, the rule) beside
// the time of the Levenberg-Marquardt fit from its values, both on one seeded synthetic data
// set of 10^3 and of 10^6 rows. The peer of a rule is the fit: the rule must cost far less.

#include <benchmark/benchmark.h>

#include <string>

#include "BenchMain.h"
#include "models/ModelFits.h"

namespace {

using sa::models::TLibraryModel;

std::unique_ptr<sa::test::TProblem> Problem(const TLibraryModel& model, int rows) {
  sa::test::TRng g(20270104);
  const std::optional<sa::test::TSyntheticSet> set = sa::test::DrawSet(model, g, rows);
  return set ? sa::test::ModelProblem(model, *set) : nullptr;
}

void Rule(benchmark::State& state, const TLibraryModel* model) {
  const auto problem = Problem(*model, static_cast<int>(state.range(0)));
  if (!problem) {
    state.SkipWithError("no data set");
    return;
  }
  for (auto _ : state) {
    sa::models::TStartGuess guess = sa::models::GuessStartValues(*model, problem->data, false);
    benchmark::DoNotOptimize(guess);
  }
}

void Fit(benchmark::State& state, const TLibraryModel* model) {
  const auto problem = Problem(*model, static_cast<int>(state.range(0)));
  if (!problem) {
    state.SkipWithError("no data set");
    return;
  }
  const sa::models::TStartGuess guess = sa::models::GuessStartValues(*model, problem->data, false);
  for (auto _ : state) {
    problem->data.LastParams = guess.Values;
    const sa::test::TModelFit fit = sa::test::RunModelFit(*problem, sa::MethodLevenbergMarquardt, 1, 1);
    if (!fit.Success) state.SkipWithError("the fit failed");
  }
}

void RegisterBenchmarks() {
  for (const TLibraryModel& model : sa::models::ModelLibrary()) {
    for (const int rows : {1000, 1000000}) {
      // A fit of a million rows takes seconds: one of each at that size.
      const int iterations = rows > 1000 ? 1 : 0;
      auto* rule = benchmark::RegisterBenchmark(("Rule/" + model.Id).c_str(), Rule, &model)
                       ->Arg(rows)
                       ->Unit(benchmark::kMillisecond)
                       ->UseRealTime();
      auto* fit = benchmark::RegisterBenchmark(("Fit/" + model.Id).c_str(), Fit, &model)
                      ->Arg(rows)
                      ->Unit(benchmark::kMillisecond)
                      ->UseRealTime();
      if (iterations > 0) {
        rule->Iterations(iterations);
        fit->Iterations(iterations);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return sa::bench::RunBenchmarks(argc, argv, RegisterBenchmarks); }

// What "fit" adds to the statistics on request: profile and Monte Carlo intervals, and
// always the residual diagnostics, as text lines and JSON members.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "JsonWriter.h"
#include "data/Data.h"
#include "expression/Formula.h"
#include "stats/FitStatistics.h"
#include "uncertainty/FitDiagnostics.h"
#include "uncertainty/MonteCarloIntervals.h"
#include "uncertainty/ProfileIntervals.h"

namespace sa::cli {

struct TUncertaintyRequest {
  bool Profile = false;
  std::optional<int> MonteCarlo;  // K simulated data sets
  TSimulatedErrors Errors = TSimulatedErrors::Gaussian;
  std::uint64_t Seed = 1;
  int Threads = 0;
};

struct TUncertaintyReport {
  std::optional<TProfileResult> Profile;
  std::optional<TMonteCarloResult> MonteCarlo;
  TFitDiagnostics Diagnostics;
  // The refusals of the intervals asked for, for stderr; empty when all were formed.
  std::string Refusal;
};

// At the parameters the model holds (the fit's), for a run of lossIndex.
TUncertaintyReport ComputeUncertainty(const TData& table, const TFormula& model, int lossIndex,
                                      const TFitStatistics& stats,
                                      const TUncertaintyRequest& request);

// Lines after the statistics: each interval asked for per parameter, the Monte Carlo
// failures, the two tests' p-values and their plain-words reading as "note: " lines.
std::string UncertaintyText(const TUncertaintyReport& report, const TFitStatistics& stats);
// Inside a parameter's object: ci95_profile and ci95_profile_ends, ci95_monte_carlo (null
// when not asked for) and dependency.
void UncertaintyParameterJson(TJsonWriter& json, const TUncertaintyReport& report, std::size_t j);
// Inside the statistics object: monte_carlo_failures, normality_p, runs_p, diagnostics.
void UncertaintyJson(TJsonWriter& json, const TUncertaintyReport& report);

}  // namespace sa::cli

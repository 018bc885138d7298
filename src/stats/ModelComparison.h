// Two fits of the same data set against each other: the extra-sum-of-squares F test of
// nested models, the small-sample Akaike criterion AICc and the Akaike weights, in words.
#pragma once

#include <string>

#include "stats/FitStatistics.h"

namespace sa {

// One model of a comparison: its name as the user knows it (a document's title, a file
// name) and the statistics of its fit.
struct TComparedModel {
  std::string Name;
  const TFitStatistics* Statistics = nullptr;
};

// AICc = AIC + 2K(K + 1)/(N - K - 1), K = rank + 1 (the determined parameters and the
// variance, as AIC counts them); NaN when N <= K + 1 or the statistics are missing.
double Aicc(const TFitStatistics& stats);

struct TModelComparison {
  // Empty when the comparison could be made, else why not (for the user, one sentence).
  std::string Refusal;
  bool Ok() const { return Refusal.empty(); }

  double AiccA = 0.0;
  double AiccB = 0.0;
  double DeltaAicc = 0.0;  // AICc of B - AICc of A: below 0 where B is the better one
  // exp(-AICc/2) normalised over the two: the probability that each is the better model.
  double WeightA = 0.0;
  double WeightB = 0.0;

  // The F test of a (simpler) against b, only when the models were declared nested.
  bool Nested = false;
  double F = 0.0;
  int DofNumerator = 0;    // dof of the simpler - dof of the more complex
  int DofDenominator = 0;  // dof of the more complex
  double P = 0.0;          // upper tail of F(DofNumerator, DofDenominator)

  // Plain-words reading of each figure, one sentence a line.
  std::string AiccWords;
  std::string FWords;  // empty when not nested
};

// Compares a and b, fitted to the same observations. nested: the user says that a is a special
// case of b (b with some parameters held), so a must have fewer free parameters. Refuses
// (Refusal set, no figures) when a fit has no statistics, the two fits have a different
// number of observations, or, nested, a has no fewer free parameters than b.
TModelComparison CompareModels(const TComparedModel& a, const TComparedModel& b, bool nested);

}  // namespace sa

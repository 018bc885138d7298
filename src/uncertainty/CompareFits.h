// Two fitted models of the same observations compared: the statistics of each at the values
// its parameters hold, the checks that they fit the same data the same way, and the
// comparison of the two.
#pragma once

#include <string>

#include "data/Data.h"
#include "expression/Formula.h"
#include "stats/FitStatistics.h"
#include "stats/ModelComparison.h"

namespace sa {

struct TFitToCompare {
  std::string Name;
  const TData* Table = nullptr;
  const TFormula* Model = nullptr;  // holding the fitted values
  int LossIndex = 0;
};

struct TFitComparison {
  TFitStatistics A;
  TFitStatistics B;
  TModelComparison Comparison;  // its Refusal also says why the data do not match
};

// nested: a is b with some parameters held (see CompareModels). Refuses fits of different
// observations (row count, observed values or weights) and fits that weigh the rows
// differently (one by the weighted squares, one not).
TFitComparison CompareFits(const TFitToCompare& a, const TFitToCompare& b, bool nested);

}  // namespace sa

// The residual diagnostics of a fitted model over its table: its standardized residuals in
// row order and what the tests and the dependencies say about them.
#pragma once

#include <vector>

#include "data/Data.h"
#include "expression/Formula.h"
#include "stats/FitStatistics.h"
#include "stats/ResidualDiagnostics.h"

namespace sa {

struct TFitDiagnostics {
  // sqrt(w_i) r_i / s of the rows of the fit, in row order (see StandardizedResiduals);
  // empty without statistics.
  std::vector<double> Standardized;
  TResidualDiagnostics Tests;
};

// At the values the model's parameters hold now, for the fit whose statistics these are.
TFitDiagnostics DiagnoseFit(const TData& table, const TFormula& model, const TFitStatistics& stats);

}  // namespace sa

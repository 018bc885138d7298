// The fitted values come from the same evaluation as the rows' bands, so the residuals are
// those the statistics were formed from.

#include "uncertainty/FitDiagnostics.h"

#include "engine/context/RunStatistics.h"

namespace sa {

TFitDiagnostics DiagnoseFit(const TData& table, const TFormula& model, const TFitStatistics& stats) {
  TFitDiagnostics out;
  if (stats.Available()) {
    const std::vector<TFittedPoint> points = RowsWithBands(table, model, stats);
    std::vector<double> observed, fitted, weights;
    // The residual tests are of the fit's rows; an excluded row's residual is no part of it.
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (table.Rows[i].Excluded()) continue;
      observed.push_back(table.Rows[i].Y);
      fitted.push_back(points[i].Fitted);
      weights.push_back(table.Rows[i].W);
    }
    out.Standardized = StandardizedResiduals(stats, observed, fitted, weights);
  }
  out.Tests = DiagnoseResiduals(stats, out.Standardized);
  return out;
}

}  // namespace sa

// The fit report: one HTML page with the model, the data, the parameter table with every
// interval computed, the goodness of fit, the correlations, the residual tests, a
// comparison, the graph with its bands and the residual plots (SVG pictures); or of a fit of
// several data sets, each set's parameters and figures, the shared ones and the test of
// sharing, and a graph of every set's points and curve.
#pragma once

#include <string>
#include <vector>

#include "data/Data.h"
#include "engine/sets/SetsSummary.h"
#include "expression/Formula.h"
#include "outliers/OutlierTest.h"
#include "stats/FitStatistics.h"
#include "stats/ModelComparison.h"
#include "uncertainty/FitDiagnostics.h"
#include "uncertainty/MonteCarloIntervals.h"
#include "uncertainty/ProfileIntervals.h"

namespace sa {

struct TReportInput {
  std::string Title;  // the document's or the project's name
  const TData* Table = nullptr;
  const TFormula* Model = nullptr;  // holding the fitted values
  int LossIndex = 0;
  const TFitStatistics* Statistics = nullptr;
  const TFitDiagnostics* Diagnostics = nullptr;
  const TProfileResult* Profile = nullptr;        // nullptr: not computed
  const TMonteCarloResult* MonteCarlo = nullptr;  // nullptr: not computed
  const TModelComparison* Comparison = nullptr;   // nullptr: none
  std::vector<std::string> ComparisonNames;       // A and B
  // The model as the user wrote it; empty: the table's Formula.
  std::string ModelText;
  const TOutlierSummary* Outliers = nullptr;  // nullptr: the fit made no outlier test
  // A fit of several data sets: the report is of it, per set and (global fit) over all rows,
  // and Statistics, Diagnostics, Profile, MonteCarlo and Comparison are not read.
  const TSetsFitSummary* Sets = nullptr;
  // The scale c of the robust loss the fit minimised, listed after the figures; 0 for the
  // other losses.
  double RobustScale = 0.0;
};

// A picture of the report, referred to by its Name from an <img src="Name"> of the page.
struct TReportFigure {
  std::string Name;
  std::string Svg;
  int Width = 0;
  int Height = 0;
};

struct TReportDocument {
  std::string Html;  // a whole page; its pictures as <img src="NAME" ...>
  std::vector<TReportFigure> Figures;
};

TReportDocument BuildFitReport(const TReportInput& input);
// The page as one file: every picture's <img> replaced by its SVG, inline.
std::string StandaloneHtml(const TReportDocument& report);

}  // namespace sa

// The fitted model's values on the rows of a table, and the export for a spreadsheet: the
// rows and results, and the statistics of the fit, as CSV text (',' between cells, '.' as
// the decimal point).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/Data.h"
#include "expression/Tformel.h"
#include "stats/FitStatistics.h"

namespace sa {

struct TRowResult {
  bool Evaluated = false;          // false: the model failed on this row; the values are then unset
  double Yth = 0.0;                // the model's value
  double Residual = 0.0;           // Y - Yth
  std::optional<double> Relative;  // Residual / Y; none where Y is 0
  // Half-widths of the row's confidence and prediction bands (ConfidenceLevel), from the
  // statistics of the fit Yth comes from; none without them or where they give none.
  std::optional<double> Confidence;
  std::optional<double> Prediction;
};

// The model evaluated on every row, the table's variables given to the symbols of their
// names (a variable the model does not use is left out).
std::vector<TRowResult> ComputeRowResults(const TData& table, TFormel& model);

// The header (the variable names, Y, W, Yth, Residual, RelResidual, ConfidenceHalfWidth,
// PredictionHalfWidth) and one line per row, numbers in their shortest exact form; result
// cells are empty without results (an empty list) and where a row has none. Lines end with
// CR LF, as spreadsheets write them.
std::string ResultsCsv(const TData& table, const std::vector<TRowResult>& results);

// The statistics of a fit as the Results page shows them, one section per table, each a
// title line, a header row and its rows, the sections apart by an empty line: "Parameters"
// (the page's columns and a Status of fixed, not identifiable or on a bound), "Goodness of
// fit", "Correlation of the parameters" and "Notes" (the given notes first, then those of
// the statistics). Numbers in their shortest exact form, an empty cell for a figure there
// is none of. Without statistics (nullptr) only the notes are written. The text starts with
// a UTF-8 byte-order mark: the captions (s², χ², N − p) are not ASCII, and a spreadsheet
// reads a CSV file without one in its own code page.
std::string StatisticsCsv(const TFitStatistics* stats, const std::vector<std::string>& notes);

// The name of the statistics file that goes with a results file: "-statistics" before the
// extension of the last name part ("fit.csv" gives "fit-statistics.csv"), or at its end.
std::string StatisticsFileName(const std::string& resultsFileName);

}  // namespace sa

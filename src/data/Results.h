// The fitted model's values on the rows of a table, and the export for a spreadsheet: the
// rows and results, and the statistics of the fit, as CSV text (',' between cells, '.' as
// the decimal point).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/Data.h"
#include "expression/Formula.h"
#include "stats/FitStatistics.h"

namespace sa {

// One row's values of the fitted model. Held for every row of the table (10^6 rows and more
// in the window), so the three optional values share one byte of flags instead of taking
// 16 bytes each as std::optional<double>; any double, NaN and infinities included, is kept
// as it is and means what it means.
class TRowResult {
 public:
  TRowResult() = default;
  TRowResult(bool evaluated, double yth, double residual, std::optional<double> relative,
             std::optional<double> confidence, std::optional<double> prediction);

  double Yth = 0.0;        // the model's value
  double Residual = 0.0;   // Y - Yth
  bool Evaluated = false;  // false: the model failed on this row; the values are then unset

  // Residual / Y; none where Y is 0.
  std::optional<double> Relative() const { return Get(HasRelative, relative_); }
  void SetRelative(double value) { Set(HasRelative, relative_, value); }
  // Half-widths of the row's confidence and prediction bands (ConfidenceLevel), from the
  // statistics of the fit Yth comes from; none without them or where they give none.
  std::optional<double> Confidence() const { return Get(HasConfidence, confidence_); }
  void SetConfidence(double value) { Set(HasConfidence, confidence_, value); }
  std::optional<double> Prediction() const { return Get(HasPrediction, prediction_); }
  void SetPrediction(double value) { Set(HasPrediction, prediction_, value); }

 private:
  enum : std::uint8_t { HasRelative = 1, HasConfidence = 2, HasPrediction = 4 };
  std::optional<double> Get(std::uint8_t flag, double value) const {
    return (flags_ & flag) != 0 ? std::optional<double>(value) : std::nullopt;
  }
  void Set(std::uint8_t flag, double& slot, double value) {
    slot = value;
    flags_ |= flag;
  }

  // Beside Evaluated, so that the two bytes share one padded word.
  std::uint8_t flags_ = 0;  // which of the three values below are set
  double relative_ = 0.0;
  double confidence_ = 0.0;
  double prediction_ = 0.0;
};
// Five doubles and two bytes of flags, padded to 48: the window keeps one per row of the
// table, so every byte more is a megabyte more of its peak memory at 10^6 rows.
static_assert(sizeof(TRowResult) <= 48, "a row's result is held for every row of the table");

// The row results of one run, shared by the document, its grid and its undo history.
using TRowResults = std::shared_ptr<std::vector<TRowResult>>;

// The model evaluated on every row, the table's variables given to the symbols of their
// names (a variable the model does not use is left out).
std::vector<TRowResult> ComputeRowResults(const TData& table, TFormula& model);

// The header (for a table of more than one data set first "set", its cells the rows' set
// names; the variable names, Y, W, Yth, Residual, RelResidual, ConfidenceHalfWidth,
// PredictionHalfWidth, and "excluded" when some row is excluded, its cells RowMarkText) and
// one line per row, numbers in their shortest exact form; result
// cells are empty without results (an empty list) and where a row has none. Lines end with
// CR LF, as spreadsheets write them.
std::string ResultsCsv(const TData& table, const std::vector<TRowResult>& results);
// A cell as CSV wants it: quoted when it holds a comma, a quote or a line break, each quote
// inside doubled.
std::string CsvCell(const std::string& text);

// The statistics of a fit as the Results page shows them, one section per table, each a
// title line, a header row and its rows, the sections apart by an empty line: "Parameters"
// (the page's columns and a Status of fixed, not identifiable or on a bound), "Goodness of
// fit" (ending with the robust scale c the run used, when robustScale > 0), "Correlation of
// the parameters" and "Notes" (the given notes first, then those of the statistics).
// Numbers in their shortest exact form, an empty cell for a figure there is none of.
// Without statistics (nullptr) only the notes are written. The text starts with a UTF-8
// byte-order mark: the captions (s², χ², N − p) are not ASCII, and a spreadsheet reads a
// CSV file without one in its own code page.
std::string StatisticsCsv(const TFitStatistics* stats, const std::vector<std::string>& notes,
                          double robustScale = 0.0);

// The sections StatisticsCsv is made of, for files of several fits (each section a title
// line, a header row and its rows; the caller puts the empty lines between them): the
// parameters as "Parameters" lists them, and figures by caption and value (an empty cell
// where stats, when given, does not know one).
std::string ParametersCsvSection(const TFitStatistics& stats, const std::string& title);
std::string FiguresCsvSection(const std::vector<TFitFigure>& figures, const TFitStatistics* stats,
                              const std::string& title);
// One CSV line of the cells (CsvCell each), ended by CR LF.
std::string CsvLine(const std::vector<std::string>& cells);

// The name of the statistics file that goes with a results file: "-statistics" before the
// extension of the last name part ("fit.csv" gives "fit-statistics.csv"), or at its end.
std::string StatisticsFileName(const std::string& resultsFileName);

}  // namespace sa

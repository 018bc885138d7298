// The rows of a fit as a CSV file: what was observed, what the model gives there, the
// residual and the half-widths of the two bands.
#pragma once

#include <string>
#include <vector>

#include "data/Data.h"
#include "expression/Formula.h"
#include "stats/FitStatistics.h"

namespace sa::cli {

// A header row (the variable names, observed, weight, fitted, residual,
// confidence_half_width, prediction_half_width), then one row per table row; numbers with 17
// significant digits and '.', an empty cell where the model or the statistics give none.
// Lines end in "\r\n". The prediction band of a weighted fit is that of the row's weight.
std::string ResidualsCsv(const TData& table, const TFormula& model, const TFitStatistics& stats);
// That header row's cells.
std::vector<std::string> ResidualsHeader(const TData& table);

// Writes the file safely; false after the message "Cannot write <name>" was shown.
bool WriteResidualsFile(const std::string& fileName, const TData& table, const TFormula& model,
                        const TFitStatistics& stats);

// Writes a residuals text safely; false after the message "Cannot write <name>" was shown.
bool SaveResidualsText(const std::string& fileName, const std::string& text);

}  // namespace sa::cli

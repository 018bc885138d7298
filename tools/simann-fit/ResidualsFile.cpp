// Writing the residuals file of "fit --residuals".

#include "ResidualsFile.h"

#include <cmath>
#include <vector>

#include "NumberFormat.h"
#include "base/Messages.h"
#include "engine/context/RunStatistics.h"
#include "files/CommaText.h"
#include "files/FileText.h"

namespace sa::cli {
namespace {

// A NaN or an infinity becomes an empty cell, so the row keeps its count of commas and the columns
// after it stay in place.
std::string Cell(double value) {
  return std::isfinite(value) ? FormatNumber(value) : std::string();
}

}  // namespace

std::vector<std::string> ResidualsHeader(const TData& table) {
  std::vector<std::string> header(table.VarNames.begin(), table.VarNames.end());
  // These names stand in the order in which ResidualsCsv appends its cells. SetsResidualsCsv
  // builds on the same header, so a column added or moved here needs the same change in both row
  // writers.
  for (const char* name : {"observed", "weight", "fitted", "residual", "confidence_half_width",
                           "prediction_half_width"})
    header.emplace_back(name);
  if (HasExcludedRows(table)) header.emplace_back(ExcludedColumnTitle);
  return header;
}

std::string ResidualsCsv(const TData& table, const TFormula& model, const TFitStatistics& stats) {
  const bool marks = HasExcludedRows(table);
  std::string out = ToCommaText(ResidualsHeader(table)) + "\r\n";
  // points is read by the table's row index with no bounds test, so it has to hold one entry per
  // table row, in table order.
  const std::vector<TFittedPoint> points = RowsWithBands(table, model, stats);
  for (std::size_t i = 0; i < table.Rows.size(); ++i) {
    const TDataRec& row = table.Rows[i];
    const TFittedPoint& point = points[i];
    std::string line;
    for (double x : row.X) line += Cell(x) + ",";
    line += Cell(row.Y) + "," + Cell(row.W) + ",";
    // A row without a usable fitted value still gets the comma between its two empty cells. With Y
    // 5 and a fitted value of 4.5 the cells are "4.5,0.5".
    line += point.Ok ? Cell(point.Fitted) + "," + Cell(row.Y - point.Fitted) : std::string(",");
    line += "," + Cell(point.Confidence) + "," + Cell(point.Prediction);
    // The mark's cell depends on the same HasExcludedRows test as its title, so header and rows
    // agree on the column count.
    if (marks) line += std::string(",") + RowMarkText(row.Mark);
    out += line + "\r\n";
  }
  return out;
}

bool WriteResidualsFile(const std::string& fileName, const TData& table, const TFormula& model,
                        const TFitStatistics& stats) {
  return SaveResidualsText(fileName, ResidualsCsv(table, model, stats));
}

bool SaveResidualsText(const std::string& fileName, const std::string& text) {
  if (SaveFileSafely(fileName, text)) return true;
  ShowError("Cannot write " + fileName);
  return false;
}

}  // namespace sa::cli

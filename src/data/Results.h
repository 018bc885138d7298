// The fitted model's values on the rows of a table, and the rows and results as CSV text
// for a spreadsheet (a header row, ',' between cells, '.' as the decimal point).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/Data.h"
#include "expression/Tformel.h"

namespace sa {

struct TRowResult {
  bool Evaluated = false;          // false: the model failed on this row; the values are then unset
  double Yth = 0.0;                // the model's value
  double Residual = 0.0;           // Y - Yth
  std::optional<double> Relative;  // Residual / Y; none where Y is 0
};

// The model evaluated on every row, the table's variables given to the symbols of their
// names (a variable the model does not use is left out).
std::vector<TRowResult> ComputeRowResults(const TData& table, TFormel& model);

// The header (the variable names, Y, W, Yth, Residual, RelResidual) and one line per row,
// numbers in their shortest exact form; result cells are empty without results (an empty
// list) and where a row has none. Lines end with CR LF, as spreadsheets write them.
std::string ResultsCsv(const TData& table, const std::vector<TRowResult>& results);

}  // namespace sa

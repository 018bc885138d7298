// One row of observations: the independent variables, the observed value and its weight.
// Rows are the only measured data a document holds; results are computed for display.
#pragma once

#include <cstdint>
#include <vector>

namespace sa {

// Whether a row takes part in a fit. An excluded row stays in the table, the files and the
// export but adds nothing to the loss, the statistics or the bands; an outlier is a row the
// outlier test excluded, told apart so that the next test may take it back.
enum class TRowMark : std::uint8_t { Included, Excluded, Outlier };

struct TDataRec {
  int n = 0;              // number of independent variables; VarCount of the table once set
  // In the padding after n: a row is held for every row of a 10^6-row table.
  TRowMark Mark = TRowMark::Included;
  // The row's data set: an index into its table's SetNames; 0 in a table of one set.
  std::uint16_t Set = 0;
  std::vector<double> X;  // n values, in the order of the table's VarNames
  double Y = 0.0;         // observed value
  double W = 1.0;         // weight; 1.0 when the source gives none

  TDataRec() = default;
  explicit TDataRec(int varCount) : n(varCount), X(static_cast<std::size_t>(varCount), 0.0) {}

  bool Excluded() const { return Mark != TRowMark::Included; }
};
static_assert(sizeof(TDataRec) <= 48, "the mark and the set must not make a row bigger");

}  // namespace sa

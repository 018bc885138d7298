// One row of observations: the independent variables, the observed value and its weight.
// Rows are the only measured data a document holds; results are computed for display.
#pragma once

#include <vector>

namespace sa {

struct TDataRec {
  int n = 0;              // number of independent variables; VarCount of the table once set
  std::vector<double> X;  // n values, in the order of the table's VarNames
  double Y = 0.0;         // observed value
  double W = 1.0;         // weight; 1.0 when the source gives none

  TDataRec() = default;
  explicit TDataRec(int varCount) : n(varCount), X(static_cast<std::size_t>(varCount), 0.0) {}
};

}  // namespace sa

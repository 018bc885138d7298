// A model bound to the columns of its data table for evaluation outside a run: the
// parameters' symbols with their statistics records, and the rows' columns by symbol.
#pragma once

#include <vector>

#include "data/Data.h"
#include "engine/context/RunContext.h"
#include "expression/Formula.h"
#include "stats/FitStatistics.h"

namespace sa {

// The table as columns by symbol index for one evaluator binding, the parameters' symbols
// and their input records.
struct TBinding {
  TParamTable Params;
  std::vector<TParameterInput> Inputs;
  std::vector<std::vector<double>> Storage;  // one per bound column
  std::vector<const double*> Columns;        // by symbol index; nullptr: one value for all
};

// The model's free parameters, each with its value and its state under the table's limits
// (fixed, on a bound); no column bound yet.
TBinding BindParameters(const TData& table, const TFormula& model);
// The rows a binding holds: every row of the table, or those of the fit (not excluded).
enum class TRowSet { All, Fit };

// The columns of every data variable and of the weight, from the table's rows of the set.
void BindRows(TBinding& b, const TData& table, const TFormula& model,
              TRowSet set = TRowSet::All);

}  // namespace sa

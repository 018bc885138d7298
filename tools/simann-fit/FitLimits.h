// What --fix and --bounds change before a run: the project's limits of a model parameter,
// checked against its start value as the parameters dialog checks them.
#pragma once

#include "FitOptions.h"
#include "data/Data.h"
#include "expression/Formula.h"

namespace sa::cli {

// model must be compiled from table.Formula and the start values (--set) already applied.
// Each --fix marks a parameter fixed, each --bounds replaces both bounds of one (the
// project's other limits of it stay). Raises TUsageError for a name that is no free
// parameter of the model and for limits the run would refuse (ParamLimitRefusal).
void ApplyLimits(TData& table, const TFormula& model, const TFitOptions& options);

}  // namespace sa::cli

// The figures of a table of several data sets at the values it holds (as a fit left them or
// a project keeps them), formed without a run: what a report of a saved fit of sets shows.
#pragma once

#include "data/Data.h"
#include "engine/sets/SetsSummary.h"
#include "expression/Formula.h"

namespace sa {

// The summary a fit in the table's own mode would end with at the values the table holds:
// per set its name, rows, values, statistics (lossKind as StatisticsAtModel reads it) and
// the row results with their bands; of a global mode the figures over all rows. No run
// takes place, so Run stays default, Success is true and there is no Comparison (it needs
// the separate fits). table has more than one set.
TSetsFitSummary SetsSummaryAtValues(const TData& table, const TFormula& model, int lossKind);

}  // namespace sa

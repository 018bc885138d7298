// The statistics file of a fit of several data sets: the sections of a one-set statistics
// file for each set, then the shared parameters, the global figures and the test of sharing.
#pragma once

#include <string>
#include <vector>

#include "engine/sets/SetsSummary.h"

namespace sa {

// As StatisticsCsv (data/Results.h), in the order the command line prints a fit of sets: per
// set "Data set NAME: parameters" (a global fit's shared ones included, as the set's model
// sees them) and "Data set NAME: goodness of fit" (SetFitFigures); for a global fit
// "Shared parameters" (when some are), "Goodness of fit" over all rows and, when made,
// "Comparison of shared and separate values" (SharingFigures, then a "Verdict" row); last
// "Notes": the given ones, each set's (after its name), the global fit's and the reason a
// comparison was not made.
std::string SetsStatisticsCsv(const TSetsFitSummary& summary, const std::vector<std::string>& notes);

}  // namespace sa

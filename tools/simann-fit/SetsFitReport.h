// The result of "fit" of a project of several data sets as text, JSON or a residuals file:
// each set's parameters and figures, the shared parameters, the global figures and the test
// of sharing.
#pragma once

#include <string>

#include "data/Data.h"
#include "engine/run/RunRequest.h"
#include "engine/sets/SetsSummary.h"

namespace sa::cli {

// A block per set ("set NAME: N rows", its parameter lines "name = value" and its rss and
// R^2, then its statistics table); for a global fit the shared parameters, the global
// figures ("label: value") and the comparison ("F: ...", "p: ...", "AICc shared: ...",
// "AICc separate: ...", "verdict: ..."). Numbers with 17 digits.
std::string SetsFitText(const TSetsFitSummary& summary);
// One JSON object: mode, method, loss_index, seed, success, parameters (the shared ones,
// name: value), statistics (the global figures, or null), sets (each with name, rows,
// parameters: name -> value, stderr, ci95, t, p, identifiable, fixed, on_bound; rss, r2,
// end), comparison (f, dof1, dof2, p, aicc_shared, aicc_separate, verdict; or null, with a
// refusal when the test could not be made).
std::string SetsFitJson(const TSetsFitSummary& summary, const TRunRequest& request);
// The residuals file of one fit (ResidualsCsv) with a first column "set" naming each row's
// data set, its cells from the summary's row results.
std::string SetsResidualsCsv(const TData& table, const TSetsFitSummary& summary);

}  // namespace sa::cli

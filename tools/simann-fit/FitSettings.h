// What --set changes before a run: a start value of a model parameter (the document's
// LastParams, which every run starts from) or one of the named settings, with the checks
// the window's dialogs make.
#pragma once

#include <string>

#include "FitOptions.h"
#include "data/Data.h"
#include "engine/settings/RunSettings.h"
#include "expression/Formula.h"

namespace sa::cli {

// model must be compiled from table.Formula. A name that is a free parameter of the model
// (ignoring case) sets that parameter's entry of LastParams, added under the model's
// spelling when missing; otherwise a setting of the setting rules that holds a single value
// (Alpha, Beta, R, C into annealStart; Sigma, Etta, Epsilon, H, Delta, Gamma into the table),
// ignoring case. Raises TUsageError for any other name and for a value its rule refuses.
void ApplyAssignment(TData& table, TAnnealStart& annealStart, const TFormula& model,
                     const TAssignment& assignment);

}  // namespace sa::cli

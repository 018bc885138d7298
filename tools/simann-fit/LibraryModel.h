// The --model-library option that fit, guess and import share: a library model by id,
// made the project's model with start values computed from its rows.
#pragma once

#include <string>

#include "data/Data.h"
#include "models/ModelLibrary.h"

namespace sa::cli {

// The model of id; raises TUsageError "unknown model 'ID' (simann-fit models lists them)".
const models::TLibraryModel& LibraryModelById(const std::string& id);

// Makes the model the table's model with its computed start values and natural bounds
// (weights read for a weighted loss). False after the refusal was shown.
bool UseLibraryModel(TData& table, const models::TLibraryModel& model, bool useWeights);

}  // namespace sa::cli

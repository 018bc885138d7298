// The --model-library option.

#include "LibraryModel.h"

#include "CommandLine.h"
#include "base/Messages.h"
#include "models/ModelUse.h"

namespace sa::cli {

// The model option's lookup and use: an id becomes a library entry or a usage error, and applying
// one turns a refusal into a shown message and false.
const models::TLibraryModel& LibraryModelById(const std::string& id) {
  if (const models::TLibraryModel* model = models::FindLibraryModel(id)) return *model;
  throw TUsageError("unknown model '" + id + "' (simann-fit models lists them)");
}

bool UseLibraryModel(TData& table, const models::TLibraryModel& model, bool useWeights) {
  // The returned optional carries the refusal, so an empty one means success.
  if (const std::optional<std::string> refusal =
          models::ApplyLibraryModel(table, model, true, useWeights)) {
    ShowError(*refusal);
    return false;
  }
  return true;
}

}  // namespace sa::cli

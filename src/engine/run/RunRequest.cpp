// The refusal of a run request and the method settings read from a table.

#include "engine/run/RunRequest.h"

namespace sa {

void TMethodSettings::ReadTable(const TData& table) {
  Epsilon = table.Epsilon;
  H = table.H;
  Delta = table.Delta;
  Gamma = table.Gamma;
  MaxIterations = table.MaxIterations;
  Starts = table.Starts;
}

std::string TRunRequest::Validate() const {
  if (Loss < 0 || Loss >= LossCount) return "invalid _LossFuncForm";
  if (Schedule < 0 || Schedule >= ScheduleCount) return "invalid _AnnealingRatesForm";
  if (Outliers) return Outliers->Validate();
  return {};
}

}  // namespace sa

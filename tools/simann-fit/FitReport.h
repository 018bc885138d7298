// The result of "fit" as text or JSON: the fitted parameters, the statistics of that point
// and how the run went.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FitRun.h"
#include "UncertaintyReport.h"
#include "data/Data.h"
#include "expression/Formula.h"

namespace sa::cli {

// The loss, standard error and R^2 of the point the run wrote back.
struct TPointStats {
  double Loss = 0.0;
  double StdErr = 0.0;
  double RSquared = 0.0;
};

// Evaluates the table's LastParams once more with the run's loss function, so the figures
// belong to the printed parameters: a run's last evaluation may be of a rejected trial or
// of a search point, not of the point it returns. Nothing when the point cannot be
// evaluated.
std::optional<TPointStats> EvaluateResultPoint(TData& table, TFormula& model, TFormula& loss,
                                               int lossIndex);

struct TFitReport {
  std::vector<std::pair<std::string, double>> Parameters;  // in the model's order
  std::vector<TLimitState> States;                         // one per entry of Parameters
  TPointStats Stats;
  TRunResult Run;
  TRunRequest Request;
  std::optional<std::int32_t> Seed;
  // The residual diagnostics, and the profile and Monte Carlo intervals when asked for.
  TUncertaintyReport Uncertainty;
};

// "criterion", "r2", "step-limit" or "stopped". A successful run that names no reason
// ended by its method's own rule.
const char* EndName(TEndReason reason);

// Parameter lines "name = value" (with " (fixed)", " (at lower bound)" or " (at upper
// bound)" after a limited one), then "label: value" lines; numbers with 17 digits. Then,
// after an empty line, the statistics: a table of each parameter's value, standard error and
// 95 % interval, the goodness-of-fit figures as "label: value" lines and "note: " lines.
std::string FitText(const TFitReport& report);
// One JSON object: parameters, loss, stderr, r2, steps, alpha, line_step, end, method,
// loss_index, schedule, seed, seconds, step_factor, fixed (the names of the fixed
// parameters), at_bound (name: "lower" or "upper" for each parameter on a bound),
// statistics (see FitHelp), trust_region, evaluations, iterations (Levenberg-Marquardt
// only, else null).
std::string FitJson(const TFitReport& report);

}  // namespace sa::cli

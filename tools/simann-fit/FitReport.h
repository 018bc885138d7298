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
#include "engine/run/EvaluatePoint.h"
#include "expression/Formula.h"

namespace sa::cli {

struct TFitReport {
  std::vector<std::pair<std::string, double>> Parameters;  // in the model's order
  std::vector<TLimitState> States;                         // one per entry of Parameters
  // The figures of the point the run wrote back, evaluated once more (EvaluatePoint), so
  // they belong to the printed parameters: a run's last evaluation may be of a rejected
  // trial or of a search point, not of the point it returns.
  TPointEvaluation Stats;
  TRunSummary Run;
  TRunRequest Request;  // its Limits.Seed is the --seed given, if any
  // The residual diagnostics, and the profile and Monte Carlo intervals when asked for.
  TUncertaintyReport Uncertainty;
};

// Parameter lines "name = value" (with " (fixed)", " (at lower bound)" or " (at upper
// bound)" after a limited one), then "label: value" lines; numbers with 17 digits. Then,
// after an empty line, the statistics: a table of each parameter's value, standard error and
// 95 % interval, the goodness-of-fit figures as "label: value" lines and "note: " lines.
std::string FitText(const TFitReport& report);
// One JSON object: parameters, loss, stderr, r2, steps, alpha, line_step, end (the name of
// the end reason's row), method, loss_index, schedule, seed, seconds, step_factor, fixed
// (the names of the fixed parameters), at_bound (name: "lower" or "upper" for each
// parameter on a bound), statistics (see FitHelp), minima, end_message (why the run ended,
// in words), trust_region, evaluations, iterations (Levenberg-Marquardt only, else null);
// outliers (rows from 1, observed, residuals, robust_sd, tested, q) of a run that detected them.
std::string FitJson(const TFitReport& report);

class TJsonWriter;
// The statistics part of FitText (from its empty line on) and of FitJson ("statistics").
std::string StatisticsText(const TFitStatistics& s, const TUncertaintyReport& uncertainty);
// Its table of each parameter's value, standard error and 95 % interval.
std::string ParameterTableText(const TFitStatistics& s);
void StatisticsJson(TJsonWriter& json, const TFitStatistics& s,
                    const TUncertaintyReport& uncertainty);
// A parameter's members of "statistics": value, stderr, relative_stderr_percent, ci95, t, p,
// identifiable, fixed, on_bound.
void ParameterFiguresJson(TJsonWriter& json, const TParameterStatistics& p);

}  // namespace sa::cli

// How a run ended, as one value: why it stopped (with the words that say so), its counts, its
// time, the loss and statistics it ended on, the minima of a global search, and one line
// that tells it all.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/methods/GlobalSearch.h"
#include "outliers/OutlierTest.h"
#include "stats/FitStatistics.h"

namespace sa {

enum class TEndReason {
  None,       // still running, or ended before its first step (refused or failed)
  Criterion,  // the method's own stop: temperature, Epsilon, a converged least-squares solve
  RSquared,   // R^2 of 1 or not a number
  StepLimit,  // the MaxSteps of the request's limits
  TimeLimit,  // the MaxSeconds of the request's limits
  Stopped,    // its owner stopped it (TFitRun::Terminate)
  // The least-squares solver used up MaxIterations before it converged.
  IterationLimit,
  // The least-squares solver gave up without converging (too many trial points that could
  // not be evaluated, a linear solve that failed); the end message is the solver's own.
  NoConvergence,
  Count
};

struct TEndReasonRow {
  TEndReason Reason;
  const char* Name;     // as the JSON "end" of simann-fit gives it
  const char* Message;  // what the end message says when nothing more particular is known
  bool Converged;       // the method reached its own end, not a limit, a stop or a failure
};

extern const std::array<TEndReasonRow, static_cast<std::size_t>(TEndReason::Count)> EndReasonRows;
const TEndReasonRow& EndReasonRow(TEndReason reason);

struct TRunSummary {
  int Method = 0;     // the request's method index
  int LossIndex = 0;  // the request's loss index
  // False when the request was refused (TRunRequest::Validate); nothing below is set then.
  bool Started = false;
  // The run's result: its best point is in the table's LastParams (and the model).
  bool Success = false;
  TEndReason EndReason = TEndReason::None;
  // Why it ended in words: the reason's message, or the particular one (the solver's own,
  // the cause given to Terminate).
  std::string EndMessage;
  int Steps = 0;  // the method's step counter at the end
  // The iterations of a method that moves one point (Levenberg-Marquardt, whose steps are
  // its solver's iterations, and methods 2 to 4): its steps; 0 for the annealing methods and
  // the global search, which count trial points and chains.
  int Iterations = 0;
  // Passes of the model over all rows (with its derivatives, for the methods that take them).
  std::int64_t Evaluations = 0;
  double Seconds = 0.0;  // wall time from the start of the run to its end report
  // The table's LossValue at the end, and the standard error and R^2 of the run's last
  // successful evaluation (which may be of a trial point, not of the result).
  double LossValue = 0.0;
  double StdErr = 0.0;
  double RSquared = 0.0;
  int ParamCount = 0;  // the parameters the method moved (free and not fixed)
  // The scale c of a robust loss's run, the table's Scale or the one formed at its start;
  // 0 for the other losses.
  double RobustScale = 0.0;
  // Of a successful run, at the parameters it wrote back (none when they could not be
  // formed).
  std::optional<TFitStatistics> Statistics;
  std::vector<TMinimum> Minima;  // of a global search, best first; empty for the others
  // Of a run that detected outliers, once its test was made (whatever the method did next);
  // the rows it lists are marked as outliers in the table.
  std::optional<TOutlierSummary> Outliers;
  // The progress figures at the end. Temperature starts at 100 and only the annealing
  // methods lower it; LineStep is that of methods 2 and 4, TrustRegionRadius that of
  // Levenberg-Marquardt, ChainsDone the ended chains of a global search.
  double Temperature = 100.0;
  double LineStep = 0.0;
  double TrustRegionRadius = 0.0;
  int ChainsDone = 0;

  // One line: the method, how it ended and why, the counts, the loss and the time, e.g.
  // "method 5: criterion (Function tolerance reached), 12 steps, 15 evaluations, loss
  // 0.00711793, 0.002 s".
  std::string BriefReport() const;
};

// The end-of-run box of a successful run (RunReports.cpp says its wording).
std::string EndOfRunText(const TRunSummary& summary);

}  // namespace sa

// The end reasons' rows and the one-line report of a run.

#include "engine/run/RunSummary.h"

#include "base/NumberText.h"

namespace sa {

namespace {

// Holds the wording of the end reasons and builds a run's one-line report from it. The table's
// size and order are checked at compile time, so EndReasonRow can index by the enum's value
// without a search. BriefReport takes the reason's name through that lookup.
constexpr auto kEndReasonRows = std::to_array<TEndReasonRow>({
    {TEndReason::None, "criterion", "the run ended before its first step", false},
    {TEndReason::Criterion, "criterion", "the method's own stop criterion", true},
    {TEndReason::RSquared, "r2", "R^2 reached 1", true},
    {TEndReason::StepLimit, "step-limit", "the step limit was reached", false},
    {TEndReason::TimeLimit, "stopped", "the time limit was reached", false},
    {TEndReason::Stopped, "stopped", "stopped", false},
    {TEndReason::IterationLimit, "max-iterations",
     "the iteration limit MaxIterations was reached before convergence", false},
    {TEndReason::NoConvergence, "no-convergence", "the solver ended without converging", false},
});
static_assert(kEndReasonRows.size() == static_cast<std::size_t>(TEndReason::Count));

// Two swapped rows would pass the size check above yet give a reason the other's words; this
// comparison stops the build instead.
constexpr bool RowsInReasonOrder() {
  for (std::size_t i = 0; i < kEndReasonRows.size(); ++i) {
    if (kEndReasonRows[i].Reason != static_cast<TEndReason>(i)) return false;
  }
  return true;
}
static_assert(RowsInReasonOrder());

}  // namespace

constinit const std::array<TEndReasonRow, static_cast<std::size_t>(TEndReason::Count)>
    EndReasonRows = kEndReasonRows;

// The reason must be below Count, since the index is not checked.
const TEndReasonRow& EndReasonRow(TEndReason reason) {
  return EndReasonRows[static_cast<std::size_t>(reason)];
}

// A failed run gives neither its end message nor its loss: 1 step and 2 evaluations in 0.002 s
// with method 5 read "method 5: failed, 1 step, 2 evaluations, 0.002 s".
std::string TRunSummary::BriefReport() const {
  if (!Started) return "method " + std::to_string(Method) + ": refused";
  std::string line = "method " + std::to_string(Method) + ": ";
  line += Success ? EndReasonRow(EndReason).Name : "failed";
  if (Success && !EndMessage.empty()) line += " (" + EndMessage + ")";
  line += ", " + std::to_string(Steps) + (Steps == 1 ? " step, " : " steps, ") +
          std::to_string(Evaluations) + (Evaluations == 1 ? " evaluation" : " evaluations");
  if (Success) line += ", loss " + FormatDouble("%.6g", LossValue);
  line += ", " + FormatDouble("%.3g", Seconds) + " s";
  return line;
}

}  // namespace sa

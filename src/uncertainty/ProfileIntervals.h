// Profile-likelihood intervals: for each optimised parameter, the values at which the sum of
// squares, that parameter held and the others refitted, reaches the level that a 95 %
// F (or, for the likelihood, chi^2) test puts on it.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "data/Data.h"
#include "expression/Formula.h"

namespace sa {

// How an end of an interval was settled.
enum class TIntervalEnd {
  Found,      // the sum of squares crosses the level there
  AtBound,    // the parameter's bound holds the interval before the level is reached
  Unbounded,  // no bound, and the level is not reached however far the parameter goes
  Failed,     // a refit on the way failed: no end can be given
};
// "found", "bound", "unbounded", "failed": the JSON and report words.
const char* IntervalEndName(TIntervalEnd end);

struct TProfileOptions {
  int Threads = 0;  // worker threads, one parameter at a time each; 0: one per core
  // Set by another thread to end the work early; the result is then marked Cancelled.
  const std::atomic<bool>* Cancel = nullptr;
  // Called after each end settled, with the ends settled and all ends (2 per parameter),
  // from the worker threads one call at a time.
  std::function<void(int done, int total)> Progress;
  // The refusal, or empty.
  std::string Validate() const;
};

struct TProfileInterval {
  std::string Name;
  bool Profiled = false;  // false for a fixed parameter
  double Value = 0.0;     // at the least-squares minimum the profile starts from
  double Low = 0.0;       // -inf for an unbounded end, NaN for a failed one
  double High = 0.0;
  TIntervalEnd LowEnd = TIntervalEnd::Failed;
  TIntervalEnd HighEnd = TIntervalEnd::Failed;
  int Refits = 0;
};

struct TProfileResult {
  std::string Refusal;  // empty when the intervals were formed
  bool Cancelled = false;
  // The least sum of squares sum w (y - f)^2 (w as the loss weighs rows), found by refitting
  // from the fit, and the level the profiles are cut at: Minimum (1 + F(0.95; 1, dof) / dof)
  // for the squared losses, Minimum + sigma^2 chi^2(0.95; 1) for the likelihood.
  double Minimum = 0.0;
  double Level = 0.0;
  int Dof = 0;
  // Every free parameter of the model in the model's order, fixed ones included.
  std::vector<TProfileInterval> Parameters;
};

// The profile intervals of the fit the model holds now over table, for a run of lossKind
// (0, 2 or 4; the others are refused). Never throws for data.
TProfileResult ProfileIntervals(const TData& table, const TFormula& model, int lossKind,
                                const TProfileOptions& options);

}  // namespace sa

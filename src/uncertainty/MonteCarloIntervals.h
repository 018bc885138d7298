// Monte Carlo intervals: simulated data sets drawn from the fitted curve, each refitted from
// the fit; the 2.5 and 97.5 percentiles of each parameter over the refits.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/Data.h"
#include "expression/Formula.h"

namespace sa {

enum class TSimulatedErrors {
  Gaussian,   // normal errors of variance s^2 / w_i (s of the fit, w_i the row's weight)
  Residuals,  // the fit's weighted residuals sqrt(w_j) r_j drawn with replacement, / sqrt(w_i)
};

struct TMonteCarloOptions {
  int Replicates = 1000;   // K >= 2
  std::uint64_t Seed = 1;  // replicate k draws from a generator seeded with (Seed, k)
  TSimulatedErrors Errors = TSimulatedErrors::Gaussian;
  int Threads = 0;  // 0: one per core; the result is the same for every number
  const std::atomic<bool>* Cancel = nullptr;
  // Called from the worker threads one call at a time, now and then, with the refits done.
  std::function<void(int done, int total)> Progress;
  std::string Validate() const;
};

struct TMonteCarloInterval {
  std::string Name;
  bool Simulated = false;  // false for a fixed parameter and without successful refits
  double Value = 0.0;      // at the least-squares minimum the sets are drawn around
  double Low = 0.0;        // percentiles 2.5 and 97.5, linear between order statistics
  double High = 0.0;
};

struct TMonteCarloResult {
  std::string Refusal;
  bool Cancelled = false;
  int Replicates = 0;
  int Failures = 0;  // refits that did not converge (left out of the percentiles)
  double FailedShare() const { return Replicates > 0 ? double(Failures) / Replicates : 0.0; }
  // Every free parameter of the model in the model's order, fixed ones included.
  std::vector<TMonteCarloInterval> Parameters;
};

// The Monte Carlo intervals of the fit the model holds now over table, for a run of lossKind
// (0, 2 or 4). Bit for bit the same for every number of threads. Never throws for data.
TMonteCarloResult MonteCarloIntervals(const TData& table, const TFormula& model, int lossKind,
                                      const TMonteCarloOptions& options);

// The q-quantile (0 <= q <= 1) of sorted values by linear interpolation between the order
// statistics at (size - 1) q; NaN for no values.
double SortedQuantile(const std::vector<double>& sorted, double q);

}  // namespace sa

// Many curves fitted independently on a pool of workers, each with its own fitter: the
// results are those of fitting the curves one by one, whatever the number of threads.
#pragma once

#include <atomic>
#include <functional>
#include <span>

#include "batch/CurveFitter.h"

namespace sa::batch {

// One curve as the fitter reads it; the pointers stay valid while the curve is fitted.
struct TCurveView {
  std::span<const double* const> X;  // one column per variable of the model
  const double* Y = nullptr;
  const double* W = nullptr;  // null: every weight 1
  int Rows = 0;
  std::span<const double> Start;  // one value per parameter
};

// Fits curves 0..count-1 into results[0..count-1] on threads workers (0: one per core,
// never more than count). curve(i) is called on the worker that fits curve i and must be
// safe to call from several threads at once. When cancel becomes true no further curve
// starts; the curves not fitted keep the results they had. Raises TError (before any fit)
// for options the model cannot run.
void FitCurves(const TCurveModel& model, const TCurveOptions& options, int count, int threads,
               const std::function<TCurveView(int)>& curve, std::span<TCurveResult> results,
               const std::atomic<bool>* cancel = nullptr);
// The same with each result handed to done(i, result) on the worker that fitted curve i,
// as soon as it is fitted (for a caller that keeps only some of it); done must be safe to
// call from several threads at once, for different i.
void FitCurves(const TCurveModel& model, const TCurveOptions& options, int count, int threads,
               const std::function<TCurveView(int)>& curve,
               const std::function<void(int, TCurveResult&)>& done,
               const std::atomic<bool>* cancel = nullptr);

// The number of workers FitCurves uses for threads and count.
int WorkerCount(int threads, int count);

}  // namespace sa::batch

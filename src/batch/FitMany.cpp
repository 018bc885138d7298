// Workers take curves in small runs of consecutive indexes from one counter, so a slow curve
// holds up only its own worker and the counter is touched once per run, not per curve.

#include "batch/FitMany.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace sa::batch {

namespace {

constexpr int kRun = 16;  // curves a worker takes at once

}  // namespace

int WorkerCount(int threads, int count) {
  int n = threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(1, std::min(n, count));
}

void FitCurves(const TCurveModel& model, const TCurveOptions& options, int count, int threads,
               const std::function<TCurveView(int)>& curve, std::span<TCurveResult> results,
               const std::atomic<bool>* cancel) {
  FitCurves(
      model, options, count, threads, curve,
      [&](int i, TCurveResult& r) { results[static_cast<std::size_t>(i)] = std::move(r); }, cancel);
}

void FitCurves(const TCurveModel& model, const TCurveOptions& options, int count, int threads,
               const std::function<TCurveView(int)>& curve,
               const std::function<void(int, TCurveResult&)>& done,
               const std::atomic<bool>* cancel) {
  if (count <= 0) return;
  // One fitter built here first: a refusal of the options raises before any thread starts.
  std::vector<std::unique_ptr<TCurveFitter>> fitters;
  const int workers = WorkerCount(threads, count);
  for (int k = 0; k < workers; ++k) fitters.push_back(std::make_unique<TCurveFitter>(model, options));
  std::atomic<int> next{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto work = [&](TCurveFitter& fitter) {
    try {
      for (;;) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return;
        const int first = next.fetch_add(kRun, std::memory_order_relaxed);
        if (first >= count) return;
        const int last = std::min(count, first + kRun);
        for (int i = first; i < last; ++i) {
          const TCurveView c = curve(i);
          TCurveResult r = fitter.Fit(c.X, c.Y, c.W, c.Rows, c.Start);
          done(i, r);
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  for (int k = 1; k < workers; ++k) pool.emplace_back(work, std::ref(*fitters[static_cast<std::size_t>(k)]));
  work(*fitters[0]);
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace sa::batch

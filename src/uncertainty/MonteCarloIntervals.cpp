// Replicates run on any thread in any order: each draws from its own generator, seeded from
// the seed and its number, and writes only its own row of results, so the outcome is the
// same for every number of threads.

#include "uncertainty/MonteCarloIntervals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

#include "stats/FitStatistics.h"
#include "uncertainty/RefitProblem.h"

namespace sa {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Progress reports: after every this many replicates of a worker.
constexpr int kProgressEvery = 16;

// A seed_seq keeps 32 bits of each number, so the seed goes in as two halves: 2^32 + 5 gives 5 and
// 1. Without the upper half it would draw the same sets as the seed 5.
std::mt19937_64 ReplicateGenerator(std::uint64_t seed, int replicate) {
  std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                         static_cast<std::uint32_t>(replicate)};
  return std::mt19937_64(sequence);
}

}  // namespace

std::string TMonteCarloOptions::Validate() const {
  if (Replicates < 2) return "The number of simulated data sets must be at least 2.";
  if (Threads < 0) return "The number of threads must be 0 (one per core) or more.";
  return {};
}

// Interpolates linearly between neighbours of an ascending list; q must lie in 0..1. For {10, 20,
// 30, 40, 50} and q = 0.025, h = 4 * 0.025 = 0.1, which gives 10 + 0.1 * 10 = 11. The bound on hi
// matters at q = 1 and for a single value, where lo is already the last index.
double SortedQuantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return NaN;
  const double h = (static_cast<double>(sorted.size()) - 1.0) * q;
  const auto lo = static_cast<std::size_t>(std::floor(h));
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

TMonteCarloResult MonteCarloIntervals(const TData& table, const TFormula& model, int lossKind,
                                      const TMonteCarloOptions& options) {
  TMonteCarloResult result;
  result.Refusal = options.Validate();
  if (!result.Refusal.empty()) return result;
  // The sets are drawn around the least-squares minimum.
  const TRefitStart start = StartRefits(table, model, lossKind);
  // Filled before the refusal is tested, so a refused result still carries its parameter rows.
  result.Parameters = IntervalRows<TMonteCarloInterval>(start);
  result.Refusal = start.Refusal;
  if (!result.Refusal.empty()) return result;
  const TRefitSetup& setup = start.Setup;
  const std::vector<double>& optimum = start.Minimum.Optimum;
  const std::vector<double>& curve = start.Minimum.Fitted;
  const TFitStatistics& stats = start.Minimum.Statistics;
  // Rows of weight 0 carry no error: they keep their observation.
  const std::size_t rows = setup.Observed.size();
  // Multiplying by the root weight brings the residuals to a common scale, so one row's can be
  // drawn for another. A residual of 0.5 at root weight 2 is kept as 1.0, and on a row of root
  // weight 4 it becomes an error of 0.25.
  std::vector<double> scaledResiduals;
  for (std::size_t i = 0; i < rows; ++i)
    if (setup.RootWeights[i] > 0.0)
      scaledResiduals.push_back(setup.RootWeights[i] * (setup.Observed[i] - curve[i]));

  const int n = setup.n();
  const int replicates = options.Replicates;
  // Row r: the parameters of replicate r; NaN in its first entry when the refit failed.
  std::vector<double> estimates(static_cast<std::size_t>(replicates) * n, NaN);
  // Hands out the replicate numbers: fetch_add gives each number to one worker only, so no two
  // write the same row of estimates.
  std::atomic<int> next{0};
  std::mutex progressMutex;
  int done = 0;
  // Run by every worker at once. The refitter and the simulated rows are each worker's own; setup,
  // optimum and curve are only read.
  auto work = [&] {
    TRefitter refitter(setup);
    std::vector<double> simulated(rows);
    int sinceReport = 0;
    for (int r; (r = next.fetch_add(1)) < replicates;) {
      if (options.Cancel != nullptr && options.Cancel->load(std::memory_order_relaxed)) break;
      std::mt19937_64 generator = ReplicateGenerator(options.Seed, r);
      // Made anew for each replicate, since a normal distribution may hold back a second drawn
      // value, which would otherwise leak into the worker's next replicate.
      std::normal_distribution<double> normal;
      std::uniform_int_distribution<std::size_t> pick(0, scaledResiduals.size() - 1);
      for (std::size_t i = 0; i < rows; ++i) {
        const double root = setup.RootWeights[i];
        if (!(root > 0.0)) {
          simulated[i] = setup.Observed[i];
          continue;
        }
        // Either error is on the weighted scale and is divided by the row's root weight below: at
        // weight 4 the Gaussian errors have a standard deviation of S / 2.
        const double error = options.Errors == TSimulatedErrors::Gaussian
                                 ? stats.S * normal(generator)
                                 : scaledResiduals[pick(generator)];
        simulated[i] = curve[i] + error / root;
      }
      // Each refit starts from the optimum, not from the previous replicate's result, which would
      // depend on how the threads shared the work.
      std::vector<double> x = optimum;
      double ssq = 0.0;
      if (refitter.Fit(x, -1, simulated, ssq))
        std::copy(x.begin(), x.end(), estimates.begin() + static_cast<std::ptrdiff_t>(r) * n);
      if (++sinceReport == kProgressEvery || r == replicates - 1) {
        std::lock_guard<std::mutex> lock(progressMutex);
        done += sinceReport;
        sinceReport = 0;
        // Called under the lock, so calls never overlap, but they may come from any worker thread.
        if (options.Progress) options.Progress(done, replicates);
      }
    }
    std::lock_guard<std::mutex> lock(progressMutex);
    done += sinceReport;
  };
  const int workers = WorkerCount(options.Threads, replicates);
  {
    // The calling thread is a worker too, hence t from 1. The jthreads join at the closing brace,
    // so estimates is complete before it is read.
    std::vector<std::jthread> threads;
    for (int t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
  }
  result.Cancelled = options.Cancel != nullptr && options.Cancel->load();
  // A cancelled run leaves rows of estimates unfilled, which would count as failures below.
  if (result.Cancelled) return result;

  result.Replicates = replicates;
  for (int r = 0; r < replicates; ++r)
    if (std::isnan(estimates[static_cast<std::size_t>(r) * n])) ++result.Failures;
  for (int k = 0; k < n; ++k) {
    std::vector<double> values;
    for (int r = 0; r < replicates; ++r) {
      const double v = estimates[static_cast<std::size_t>(r) * n + k];
      if (!std::isnan(estimates[static_cast<std::size_t>(r) * n])) values.push_back(v);
    }
    std::sort(values.begin(), values.end());
    // Position maps the k-th refitted parameter to its row in the result.
    TMonteCarloInterval& out = result.Parameters[static_cast<std::size_t>(setup.Position[k])];
    if (values.empty()) continue;
    out.Simulated = true;
    // The tails are cut equally: at a level of 0.95 the quantiles are 0.025 and 0.975, and with
    // 1000 values the lower one has h = 24.975, just short of the 26th smallest.
    out.Low = SortedQuantile(values, (1.0 - ConfidenceLevel) / 2);
    out.High = SortedQuantile(values, 1.0 - (1.0 - ConfidenceLevel) / 2);
  }
  return result;
}

}  // namespace sa

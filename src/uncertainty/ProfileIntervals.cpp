// Each end of a profile interval: steps of doubling length out from the minimum until the
// refitted sum of squares passes the level (or a bound holds it), then a bracketing root
// search (TOMS 748) between the last point inside and the first outside. The search runs on
// sqrt(sum - minimum) - sqrt(level - minimum), which is close to linear in the parameter
// (exactly so for a linear model), so it closes in a few refits.

#include "uncertainty/ProfileIntervals.h"

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/tools/roots.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>

#include "engine/settings/RunSettings.h"
#include "stats/FitStatistics.h"
#include "uncertainty/RefitProblem.h"

namespace sa {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Steps out from the minimum: the first to where a linear model's end would lie, each next
// twice as far; after this many the level counts as never reached (2^40 times as far).
constexpr int kMaxDoublings = 40;
// The root search ends when the bracket is within 2^(1-26), about 3e-8, of its ends'
// magnitude (the refits' sums of squares carry about 10 digits), or after this many refits.
constexpr int kRootBits = 26;
constexpr std::uintmax_t kMaxRootRefits = 100;

// Thrown inside the root search's function to leave it: a refit failed or work was cancelled.
struct TStopSearch {};

struct TEnd {
  double Value = NaN;
  TIntervalEnd Kind = TIntervalEnd::Failed;
};

class TEndSearch {
 public:
  TEndSearch(TRefitter& refitter, const TRefitSetup& setup, const std::vector<double>& optimum,
             int k, double minimum, double level, const std::atomic<bool>* cancel, int& refits)
      : refitter_(refitter),
        setup_(setup),
        warm_(optimum),
        k_(k),
        minimum_(minimum),
        rootRise_(std::sqrt(level - minimum)),
        cancel_(cancel),
        refits_(refits) {}

  // The end on the side direction (-1 or +1), first step step > 0.
  TEnd Search(double direction, double step) {
    const double start = warm_[static_cast<std::size_t>(k_)];
    const double bound = direction < 0 ? setup_.Lower[k_] : setup_.Upper[k_];
    double inside = start;
    double gInside = -rootRise_;
    try {
      for (int i = 0; i < kMaxDoublings; ++i) {
        double v = start + direction * step * std::ldexp(1.0, i);
        const bool atBound = direction < 0 ? !(v > bound) : !(v < bound);
        if (atBound) v = bound;
        const double g = Excess(v);
        if (g == 0.0) return {v, TIntervalEnd::Found};
        if (g > 0.0) return Root(inside, gInside, v, g);
        if (atBound) return {bound, TIntervalEnd::AtBound};
        inside = v;
        gInside = g;
      }
      return {direction * Inf, TIntervalEnd::Unbounded};
    } catch (const TStopSearch&) {
      return {NaN, TIntervalEnd::Failed};
    }
  }

 private:
  // sqrt(refitted sum of squares at parameter k = v - minimum) - sqrt(level - minimum): of
  // the sign of the sum less the level; the refit starts from the last solution, the
  // nearest one known as the search closes in.
  double Excess(double v) {
    if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) throw TStopSearch{};
    std::vector<double> x = warm_;
    x[static_cast<std::size_t>(k_)] = v;
    double ssq = 0.0;
    ++refits_;
    if (!refitter_.Fit(x, k_, {}, ssq)) throw TStopSearch{};
    warm_ = x;
    return std::sqrt(std::max(ssq - minimum_, 0.0)) - rootRise_;
  }

  TEnd Root(double inside, double gInside, double outside, double gOutside) {
    const bool ascending = inside < outside;
    double a = ascending ? inside : outside, fa = ascending ? gInside : gOutside;
    double b = ascending ? outside : inside, fb = ascending ? gOutside : gInside;
    std::uintmax_t iterations = kMaxRootRefits;
    const auto [low, high] = boost::math::tools::toms748_solve(
        [this](double v) { return Excess(v); }, a, b, fa, fb,
        boost::math::tools::eps_tolerance<double>(kRootBits), iterations);
    return {low + (high - low) / 2, TIntervalEnd::Found};
  }

  TRefitter& refitter_;
  const TRefitSetup& setup_;
  std::vector<double> warm_;
  const int k_;
  const double minimum_;
  const double rootRise_;
  const std::atomic<bool>* cancel_;
  int& refits_;
};

}  // namespace

const char* IntervalEndName(TIntervalEnd end) {
  switch (end) {
    case TIntervalEnd::Found:
      return "found";
    case TIntervalEnd::AtBound:
      return "bound";
    case TIntervalEnd::Unbounded:
      return "unbounded";
    case TIntervalEnd::Failed:
      break;
  }
  return "failed";
}

std::string TProfileOptions::Validate() const {
  if (Threads < 0) return "The number of threads must be 0 (one per core) or more.";
  return {};
}

TProfileResult ProfileIntervals(const TData& table, const TFormula& model, int lossKind,
                                const TProfileOptions& options) {
  TProfileResult result;
  result.Refusal = options.Validate();
  if (!result.Refusal.empty()) return result;
  const TRefitSetup setup = PrepareRefit(table, model, lossKind);
  result.Refusal = setup.Refusal;
  if (!result.Refusal.empty()) return result;
  for (const TParameterInput& input : setup.Binding.Inputs) {
    TProfileInterval& out = result.Parameters.emplace_back();
    out.Name = input.Name;
    out.Value = input.Value;
    out.Low = out.High = NaN;
  }

  // The profile is cut relative to the least-squares minimum.
  TRefitter main(setup);
  const TRefitMinimum refit = RefitMinimum(setup, main);
  result.Refusal = refit.Refusal;
  if (!result.Refusal.empty()) return result;
  const std::vector<double>& optimum = refit.Optimum;
  const TFitStatistics& stats = refit.Statistics;
  result.Minimum = refit.Minimum;
  result.Dof = stats.Dof;
  if (lossKind == LossLikelihood) {
    const boost::math::chi_squared chi2(1.0);
    result.Level =
        result.Minimum + setup.Sigma * setup.Sigma * boost::math::quantile(chi2, ConfidenceLevel);
  } else {
    const boost::math::fisher_f f(1.0, stats.Dof);
    result.Level = result.Minimum * (1.0 + boost::math::quantile(f, ConfidenceLevel) / stats.Dof);
  }
  for (int k = 0; k < setup.n(); ++k) {
    TProfileInterval& out = result.Parameters[static_cast<std::size_t>(setup.Position[k])];
    out.Value = optimum[static_cast<std::size_t>(k)];
  }

  const int total = 2 * setup.n();
  int done = 0;
  std::mutex progressMutex;
  std::atomic<int> next{0};
  auto work = [&] {
    TRefitter refitter(setup);
    for (int k; (k = next.fetch_add(1)) < setup.n();) {
      TProfileInterval& out = result.Parameters[static_cast<std::size_t>(setup.Position[k])];
      const TParameterStatistics& p = stats.Parameters[static_cast<std::size_t>(setup.Position[k])];
      // The first step: to the end of a linear model, where the sum rises by (distance /
      // standard error)^2 s^2; a tenth of the value where there is no standard error.
      const double linearEnd = p.StdErr * std::sqrt(result.Level - result.Minimum) / stats.S;
      const double step = std::isfinite(linearEnd) && linearEnd > 0.0 ? linearEnd
                          : out.Value != 0.0 ? 0.1 * std::fabs(out.Value)
                                             : 0.1;
      for (const double direction : {-1.0, 1.0}) {
        TEndSearch search(refitter, setup, optimum, k, result.Minimum, result.Level,
                          options.Cancel, out.Refits);
        const TEnd end = search.Search(direction, step);
        (direction < 0 ? out.Low : out.High) = end.Value;
        (direction < 0 ? out.LowEnd : out.HighEnd) = end.Kind;
        std::lock_guard<std::mutex> lock(progressMutex);
        ++done;
        if (options.Progress) options.Progress(done, total);
      }
      out.Profiled = true;
    }
  };
  const int workers = WorkerCount(options.Threads, setup.n());
  {
    std::vector<std::jthread> threads;
    for (int t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
  }
  result.Cancelled = options.Cancel != nullptr && options.Cancel->load();
  return result;
}

}  // namespace sa

// Each end of a profile interval is the distance t from the minimum at which
// h(t) = sqrt(refitted sum of squares - minimum) reaches sqrt(level - minimum). h rises from
// 0 about linearly, with the slope the Wald interval gives it (exactly so for a linear
// model, whose first trial, the Wald end, is the answer): the second trial is the root of
// the parabola through the minimum with that slope and the first trial, the next ones of
// the inverse quadratic through the last three points, so an end takes a few refits. A
// bracket, once found, keeps the trials inside it (bisection where one would leave it);
// before one is found a trial goes at most four times as far as the farthest so far, and
// the level counts as never reached beyond 2^40 times the first distance. Each refit starts
// on the line through the last two solutions (at first along the direction in which the
// others follow the held parameter at the minimum, from the covariance), next to its answer.

#include "uncertainty/ProfileIntervals.h"

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <algorithm>
#include <cmath>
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

// Before a bracket the distance grows at most this much per refit; beyond this many times
// the first distance the level counts as never reached.
constexpr double kGrowth = 4.0;
constexpr double kNeverReached = 0x1p40;
// An end is settled when the secant's last step, or the bracket, is within 2^-26 (about
// 1.5e-8) of the larger of the end's magnitude and the first distance (the refits' sums of
// squares carry about 10 digits); a search that has not settled after this many refits
// fails.
constexpr double kRootTolerance = 0x1p-26;
constexpr int kMaxRefits = 100;

// Thrown inside the search to leave it: a refit failed or work was cancelled.
struct TStopSearch {};

struct TEnd {
  double Value = NaN;
  TIntervalEnd Kind = TIntervalEnd::Failed;
};

class TEndSearch {
 public:
  // follow: d x_j / d x_k at the minimum, the direction the other parameters take as
  // parameter k moves (0 where it is not known).
  TEndSearch(TRefitter& refitter, const TRefitSetup& setup, const std::vector<double>& optimum,
             const std::vector<double>& follow, int k, double minimum, double level,
             const std::atomic<bool>* cancel, int& refits)
      : refitter_(refitter),
        setup_(setup),
        optimum_(optimum),
        follow_(follow),
        k_(k),
        minimum_(minimum),
        rootRise_(std::sqrt(level - minimum)),
        cancel_(cancel),
        refits_(refits) {}

  // The end on the side direction (-1 or +1), the first trial at distance first > 0; slope:
  // h'(0) when known (the Wald interval's), else NaN.
  TEnd Search(double direction, double first, double slope) {
    direction_ = direction;
    const double start = optimum_[static_cast<std::size_t>(k_)];
    const double bound = direction < 0 ? setup_.Lower[k_] : setup_.Upper[k_];
    const double reach = std::fabs(bound - start);  // the distance to the bound; inf for none
    const auto at = [&](double t) { return start + direction * t; };
    last_ = {0.0, 0.0, optimum_};
    known_ = 1;
    double inside = 0.0, outside = Inf;  // the bracket: the farthest point below, nearest above
    double t = first;
    try {
      for (int refit = 0; refit < kMaxRefits; ++refit) {
        const bool atBound = !(t < reach);
        if (atBound) t = reach;
        const double h = Rise(t);
        if (h == rootRise_) return {at(t), TIntervalEnd::Found};
        if (h < rootRise_) {
          if (atBound) return {bound, TIntervalEnd::AtBound};
          inside = std::max(inside, t);
        } else {
          outside = std::min(outside, t);
        }
        const double tolerance = kRootTolerance * std::max(std::fabs(at(t)), first);
        double next = NextTrial(slope);
        const bool bracketed = outside < Inf;
        if (std::fabs(next - t) <= tolerance && (!bracketed || (next >= inside && next <= outside)))
          return {at(next), TIntervalEnd::Found};
        if (outside - inside <= tolerance) return {at(inside + (outside - inside) / 2), TIntervalEnd::Found};
        if (bracketed) {
          if (!(next > inside && next < outside)) next = inside + (outside - inside) / 2;
        } else {
          if (inside >= kNeverReached * first) return {direction * Inf, TIntervalEnd::Unbounded};
          if (!(next > inside && next <= kGrowth * inside)) next = kGrowth * inside;
        }
        t = next;
      }
    } catch (const TStopSearch&) {
    }
    return {NaN, TIntervalEnd::Failed};
  }

 private:
  struct TPoint {
    double T = 0.0;  // distance from the minimum
    double H = 0.0;  // sqrt(sum of squares - minimum) there
    std::vector<double> X;  // the refitted parameters
  };

  // Where h reaches the level by the points so far: after one refit the parabola through
  // (0, 0) with h'(0) = slope and the last point (a secant without the slope), after more
  // the inverse quadratic through the last three, or the secant where they coincide. NaN
  // where neither gives a root.
  double NextTrial(double slope) const {
    const double r = rootRise_;
    const TPoint& a = older_;
    const TPoint& b = previous_;
    const TPoint& c = last_;
    if (known_ == 2 && std::isfinite(slope) && slope > 0.0) {
      const double curvature = (c.H - slope * c.T) / (c.T * c.T);
      const double discriminant = slope * slope + 4.0 * curvature * r;
      return discriminant >= 0.0 ? 2.0 * r / (slope + std::sqrt(discriminant)) : NaN;
    }
    if (known_ >= 3 && a.H != b.H && a.H != c.H && b.H != c.H) {
      const double next = a.T * (r - b.H) * (r - c.H) / ((a.H - b.H) * (a.H - c.H)) +
                          b.T * (r - a.H) * (r - c.H) / ((b.H - a.H) * (b.H - c.H)) +
                          c.T * (r - a.H) * (r - b.H) / ((c.H - a.H) * (c.H - b.H));
      if (std::isfinite(next)) return next;
    }
    const double secant = (c.H - b.H) / (c.T - b.T);
    return secant > 0.0 ? c.T + (r - c.H) / secant : NaN;
  }

  // h at distance t, refitted from the line through the last two solutions (clamped to the
  // bounds), and from the last solution itself when that fails.
  double Rise(double t) {
    if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) throw TStopSearch{};
    const std::size_t held = static_cast<std::size_t>(k_);
    const double v = optimum_[held] + direction_ * t;
    std::vector<double> x = last_.X;
    for (std::size_t j = 0; j < x.size(); ++j) {
      const double rate = known_ >= 2 ? (last_.X[j] - previous_.X[j]) / (last_.T - previous_.T)
                                      : direction_ * follow_[j];
      const double guess = last_.X[j] + rate * (t - last_.T);
      if (std::isfinite(guess))
        x[j] = std::clamp(guess, setup_.Lower[j], setup_.Upper[j]);
    }
    x[held] = v;
    double ssq = 0.0;
    ++refits_;
    if (!refitter_.Fit(x, k_, {}, ssq)) {
      x = last_.X;
      x[held] = v;
      ++refits_;
      if (!refitter_.Fit(x, k_, {}, ssq)) throw TStopSearch{};
    }
    older_ = {previous_.T, previous_.H, {}};
    previous_ = std::move(last_);
    ++known_;
    last_ = {t, std::sqrt(std::max(ssq - minimum_, 0.0)), std::move(x)};
    return last_.H;
  }

  TRefitter& refitter_;
  const TRefitSetup& setup_;
  const std::vector<double>& optimum_;
  const std::vector<double>& follow_;
  const int k_;
  const double minimum_;
  const double rootRise_;
  const std::atomic<bool>* cancel_;
  int& refits_;
  double direction_ = 1.0;
  // The last three points (known_ of them, counting the minimum itself; the oldest keeps
  // no parameters).
  TPoint last_;
  TPoint previous_;
  TPoint older_;
  int known_ = 1;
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
  // The profile is cut relative to the least-squares minimum.
  const TRefitStart start = StartRefits(table, model, lossKind);
  result.Parameters = IntervalRows<TProfileInterval>(start);
  result.Refusal = start.Refusal;
  if (!result.Refusal.empty()) return result;
  const TRefitSetup& setup = start.Setup;
  const std::vector<double>& optimum = start.Minimum.Optimum;
  const TFitStatistics& stats = start.Minimum.Statistics;
  result.Minimum = start.Minimum.Minimum;
  result.Dof = stats.Dof;
  if (lossKind == LossLikelihood) {
    const boost::math::chi_squared chi2(1.0);
    result.Level =
        result.Minimum + setup.Sigma * setup.Sigma * boost::math::quantile(chi2, ConfidenceLevel);
  } else {
    const boost::math::fisher_f f(1.0, stats.Dof);
    result.Level = result.Minimum * (1.0 + boost::math::quantile(f, ConfidenceLevel) / stats.Dof);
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
      const double rootRise = std::sqrt(result.Level - result.Minimum);
      const double linearEnd = p.StdErr * rootRise / stats.S;
      const double step = std::isfinite(linearEnd) && linearEnd > 0.0 ? linearEnd
                          : out.Value != 0.0 ? 0.1 * std::fabs(out.Value)
                                             : 0.1;
      // How the others follow parameter k at the minimum: C_jk / C_kk.
      std::vector<double> follow(static_cast<std::size_t>(setup.n()), 0.0);
      const std::size_t count = stats.Parameters.size();
      const std::size_t pk = static_cast<std::size_t>(setup.Position[k]);
      for (int j = 0; j < setup.n(); ++j) {
        const std::size_t pj = static_cast<std::size_t>(setup.Position[j]);
        const double d = stats.Covariance.size() == count * count
                             ? stats.Covariance[pj * count + pk] / stats.Covariance[pk * count + pk]
                             : NaN;
        if (std::isfinite(d)) follow[static_cast<std::size_t>(j)] = d;
      }
      for (const double direction : {-1.0, 1.0}) {
        TEndSearch search(refitter, setup, optimum, follow, k, result.Minimum, result.Level,
                          options.Cancel, out.Refits);
        const TEnd end =
            search.Search(direction, step, step == linearEnd ? rootRise / linearEnd : NaN);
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

// The parameters' scales of a global search, the plan of its chains from their first minima,
// and the grouping of their ends into distinct minima.

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/methods/GlobalSearch.h"

namespace sa {

std::vector<double> ParameterScales(const std::vector<double>& start, const TBox& box) {
  std::vector<double> scales(start.size(), 1.0);
  for (std::size_t k = 0; k < start.size(); ++k) {
    const bool closed = box.Bounded && std::isfinite(box.Lower[k]) && std::isfinite(box.Upper[k]);
    if (closed && box.Upper[k] > box.Lower[k]) {
      scales[k] = box.Upper[k] - box.Lower[k];
    } else if (std::isfinite(start[k]) && start[k] != 0.0) {
      scales[k] = std::fabs(start[k]);
    }
  }
  return scales;
}

namespace {

// Hops of a chain that explores from a minimum it found first. The walk settles in one basin
// and seldom leaves it; a model of several similar terms has other arrangements of them in
// the basins nearby (two peaks that share out one bump), which a descent from a jump reaches.
constexpr int kHops = 4;
// Chains that anneal: those that first found the lowest of the distinct minima. More walks
// from the worse ones find nothing the hops of their chains do not.
constexpr std::size_t kAnnealing = 2;

bool SameMinimum(const std::vector<double>& a, const std::vector<double>& b,
                 const std::vector<double>& scales) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!(std::fabs(a[k] - b[k]) < MinimumSeparation * scales[k])) return false;
  }
  return true;
}

// Losses no run can tell apart: within EqualLossFraction of each other, or both at the
// rounding floor of a fit that is all but exact.
bool EqualLosses(double a, double b, double lossScale) {
  const double tolerance = std::max(EqualLossFraction * std::min(std::fabs(a), std::fabs(b)),
                                    LossFloorFraction * std::fabs(lossScale));
  return std::fabs(a - b) <= tolerance;
}

double SquaredDistance(const std::vector<double>& a, const std::vector<double>& b,
                       const std::vector<double>& scales) {
  double sum = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const double d = (a[k] - b[k]) / scales[k];
    sum += d * d;
  }
  return sum;
}

}  // namespace

std::vector<TChainPlan> PlanChains(const std::vector<TChainEnd>& firstMinima,
                                   const std::vector<double>& scales, double lossScale) {
  std::vector<TChainPlan> plans(firstMinima.size());
  std::vector<std::size_t> owners;  // the first chain to reach each distinct minimum
  std::size_t reached = 0;
  for (std::size_t chain = 0; chain < firstMinima.size(); ++chain) {
    const TChainEnd& first = firstMinima[chain];
    if (!first.Reached) continue;
    ++reached;
    const bool known = std::any_of(owners.begin(), owners.end(), [&](std::size_t owner) {
      const TChainEnd& found = firstMinima[owner];
      return SameMinimum(found.Point, first.Point, scales) ||
             EqualLosses(found.Loss, first.Loss, lossScale);
    });
    if (known) continue;
    owners.push_back(chain);
    plans[chain].Hops = kHops;
  }
  // One chain alone shows nothing of the basins around its minimum.
  if (owners.size() == 1 && reached > 1) return plans;
  std::stable_sort(owners.begin(), owners.end(), [&](std::size_t a, std::size_t b) {
    return firstMinima[a].Loss < firstMinima[b].Loss;
  });
  for (std::size_t k = 0; k < std::min(owners.size(), kAnnealing); ++k)
    plans[owners[k]].Anneal = true;
  return plans;
}

std::vector<TPointMinimum> DistinctMinima(const std::vector<TChainEnd>& ends,
                                          const std::vector<double>& scales,
                                          const std::vector<double>& start, double lossScale) {
  std::vector<std::size_t> order(ends.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return ends[a].Loss < ends[b].Loss; });
  std::vector<TPointMinimum> minima;
  for (const std::size_t index : order) {
    const TChainEnd& end = ends[index];
    if (!end.Reached) continue;
    // Against every minimum kept so far, not only the last: two chains may end at one
    // point with losses on either side of a third minimum's.
    const auto same = std::find_if(minima.begin(), minima.end(), [&](const TPointMinimum& m) {
      return SameMinimum(m.Point, end.Point, scales);
    });
    if (same != minima.end()) {
      ++same->Chains;
    } else {
      minima.push_back({end.Point, end.Loss, 1});
    }
  }
  if (minima.empty()) return minima;
  const double best = minima.front().Loss;
  const double tolerance =
      std::max(EqualLossFraction * std::fabs(best), LossFloorFraction * std::fabs(lossScale));
  auto nearest = minima.begin();
  for (auto m = minima.begin(); m != minima.end() && m->Loss - best <= tolerance; ++m) {
    if (SquaredDistance(m->Point, start, scales) < SquaredDistance(nearest->Point, start, scales))
      nearest = m;
  }
  std::rotate(minima.begin(), nearest, nearest + 1);
  return minima;
}

}  // namespace sa

// The pieces of the global search a run and its readers share: the scale of each parameter,
// one chain's outcome, and the distinct minima the chains reached, best first.
#pragma once

#include <vector>

#include "data/Data.h"
#include "engine/context/Box.h"

namespace sa {

// Points whose every coordinate differs by less than this fraction of its parameter's
// scale are one minimum.
inline constexpr double MinimumSeparation = 1e-4;

// The size of the region a chain explores along each coordinate: the width of its interval
// where both bounds are finite, else the size of its start value (1 for a start of 0).
std::vector<double> ParameterScales(const std::vector<double>& start, const TBox& box);

// Where one chain ended: its best point over the optimised coordinates and its loss.
// Reached false for a chain that found no point it could evaluate.
struct TChainEnd {
  bool Reached = false;
  std::vector<double> Point;
  double Loss = 0.0;
};

// What a chain does once its start is polished.
struct TChainPlan {
  bool Anneal = false;  // an annealing walk from there, then the polish of where it ended
  int Hops = 0;         // jumps from its best point so far, each polished, kept when lower
};

// The plans of the chains from where their first polishes came to rest (in chain order; not
// reached for a chain that found no point). The first chain to reach each distinct minimum
// (a point no lower chain reached, at a loss no lower chain's equals: a model's terms that
// change places give equal losses) hops from it; a chain that landed in a minimum already
// found does nothing more, since the chain that found it first explores from there. The
// chains that first found the two lowest minima also anneal from them, unless two or more
// chains reached a point and all found the same one: the problem then shows one basin from
// all the starts. The plans depend on the points and their order alone.
std::vector<TChainPlan> PlanChains(const std::vector<TChainEnd>& firstMinima,
                                   const std::vector<double>& scales, double lossScale);

struct TPointMinimum {
  std::vector<double> Point;
  double Loss = 0.0;
  int Chains = 0;  // how many chains ended at it
};

// Minima whose losses differ by less than this fraction are equally good: a model often has
// several such (terms that may change places, a sign that may flip in pairs).
inline constexpr double EqualLossFraction = 1e-8;
// Nor can losses be told apart that differ by less than this fraction of the losses before
// any fit (the least at the chains' starts), where the best is at the rounding floor of a fit
// that is all but exact.
inline constexpr double LossFloorFraction = 1e-14;

// The chains' ends grouped into distinct minima, by ascending loss (ties in chain order);
// each minimum keeps the point of its best chain. Of the minima as good as the best, the
// one nearest start (in the scales) comes first, so the parameters keep the roles the
// user's start values gave them. lossScale is the size of the losses before any fit.
std::vector<TPointMinimum> DistinctMinima(const std::vector<TChainEnd>& ends,
                                          const std::vector<double>& scales,
                                          const std::vector<double>& start, double lossScale);

// A minimum as the window and the fitter show it: the value of every free parameter of the
// model by name (fixed ones at their value), ready to become the start values.
struct TMinimum {
  std::vector<TLastParam> Values;
  double Loss = 0.0;
  int Chains = 0;
};

}  // namespace sa

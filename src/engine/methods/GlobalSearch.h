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

struct TPointMinimum {
  std::vector<double> Point;
  double Loss = 0.0;
  int Chains = 0;  // how many chains ended at it
};

// Minima whose losses differ by less than this fraction are equally good: a model often has
// several such (terms that may change places, a sign that may flip in pairs).
inline constexpr double EqualLossFraction = 1e-8;
// Nor can losses be told apart that differ by less than this fraction of the loss at the
// start, where the best is at the rounding floor of a fit that is all but exact.
inline constexpr double LossFloorFraction = 1e-14;

// The chains' ends grouped into distinct minima, by ascending loss (ties in chain order);
// each minimum keeps the point of its best chain. Of the minima as good as the best, the
// one nearest start (in the scales) comes first, so the parameters keep the roles the
// user's start values gave them; startLoss is the loss there.
std::vector<TPointMinimum> DistinctMinima(const std::vector<TChainEnd>& ends,
                                          const std::vector<double>& scales,
                                          const std::vector<double>& start, double startLoss);

// A minimum as the window and the fitter show it: the value of every free parameter of the
// model by name (fixed ones at their value), ready to become the start values.
struct TMinimum {
  std::vector<TLastParam> Values;
  double Loss = 0.0;
  int Chains = 0;
};

}  // namespace sa

// The box of a run's optimised vector: the bounds of each free coordinate, and the three
// ways the methods keep their points inside it (reflection, projection, blocked directions).
#pragma once

#include <limits>
#include <vector>

namespace sa {

struct TBox {
  // One entry per coordinate of the optimised vector; -inf / +inf where a side is open.
  std::vector<double> Lower;
  std::vector<double> Upper;
  // Some coordinate has a bound. When false every operation below leaves its vector as it
  // is, and the methods do not call them, so a run without bounds keeps its arithmetic.
  bool Bounded = false;

  void Assign(int n);  // n open coordinates
  void Set(int k, double lower, double upper);

  // Folds each coordinate back into its interval as a mirror would: a point d beyond a
  // bound lands d inside it; a step longer than the interval folds again off the other
  // bound (a coordinate moves on a circle of twice the interval's length).
  void Reflect(double* x) const;
  // Each coordinate clamped to its interval: the nearest point of the box.
  void Project(double* x) const;
  // Zeroes the components of a move along sign*v that would leave the box at once: those
  // of coordinates on their lower bound that point down, and on their upper bound up.
  void ClearBlocked(const double* x, double* v, double sign) const;
  bool Contains(const double* x) const;
  int Size() const { return static_cast<int>(Lower.size()); }
};

inline constexpr double kOpenLower = -std::numeric_limits<double>::infinity();
inline constexpr double kOpenUpper = std::numeric_limits<double>::infinity();

}  // namespace sa

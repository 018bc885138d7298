// Reflection, projection and blocked directions in the box of the optimised vector.

#include "engine/context/Box.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace sa {
namespace {

// x folded into [lo, hi] with at least one of them finite.
double ReflectInto(double x, double lo, double hi) {
  if (x >= lo && x <= hi) return x;
  if (!std::isfinite(x)) return std::isfinite(lo) ? lo : hi;
  if (!std::isfinite(hi)) return lo + (lo - x);  // only x < lo is possible here
  if (!std::isfinite(lo)) return hi - (x - hi);
  const double width = hi - lo;
  double d = std::fmod(x - lo, 2.0 * width);
  if (d < 0.0) d += 2.0 * width;
  const double folded = d <= width ? lo + d : hi - (d - width);
  // Rounding in the folding may land a hair outside; the box is a hard limit.
  return std::clamp(folded, lo, hi);
}

}  // namespace

void TBox::Assign(int n) {
  Lower.assign(static_cast<std::size_t>(n), kOpenLower);
  Upper.assign(static_cast<std::size_t>(n), kOpenUpper);
  Bounded = false;
}

void TBox::Set(int k, double lower, double upper) {
  Lower[static_cast<std::size_t>(k)] = lower;
  Upper[static_cast<std::size_t>(k)] = upper;
  if (std::isfinite(lower) || std::isfinite(upper)) Bounded = true;
}

void TBox::Reflect(double* x) const {
  for (std::size_t k = 0; k < Lower.size(); ++k) {
    const double lo = Lower[k];
    const double hi = Upper[k];
    if (std::isfinite(lo) || std::isfinite(hi)) x[k] = ReflectInto(x[k], lo, hi);
  }
}

void TBox::Project(double* x) const {
  for (std::size_t k = 0; k < Lower.size(); ++k) {
    const double lo = Lower[k];
    const double hi = Upper[k];
    if (!std::isfinite(lo) && !std::isfinite(hi)) continue;
    // A clamp by comparisons lets NaN through, and NaN is no point of the box.
    x[k] = std::isnan(x[k]) ? (std::isfinite(lo) ? lo : hi) : std::clamp(x[k], lo, hi);
  }
}

void TBox::ClearBlocked(const double* x, double* v, double sign) const {
  for (std::size_t k = 0; k < Lower.size(); ++k) {
    const double move = sign * v[k];
    if ((x[k] <= Lower[k] && move < 0.0) || (x[k] >= Upper[k] && move > 0.0)) v[k] = 0.0;
  }
}

bool TBox::Contains(const double* x) const {
  for (std::size_t k = 0; k < Lower.size(); ++k) {
    if (!(x[k] >= Lower[k] && x[k] <= Upper[k])) return false;
  }
  return true;
}

}  // namespace sa

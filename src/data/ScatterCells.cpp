// One pass for the bounds, one pass marking cells in a bitmap of columns x cellRows bits.

#include "data/ScatterCells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace sa {
namespace {

double FirstX(const TDataRec& row) {
  return row.X.empty() ? 0.0 : row.X[0];
}

// The cell of value along an axis of count cells over lo..hi; a span of zero is one cell.
int Cell(double value, double lo, double hi, int count) {
  if (!(hi > lo)) return 0;
  const double scaled = (value - lo) / (hi - lo) * count;
  return std::clamp(static_cast<int>(scaled), 0, count - 1);
}

// Over count points whose coordinates x(i) and y(i) give.
template <class TX, class TY>
std::vector<int> KeepFirstPerCell(std::size_t count, TX x, TY y, int columns, int cellRows) {
  columns = std::max(columns, 1);
  cellRows = std::max(cellRows, 1);
  double xmin = std::numeric_limits<double>::infinity();
  double xmax = -xmin;
  double ymin = xmin;
  double ymax = xmax;
  // The rows that hold the bounds (the first of each), so that the kept points span them.
  std::array<std::size_t, 4> extremes{};
  for (std::size_t i = 0; i < count; ++i) {
    const double xi = x(i);
    const double yi = y(i);
    if (!std::isfinite(xi) || !std::isfinite(yi)) continue;
    if (xi < xmin) xmin = xi, extremes[0] = i;
    if (xi > xmax) xmax = xi, extremes[1] = i;
    if (yi < ymin) ymin = yi, extremes[2] = i;
    if (yi > ymax) ymax = yi, extremes[3] = i;
  }
  if (!(xmin <= xmax)) return {};
  std::vector<bool> taken(static_cast<std::size_t>(columns) * static_cast<std::size_t>(cellRows));
  const auto cellOf = [&](std::size_t i) {
    return static_cast<std::size_t>(Cell(y(i), ymin, ymax, cellRows)) *
               static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(Cell(x(i), xmin, xmax, columns));
  };
  std::vector<int> kept;
  for (std::size_t i : extremes) {
    if (taken[cellOf(i)]) continue;
    taken[cellOf(i)] = true;
    kept.push_back(static_cast<int>(i));
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!std::isfinite(x(i)) || !std::isfinite(y(i))) continue;
    const std::size_t cell = cellOf(i);
    if (taken[cell]) continue;
    taken[cell] = true;
    kept.push_back(static_cast<int>(i));
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

}  // namespace

std::vector<int> FirstPointPerCell(const std::vector<TDataRec>& rows, int columns, int cellRows) {
  return KeepFirstPerCell(
      rows.size(), [&](std::size_t i) { return FirstX(rows[i]); },
      [&](std::size_t i) { return rows[i].Y; }, columns, cellRows);
}

std::vector<int> FirstPointPerCell(const std::vector<double>& xs, const std::vector<double>& ys,
                                   int columns, int cellRows) {
  return KeepFirstPerCell(
      std::min(xs.size(), ys.size()), [&](std::size_t i) { return xs[i]; },
      [&](std::size_t i) { return ys[i]; }, columns, cellRows);
}

}  // namespace sa

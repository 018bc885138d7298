// One pass for the bounds, one pass marking cells in a bitmap of columns x cellRows bits.

#include "data/ScatterCells.h"

#include <algorithm>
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

}  // namespace

std::vector<int> FirstPointPerCell(const std::vector<TDataRec>& rows, int columns, int cellRows) {
  columns = std::max(columns, 1);
  cellRows = std::max(cellRows, 1);
  double xmin = std::numeric_limits<double>::infinity();
  double xmax = -xmin;
  double ymin = xmin;
  double ymax = xmax;
  for (const TDataRec& row : rows) {
    const double x = FirstX(row);
    if (!std::isfinite(x) || !std::isfinite(row.Y)) continue;
    xmin = std::min(xmin, x);
    xmax = std::max(xmax, x);
    ymin = std::min(ymin, row.Y);
    ymax = std::max(ymax, row.Y);
  }
  std::vector<bool> taken(static_cast<std::size_t>(columns) * static_cast<std::size_t>(cellRows));
  std::vector<int> kept;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double x = FirstX(rows[i]);
    const double y = rows[i].Y;
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    const std::size_t cell = static_cast<std::size_t>(Cell(y, ymin, ymax, cellRows)) *
                                 static_cast<std::size_t>(columns) +
                             static_cast<std::size_t>(Cell(x, xmin, xmax, columns));
    if (taken[cell]) continue;
    taken[cell] = true;
    kept.push_back(static_cast<int>(i));
  }
  return kept;
}

}  // namespace sa

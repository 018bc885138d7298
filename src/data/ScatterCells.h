// The points of a big table that a scatter plot can tell apart: on a grid of cells over the
// points' bounds (one cell per pixel of the plot), the first point of each cell.
#pragma once

#include <vector>

#include "data/Data.h"

namespace sa {

// The indexes, in row order, of one row of each occupied cell of a columns x cellRows grid
// spanning the finite points (first X, Y) of the rows: the first row of the cell, or the row
// holding a bound of X or Y that lies in it, so the kept points span what all of them span.
// A row whose X or Y is not finite is left out, as no axis shows it.
std::vector<int> FirstPointPerCell(const std::vector<TDataRec>& rows, int columns, int cellRows);
// The same over the points (xs[i], ys[i]); xs and ys have one length.
std::vector<int> FirstPointPerCell(const std::vector<double>& xs, const std::vector<double>& ys,
                                   int columns, int cellRows);

}  // namespace sa

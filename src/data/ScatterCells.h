// The points of a big table that a scatter plot can tell apart: on a grid of cells over the
// points' bounds (one cell per pixel of the plot), the first point of each cell.
#pragma once

#include <vector>

#include "data/Data.h"

namespace sa {

// The indexes, in row order, of the first row of each occupied cell of a columns x cellRows
// grid spanning the finite points (first X, Y) of the rows; a row whose X or Y is not
// finite is left out, as no axis shows it. columns and cellRows are at least 1.
std::vector<int> FirstPointPerCell(const std::vector<TDataRec>& rows, int columns, int cellRows);

}  // namespace sa

// The scatter of a big table: the first point of each occupied cell in row order, points
// that no axis shows left out, and a table that fits the grid kept whole.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "data/Data.h"
#include "data/ScatterCells.h"

namespace sa {
namespace {

TDataRec Point(double x, double y) {
  TDataRec row(1);
  row.X[0] = x;
  row.Y = y;
  return row;
}

TEST(ScatterCells, TheFirstRowOfEachCellIsKeptInRowOrder) {
  // A 2 x 2 grid over x and y in 0..1: rows 1 and 3 repeat the cells of rows 0 and 2.
  const std::vector<TDataRec> rows = {Point(0.0, 0.0), Point(0.1, 0.2), Point(1.0, 1.0),
                                      Point(0.9, 0.6), Point(0.0, 1.0), Point(1.0, 0.0)};
  EXPECT_EQ(FirstPointPerCell(rows, 2, 2), (std::vector<int>{0, 2, 4, 5}));
  // One cell per point: every row stays.
  EXPECT_EQ(FirstPointPerCell(rows, 100, 100), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(ScatterCells, PointsNoAxisShowsAreLeftOutAndDoNotStretchTheGrid) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<TDataRec> rows = {Point(0.0, 0.0), Point(inf, 0.5), Point(0.4, NAN),
                                      Point(1.0, 1.0), Point(0.9, 0.9)};
  EXPECT_EQ(FirstPointPerCell(rows, 2, 2), (std::vector<int>{0, 3}));
}

TEST(ScatterCells, ASingleValueSpanIsOneCell) {
  std::vector<TDataRec> rows(1000, Point(3.0, 5.0));
  rows[500] = Point(3.0, 6.0);
  EXPECT_EQ(FirstPointPerCell(rows, 640, 480), (std::vector<int>{0, 500}));
}

TEST(ScatterCells, TheRowsHoldingTheBoundsAreKeptSoThePointsSpanTheSame) {
  // Cells of 0.5 x 0.5: row 1 holds the largest y in row 0's cell, row 3 the least x in
  // row 2's cell.
  const std::vector<TDataRec> rows = {Point(0.8, 0.8), Point(0.9, 1.0), Point(0.1, 0.1),
                                      Point(0.0, 0.2), Point(1.0, 0.0)};
  EXPECT_EQ(FirstPointPerCell(rows, 2, 2), (std::vector<int>{1, 3, 4}));
}

TEST(ScatterCells, AMillionPointsOnALineKeepAtMostOnePerCell) {
  std::vector<TDataRec> rows;
  for (int i = 0; i < 1000000; ++i) rows.push_back(Point(i * 1e-6, std::sin(i * 1e-5)));
  const std::vector<int> kept = FirstPointPerCell(rows, 640, 480);
  EXPECT_GT(kept.size(), 640u);
  EXPECT_LT(kept.size(), 640u * 480u / 10);
}

}  // namespace
}  // namespace sa

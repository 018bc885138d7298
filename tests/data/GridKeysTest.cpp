// The Enter and keystroke rules of the editable grids.

#include "data/GridKeys.h"

#include <gtest/gtest.h>

#include <string>

namespace sa {
namespace {

TEST(IsPlainEnter, OnlyEnterWithoutModifiers) {
  EXPECT_TRUE(IsPlainEnter(true, false, false, false));
  EXPECT_FALSE(IsPlainEnter(false, false, false, false));
  EXPECT_FALSE(IsPlainEnter(true, true, false, false));
  EXPECT_FALSE(IsPlainEnter(true, false, true, false));
  EXPECT_FALSE(IsPlainEnter(true, false, false, true));
}

TEST(MoveToNextCell, StepsWithinTheLimitAndWrapsOrStops) {
  // A 3 x 3 grid with one fixed row and column; the data grid of one variable has 7
  // columns of which ColCount - 3 = 4 take part (X, Y and W) and here 3 data rows.
  const TGridShape square{3, 3, 1, 1};
  const TGridShape dataGrid{4, 4, 1, 1};
  struct Case {
    TGridShape grid;
    bool right;
    TCell from;
    bool moved;
    TCell to;
  };
  const Case cases[] = {
      {square, true, {1, 1}, true, {2, 1}},
      {square, true, {2, 1}, true, {1, 2}},  // last column wraps to the next row
      {square, true, {2, 2}, false, {2, 2}},
      {square, false, {1, 1}, true, {1, 2}},
      {square, false, {1, 2}, true, {2, 1}},  // last row wraps to the next column
      {square, false, {2, 2}, false, {2, 2}},
      {dataGrid, false, {1, 3}, true, {2, 1}},
      {dataGrid, false, {3, 3}, false, {3, 3}},  // last row of W: nowhere
      {dataGrid, true, {3, 1}, true, {1, 2}},    // W wraps to the first X of the next row
      {dataGrid, true, {3, 3}, false, {3, 3}},
      {dataGrid, true, {2, 3}, true, {3, 3}},
      // A cell beyond the limit (a result column) wraps rightward at once.
      {dataGrid, true, {5, 1}, true, {1, 2}},
      {dataGrid, false, {5, 3}, false, {5, 3}},
      // Without fixed rows or columns the wrap goes to row or column 0.
      {TGridShape{2, 2, 0, 0}, true, {1, 0}, true, {0, 1}},
      {TGridShape{2, 2, 0, 0}, false, {0, 1}, true, {1, 0}},
      {TGridShape{2, 1, 0, 0}, false, {0, 0}, true, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.right ? "right" : "down") + " from col " +
                 std::to_string(c.from.col) + " row " + std::to_string(c.from.row));
    TCell cell = c.from;
    EXPECT_EQ(MoveToNextCell(c.grid, c.right, cell), c.moved);
    EXPECT_EQ(cell.col, c.to.col);
    EXPECT_EQ(cell.row, c.to.row);
  }
}

TEST(FilterNumberKey, AcceptsDigitsOneSeparatorAndMinus) {
  struct Case {
    char key;
    const char* text;
    bool allowMinus;
    bool accepted;
  };
  const Case cases[] = {
      {'0', "", true, true},     {'9', "1.5", true, true},  {'\b', "1.5", true, true},
      {'.', "1", true, true},    {',', "1", true, true},    {'.', "1.5", true, false},
      {',', "1.5", true, false}, {'.', "1,5", true, false}, {',', "1,5", true, false},
      {'-', "1", true, true},    {'-', "1", false, false},  {'e', "1", true, false},
      {'E', "1", true, false},   {'+', "", true, false},    {'a', "", true, false},
      {' ', "", true, false},    {'\0', "", true, false},   {'\r', "", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FilterNumberKey(c.key, c.text, c.allowMinus), c.accepted)
        << "key " << static_cast<int>(c.key) << " into \"" << c.text << "\"";
  }
}

TEST(IsDigitOrBackspace, DigitsAndBackspaceOnly) {
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    EXPECT_EQ(IsDigitOrBackspace(ch), (ch >= '0' && ch <= '9') || c == 8) << c;
  }
}

}  // namespace
}  // namespace sa

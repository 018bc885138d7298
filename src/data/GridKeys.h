// The key rules of the program's grids as pure functions over a grid's shape and
// current cell, so every grid and the tests share one implementation.
#pragma once

#include <string_view>

namespace sa {

struct TGridShape {
  int colCount = 0;  // columns counted for moving (the data grid passes ColCount - 3)
  int rowCount = 0;
  int fixedCols = 0;
  int fixedRows = 0;
};

struct TCell {
  int col = 0;
  int row = 0;
};

// Enter with no Shift, Alt or Ctrl.
bool IsPlainEnter(bool isEnterKey, bool shift, bool alt, bool ctrl);
// Moves cell one step on Enter; L = colCount - 1 is the last column a step may reach and
// R = rowCount - 1 the last row. Right: to the next column before L, else to the first
// non-fixed column of the next row. Down: to the next row before R, else to the first
// non-fixed row of the next column. False and cell unchanged when there is no next cell.
bool MoveToNextCell(const TGridShape& grid, bool goRight, TCell& cell);
// Whether a typed character may enter a cell holding cellText: digits and backspace
// ('\b'); '.' or ',' only when the text holds neither; '-' when allowMinus.
bool FilterNumberKey(char key, std::string_view cellText, bool allowMinus);
bool IsDigitOrBackspace(char key);

}  // namespace sa

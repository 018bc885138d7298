// The key rules of the editable grids.

#include "data/GridKeys.h"

namespace sa {

bool IsPlainEnter(bool isEnterKey, bool shift, bool alt, bool ctrl) {
  return isEnterKey && !shift && !alt && !ctrl;
}

bool MoveToNextCell(const TGridShape& grid, bool goRight, TCell& cell) {
  // L is the last column a step may reach, R the last row.
  const int lastCol = grid.colCount - 1;
  const int lastRow = grid.rowCount - 1;
  if (goRight) {
    if (cell.col < lastCol) {
      ++cell.col;
    } else if (cell.row < lastRow) {
      cell.col = grid.fixedCols;
      ++cell.row;
    } else {
      return false;
    }
  } else {
    if (cell.row < lastRow) {
      ++cell.row;
    } else if (cell.col < lastCol) {
      ++cell.col;
      cell.row = grid.fixedRows;
    } else {
      return false;
    }
  }
  return true;
}

bool IsDigitOrBackspace(char key) {
  return (key >= '0' && key <= '9') || key == '\b';
}

bool FilterNumberKey(char key, std::string_view cellText, bool allowMinus) {
  if (IsDigitOrBackspace(key)) return true;
  if (key == '.' || key == ',') return cellText.find_first_of(".,") == std::string_view::npos;
  if (key == '-') return allowMinus;
  return false;
}

}  // namespace sa

// The grid of the "Data" page: the document's table in editable cells beside three computed
// result columns, committed into the table row by row, with the program's Enter and key rules.
#pragma once

#include <QPointer>
#include <QString>
#include <QTableView>
#include <memory>
#include <optional>

#include "data/Data.h"
#include "data/GridKeys.h"
#include "data/Results.h"
#include "expression/Formula.h"
#include "ui/DataTableModel.h"

class QAbstractButton;

namespace sa {

// What the grid needs of the document that shows it.
class IGridDocument {
 public:
  virtual ~IGridDocument() = default;
  virtual TData* DataTable() = 0;  // nullptr while the document has no table
  virtual bool Modified() const = 0;
  virtual void SetModified(bool modified) = 0;
  // The main window's Enter direction: true to the right, false down.
  virtual bool EnterGoesRight() const = 0;
  // Stores an edited row (table index) and marks the document modified. A document with an
  // undo history records the edit there; it shows the row again through RefreshRow.
  virtual void StoreRow(int index, const TDataRec& row) {
    DataTable()->SetRow(index, row);
    SetModified(true);
  }
  // Stores a row typed below the table's last one (or, without a table, the first row of a
  // new table of row.n variables) and marks the document modified.
  virtual void StoreNewRow(const TDataRec& row) = 0;
  // Stores row at index (RowCount: a new row below the last) into a set named newSet that
  // the table does not have yet, added after its sets (row.Set is its index then), and marks
  // the document modified. A document with an undo history makes it one step.
  virtual void StoreRowInNewSet(int index, const TDataRec& row, const std::string& newSet) {
    TData& table = *DataTable();
    table.SetNames.push_back(newSet);
    if (index == table.RowCount) {
      table.AppendRow(row);
    } else {
      table.SetRow(index, row);
    }
    SetModified(true);
  }
};

// Cells are addressed as the document names them: row 0 is the header row and column 0 the
// row-number column ("i"), both fixed; grid row r + 1 shows table row r. For a table of n
// variables ColCount is n + 6: the X columns 1..n, "Yi (obs. values)", "Wi (weighting)" and
// the three read-only result columns. A new grid has 7 columns and 2 rows. The grid is a view
// over the document's table (TDataTableModel): it holds no copy of the data.
class TDataGrid : public QTableView {
  Q_OBJECT
 public:
  static constexpr int ResultColumns = TDataTableModel::ResultColumns;
  static constexpr int DefaultColumnWidth = 100;  // pixels
  static constexpr int RowNumberWidth = 33;       // pixels, the least width of column 0

  explicit TDataGrid(IGridDocument& document, QWidget* parent = nullptr);
  ~TDataGrid() override;

  int ColCount() const;
  int RowCount() const;
  // The text of a cell, the header row and the row-number column included; empty outside.
  QString Cell(int col, int row) const;
  // The current cell (never in the fixed row or column), or nullopt when there is none.
  std::optional<TCell> CurrentCell() const;
  void SetCurrentCell(int col, int row);
  bool IsResultColumn(int col) const { return col >= ColCount() - ResultColumns; }

  // The seven titles of a new grid, "i" to "Rel. resid. values".
  void SetDefaultTitles();
  // For a table of n variables: ColCount n + 6 with the titles "i", "X1 (disc. points)"..
  // "Xn (disc. points)" and the five others; nothing when ColCount is already n + 6.
  void SetColumnTitles();
  // Shows the document's table: titles, one grid row per table row, X columns headed by the
  // variable names, empty result columns. Commits nothing while it works.
  void FillDataGrid();
  // The theoretical value, residual and relative residual ("******" where Y is 0) of every
  // row under the compiled formula. Variables the formula does not use are left out; a row
  // whose evaluation fails gets empty result cells.
  void ShowResultColumns(TFormula& formula);
  // The result columns of results computed before (one per table row).
  void ShowResults(const std::vector<TRowResult>& results);
  // The same, shared with the document that keeps them, so a big table's results are not
  // held twice. The document may change a row's result in place and then calls ClearResults.
  void ShowResults(std::shared_ptr<const std::vector<TRowResult>> results);
  // Stores the cells of a grid row into its table row; true when the row was written. Only
  // with a table the grid shows and an enabled grid; the empty row below the table's last
  // (Down on the last row starts one), and the blank row of a document without a table,
  // become a new table row once a cell of theirs is typed into, the cells not typed 0 and
  // the weight 1. The cells typed into are read, both "."
  // and "," as the decimal point; the others keep the table's exact values. A cell that is
  // no number shows the application's error box and the row gets the table's values back.
  // A changed X or Y value empties the row's result cells (the last run's values for the
  // old data); a changed weight keeps them.
  bool CommitRow(int row);
  // Empties the result cells of table row index (from 0).
  void ClearResults(int index);
  // Shows the result cells of table row index from the results given last again.
  void ShowResultsOfRow(int index);
  // The table rows (from 0, ascending, each once) of the selected cells, or of the current
  // cell when nothing is selected; empty without a shown table.
  std::vector<int> SelectedTableRows() const;
  // Shows table row index (from 0) again in its grid row.
  void RefreshRow(int index);
  // Shows the rows of a table that gained or lost its last row.
  void ShowRowCount();
  // The grid of a document without a table: the seven default titles and one empty row.
  void ShowNoTable();
  // Takes the text of an open cell editor into its cell and commits the current row (before
  // a save or a copy reads the grid or the table).
  void CommitPendingEdit();
  // Every row from the header on, the texts of columns 1..ColCount-1 joined by tabs, the rows
  // joined by "\n" with none after the last.
  QString AllDataText() const;

  // Enter: one step by the document's direction, never into the result columns; false when
  // there is no next cell (the current row is then committed).
  bool MoveByEnter();
  // Whether a typed character may enter the current cell, judged against the text that
  // stays in the cell besides it; every character is refused in a result column.
  bool AcceptsKey(QChar key, const QString& remainingText) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TNumberCellDelegate;

  // "i" in the header cell of the row-number column.
  void ShowRowNumberTitle();
  // Every column as wide as its title and a 9-digit value need, and at least the default
  // width (on new titles and new data; the user's widths last until then).
  void FitColumnsToTitlesAndValues();
  // Puts the current cell back where it was before the model was reset, moved into the
  // grid's new shape as a shrinking grid moves it; none where the grid has no data row.
  void RestoreCurrentCell(const std::optional<TCell>& before);
  void OnFocusChanged(QWidget* old, QWidget* now);
  // CommitRow for the new row below the table's last (or the blank row).
  bool CommitNewRow(int row);
  // The number typed into a cell (grid row and column) into value; false when the text is
  // no number. A cell not typed into leaves value as it is.
  bool ReadTypedCell(int row, int col, double& value) const;
  // The set typed into a row's set cell into rec.Set: a name the table has, or a new one
  // (newSet, rec.Set the index it gets); false after the message of a text that cannot name
  // a set. A row without a set cell, or one not typed into, keeps rec.Set.
  bool ReadTypedSet(int row, TDataRec& rec, std::string& newSet) const;
  // Stores a row, into a new set when newSet is given.
  void Store(int index, const TDataRec& rec, const std::string& newSet, bool isNew);
  void EditorOpened(QWidget* editor) { openEditor_ = editor; }

  IGridDocument& document_;
  TDataTableModel* model_ = nullptr;
  QAbstractButton* corner_ = nullptr;  // the header cell of column 0
  QString cornerText_;
  QPointer<QWidget> openEditor_;  // the cell editor while one is open
  bool filling_ = false;          // the grid is being refilled: no cell move is an edit
  bool committing_ = false;       // a commit (and its error box) is under way
};

}  // namespace sa

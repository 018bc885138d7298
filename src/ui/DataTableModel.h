// The data grid's cells as a model over the document's table: the X, Y and W columns read
// from the table when shown, the three result columns computed from a run's row results.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/Data.h"
#include "data/Results.h"

namespace sa {

// Model row r is table row r and model column c the grid's column c + 1: the X columns
// 0..n-1, Y at n, W at n + 1, the row's data set at n + 2 in a table of several sets
// (SetColumnShown), then "Yth (theor. values)", "Resid. values" and "Rel. resid.
// values". A row excluded from the fit shows greyed and struck through, an outlier also
// says so beside its number. The table stays the one copy of the data: a cell's text is formatted ("%.9lg",
// "." decimal) each time it is asked for. Only what a user typed and the grid has not yet
// taken back from the table is held as text, per cell (a handful while a row is edited).
class TDataTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int ResultColumns = 3;

  // table gives the document's table at each call (nullptr while there is none); the model
  // never keeps it, so a table the document replaces is never read after it is gone.
  explicit TDataTableModel(std::function<const TData*()> table, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // A typed text for an X, Y or W cell; it shows until the row is shown from the table
  // again. A text equal to the cell's own is no edit and drops what was typed there.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Horizontal: the column titles; vertical: the row numbers from 1 while the table is shown.
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The titles, one per column; a new count of them adds or drops columns at the end.
  void SetTitles(const QStringList& titles);
  void SetTitle(int column, const QString& title);
  QString Title(int column) const;

  // Shows the table's rows, nothing typed and empty result columns.
  void ShowTable();
  // One empty row, not bound to any table row.
  void ShowBlankRow();
  bool ShowsTable() const { return showsTable_; }
  // An empty row below the table's last one, where a new row is typed; it stays until the
  // table is shown anew or the row is stored.
  void AddNewRow();
  // Whether a model row is an empty row not bound to a table row (the blank row of a
  // document without a table, or the new row below the last).
  bool IsNewRow(int row) const;
  // Whether anything was typed into a row.
  bool RowTyped(int row) const;
  // The rows of the table as it is now (one added or taken away below), with the new row
  // after them only while it is still empty of a table row.
  void ShowRowCount();

  // The text a cell shows; empty outside the model.
  QString Text(int row, int column) const;
  // What was typed into a cell and is not yet shown from the table again, if anything.
  std::optional<QString> TypedText(int row, int column) const;
  // Drops the typed texts of a row and shows it from the table again.
  void ShowTableRow(int row);

  // The result columns from the results of the rows (one per table row from the first;
  // rows beyond them show none). The model shares them with the document, which may change
  // them in place and then tells the model of the rows it changed.
  void SetResults(std::shared_ptr<const std::vector<TRowResult>> results);
  // Empties the result cells of a row, whatever its result says.
  void ClearResults(int row);
  // Shows the result cells of a row from the results again (after ClearResults).
  void ShowResultsOfRow(int row);
  bool IsResultColumn(int column) const { return column >= columnCount() - ResultColumns; }
  // The columns of a table's own values: X..., Y, W and, in a table of several sets, Set.
  static int DataColumnCount(const TData& table);
  static bool SetColumnShown(const TData& table) { return SetCount(table) > 1; }
  // The model column of the row's set, -1 when the grid shows none.
  int SetColumn() const;

 private:
  static quint64 Key(int row, int column) {
    return (static_cast<quint64>(static_cast<quint32>(row)) << 32) | static_cast<quint32>(column);
  }
  // The mark of a shown table row; Included for any other row.
  TRowMark Mark(int row) const;
  // The table while the model shows it and it still has the shape the titles give.
  const TData* ShownTable() const;
  // The text of a cell without what was typed there.
  QString OwnText(int row, int column) const;
  QString ResultText(int row, int resultColumn) const;
  void RowChanged(int row, int firstColumn, int lastColumn);

  std::function<const TData*()> table_;
  QStringList titles_;
  int rows_ = 1;
  bool showsTable_ = false;
  bool newRow_ = false;  // the last model row is the new row below the table's rows
  QHash<quint64, QString> typed_;
  std::shared_ptr<const std::vector<TRowResult>> results_;  // none: empty result columns
  QSet<int> clearedResults_;  // rows whose results went with an edit since they were given
};

}  // namespace sa

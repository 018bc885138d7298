// The data grid's model: cells read from the table and the row results when they are drawn,
// typed texts held per cell until the grid shows the row from the table again.

#include "ui/DataTableModel.h"

#include <QBrush>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <utility>

#include "base/NumberText.h"

namespace sa {
namespace {

// The relative residual of a row whose observed value is 0.
constexpr char NoRelativeResidual[] = "******";

QString NumberText(double value) {
  return QString::fromStdString(FloatToText(value));
}

// What a row's cells and number say of a row out of the fit.
QString MarkToolTip(TRowMark mark) {
  switch (mark) {
    case TRowMark::Excluded:
      return QStringLiteral("Excluded from the fit");
    case TRowMark::Outlier:
      return QStringLiteral("Outlier: excluded from the fit");
    default:
      return QString();
  }
}

}  // namespace

// The model starts with one row and no columns: the column count is the number of titles, so no
// cell exists until SetTitles is called.
TDataTableModel::TDataTableModel(std::function<const TData*()> table, QObject* parent)
    : QAbstractTableModel(parent), table_(std::move(table)) {}

int TDataTableModel::rowCount(const QModelIndex& parent) const {
  // Qt asks this for cells as well as for the root. The grid is flat, so a valid parent has no
  // rows, and likewise no columns below.
  return parent.isValid() ? 0 : rows_;
}

int TDataTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

int TDataTableModel::DataColumnCount(const TData& table) {
  // A table of 3 variables and one set gives 3 + 2 = 5 columns; with two sets the set column makes
  // it 6. The result columns are not counted here.
  return table.VarCount + 2 + (SetColumnShown(table) ? 1 : 0);
}

const TData* TDataTableModel::ShownTable() const {
  if (!showsTable_) return nullptr;
  const TData* table = table_();
  // The titles and the table change in separate steps. While their shapes differ, column numbers
  // would point at the wrong values, so the table counts as not shown and its cells stay empty.
  // With 2 variables and one set, 2 + 2 + 3 = 7 titles are needed.
  if (table == nullptr || columnCount() != DataColumnCount(*table) + ResultColumns) return nullptr;
  return table;
}

int TDataTableModel::SetColumn() const {
  const TData* table = ShownTable();
  return table != nullptr && SetColumnShown(*table) ? table->VarCount + 2 : -1;
}

QString TDataTableModel::OwnText(int row, int column) const {
  if (row < 0 || row >= rows_ || column < 0 || column >= columnCount()) return QString();
  // Result columns go first because the position n + 2 has two meanings: in a table of one set it
  // is the first result column, and only with several sets does it reach the set name below.
  if (IsResultColumn(column)) return ResultText(row, column - (columnCount() - ResultColumns));
  const TData* table = ShownTable();
  // The new row below the table's last has no record to read, so its own text is empty.
  if (table == nullptr || row >= table->RowCount) return QString();
  const TDataRec& rec = table->GetRow(row);
  const int n = table->VarCount;
  if (column < n) return NumberText(rec.X[static_cast<std::size_t>(column)]);
  if (column == n + 2) return rec.Set < table->SetNames.size()
                                  ? QString::fromStdString(table->SetNames[rec.Set])
                                  : QString();
  return NumberText(column == n ? rec.Y : rec.W);
}

QString TDataTableModel::ResultText(int row, int resultColumn) const {
  // The results may be fewer than the rows, as when a new row is open below the table, so the row
  // is checked against them before it is used as an index.
  if (!showsTable_ || !results_ || static_cast<std::size_t>(row) >= results_->size() ||
      clearedResults_.contains(row))
    return QString();
  const TRowResult& result = (*results_)[static_cast<std::size_t>(row)];
  if (!result.Evaluated) return QString();
  switch (resultColumn) {
    case 0:
      return NumberText(result.Yth);
    case 1:
      return NumberText(result.Residual);
    default:
      // Relative() gives no value where the ratio is undefined; the stars set this apart from a
      // row whose evaluation failed, which stays empty.
      if (const std::optional<double> relative = result.Relative()) return NumberText(*relative);
      return QString::fromLatin1(NoRelativeResidual);
  }
}

QString TDataTableModel::Text(int row, int column) const {
  if (const std::optional<QString> typed = TypedText(row, column)) return *typed;
  return OwnText(row, column);
}

std::optional<QString> TDataTableModel::TypedText(int row, int column) const {
  const auto found = typed_.constFind(Key(row, column));
  // nullopt means nothing was typed. It differs from an empty string, which is what a cell holds
  // once the user has cleared it.
  if (found == typed_.constEnd()) return std::nullopt;
  return *found;
}

TRowMark TDataTableModel::Mark(int row) const {
  const TData* table = ShownTable();
  if (table == nullptr || row < 0 || row >= table->RowCount) return TRowMark::Included;
  return table->Rows[static_cast<std::size_t>(row)].Mark;
}

QVariant TDataTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  switch (role) {
    case Qt::DisplayRole:
    // The editor opens with the very text the cell shows, so closing it unchanged hands setData
    // the cell's own text, unless something was typed there before.
    case Qt::EditRole:
      return Text(index.row(), index.column());
    case Qt::ForegroundRole:
      // An excluded row greyed in the palette's own disabled text colour, light or dark.
      if (Mark(index.row()) != TRowMark::Included)
        return QBrush(QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text));
      // The mark is tested first, so the result cells of an excluded row are grey too; red is left
      // for rows in the fit.
      return IsResultColumn(index.column()) ? QVariant(QBrush(Qt::red)) : QVariant();
    case Qt::FontRole: {
      if (Mark(index.row()) == TRowMark::Included) return QVariant();
      QFont font;
      font.setStrikeOut(true);
      return font;
    }
    case Qt::ToolTipRole:
      return Mark(index.row()) != TRowMark::Included ? QVariant(MarkToolTip(Mark(index.row())))
                                                     : QVariant();
    default:
      return QVariant();
  }
}

bool TDataTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole || IsResultColumn(index.column())) return false;
  const QString text = value.toString();
  // The comparison is between texts, since the shown one is rounded to 9 digits. A value of
  // 0.1234567891 shows as 0.123456789; entering that again is no edit, and the table keeps its
  // exact value.
  if (text == OwnText(index.row(), index.column())) {
    typed_.remove(Key(index.row(), index.column()));
  } else {
    // The table itself is not written here. The text waits in typed_ until the grid commits the
    // row or shows it from the table again.
    typed_.insert(Key(index.row(), index.column()), text);
  }
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

Qt::ItemFlags TDataTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const Qt::ItemFlags shown = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  return IsResultColumn(index.column()) ? shown : shown | Qt::ItemIsEditable;
}

QVariant TDataTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section < 0) return QVariant();
  if (role == Qt::ToolTipRole && orientation == Qt::Vertical) {
    const QString tip = MarkToolTip(Mark(section));
    return tip.isEmpty() ? QVariant() : QVariant(tip);
  }
  if (role != Qt::DisplayRole) return QVariant();
  if (orientation == Qt::Horizontal) return Title(section);
  // The blank row has no number, but a new row below a table of 5 rows is already numbered 6.
  if (!showsTable_ || section >= rows_) return QString();
  // An outlier says so beside its number, apart from a row excluded by hand.
  if (Mark(section) == TRowMark::Outlier) return QString::number(section + 1) + " outlier";
  return QString::number(section + 1);
}

void TDataTableModel::SetTitles(const QStringList& titles) {
  const int before = columnCount();
  const int after = static_cast<int>(titles.size());
  if (after > before) {
    // Qt needs the range announced before columnCount() changes, and titles_ is that count, so it
    // is assigned between the begin and end calls. Going from 7 titles to 8 inserts column 7
    // alone.
    beginInsertColumns(QModelIndex(), before, after - 1);
    titles_ = titles;
    endInsertColumns();
  } else if (after < before) {
    beginRemoveColumns(QModelIndex(), after, before - 1);
    for (auto it = typed_.begin(); it != typed_.end();) {
      // The low half of a key is the column. Texts typed in dropped columns must go, or they would
      // reappear if columns were added again. erase returns the next entry, so the loop steps only
      // when it keeps one.
      it = static_cast<int>(it.key() & 0xffffffffu) >= after ? typed_.erase(it) : std::next(it);
    }
    titles_ = titles;
    endRemoveColumns();
  } else {
    titles_ = titles;
  }
  if (after > 0) emit headerDataChanged(Qt::Horizontal, 0, after - 1);
}

void TDataTableModel::SetTitle(int column, const QString& title) {
  if (column < 0 || column >= columnCount()) return;
  titles_[column] = title;
  emit headerDataChanged(Qt::Horizontal, column, column);
}

QString TDataTableModel::Title(int column) const {
  return column >= 0 && column < columnCount() ? titles_[column] : QString();
}

void TDataTableModel::ShowTable() {
  beginResetModel();
  const TData* table = table_();
  // Only the rows follow the table here. The columns come from SetTitles, and the cells stay empty
  // until both fit the same table.
  rows_ = table != nullptr ? table->RowCount : 0;
  showsTable_ = true;
  newRow_ = false;
  typed_.clear();
  results_.reset();
  clearedResults_.clear();
  endResetModel();
}

void TDataTableModel::ShowBlankRow() {
  beginResetModel();
  rows_ = 1;
  showsTable_ = false;
  newRow_ = false;
  typed_.clear();
  results_.reset();
  clearedResults_.clear();
  endResetModel();
}

void TDataTableModel::AddNewRow() {
  // At most one new row is open at a time, and a document without a table already has its blank
  // row for typing.
  if (!showsTable_ || newRow_) return;
  beginInsertRows(QModelIndex(), rows_, rows_);
  ++rows_;
  newRow_ = true;
  endInsertRows();
}

bool TDataTableModel::IsNewRow(int row) const {
  if (row < 0 || row >= rows_) return false;
  // The blank row counts although newRow_ is false for it, because that flag is set only below a
  // shown table.
  return !showsTable_ || (newRow_ && row == rows_ - 1);
}

bool TDataTableModel::RowTyped(int row) const {
  for (int c = 0; c < columnCount(); ++c)
    if (typed_.contains(Key(row, c))) return true;
  return false;
}

void TDataTableModel::ShowRowCount() {
  const TData* table = table_();
  if (!showsTable_ || table == nullptr) return;
  // A stored new row is a table row now: nothing is left below it.
  if (newRow_ && table->RowCount >= rows_) newRow_ = false;
  // With 5 table rows and a new row, rows_ is 6. Storing it makes RowCount 6, the flag drops and
  // no row is inserted. If the table loses a row instead, 4 + 1 = 5 are wanted and one model row
  // is removed.
  const int wanted = table->RowCount + (newRow_ ? 1 : 0);
  if (wanted > rows_) {
    beginInsertRows(QModelIndex(), rows_, wanted - 1);
    rows_ = wanted;
    endInsertRows();
  } else if (wanted < rows_) {
    // Typed texts of the removed rows are dropped by the high half of their key, before rows_
    // shrinks, so that a later row at the same position does not inherit them.
    beginRemoveRows(QModelIndex(), wanted, rows_ - 1);
    for (auto it = typed_.begin(); it != typed_.end();)
      it = static_cast<int>(it.key() >> 32) >= wanted ? typed_.erase(it) : std::next(it);
    rows_ = wanted;
    endRemoveRows();
  }
  // The last table row and what follows show the table, not what was typed there.
  for (int row = std::max(0, table->RowCount - 1); row < rows_; ++row) ShowTableRow(row);
}

void TDataTableModel::RowChanged(int row, int firstColumn, int lastColumn) {
  if (row < 0 || row >= rows_ || firstColumn > lastColumn) return;
  emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}

void TDataTableModel::ShowTableRow(int row) {
  // The typed texts go before the change is signalled, so that a view asking for the cells then
  // reads the table's values.
  for (int c = 0; c < columnCount(); ++c) typed_.remove(Key(row, c));
  RowChanged(row, 0, columnCount() - 1);
  // The row's mark may have changed with it.
  if (row >= 0 && row < rows_) emit headerDataChanged(Qt::Vertical, row, row);
}

void TDataTableModel::SetResults(std::shared_ptr<const std::vector<TRowResult>> results) {
  if (!showsTable_) return;
  results_ = std::move(results);
  // New results replace the old ones for every row, so rows emptied by earlier edits show values
  // again.
  clearedResults_.clear();
  if (rows_ > 0) {
    emit dataChanged(index(0, columnCount() - ResultColumns), index(rows_ - 1, columnCount() - 1));
  }
}

void TDataTableModel::ClearResults(int row) {
  if (row < 0 || row >= rows_) return;
  // The results are shared and read-only here, so a row is hidden by remembering its number rather
  // than by changing its result.
  clearedResults_.insert(row);
  RowChanged(row, columnCount() - ResultColumns, columnCount() - 1);
}

void TDataTableModel::ShowResultsOfRow(int row) {
  // remove() is false for a row that was not emptied; its cells already show the results, and no
  // signal is needed.
  if (row < 0 || row >= rows_ || !clearedResults_.remove(row)) return;
  RowChanged(row, columnCount() - ResultColumns, columnCount() - 1);
}

}  // namespace sa

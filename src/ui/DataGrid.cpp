// The data grid. The view's own headers stand for the fixed row and column: the horizontal
// header is row 0, the vertical header column 0 and the corner button its header cell, so
// table row r sits in the model's row r and variable i in the model's column i - 1.

#include "ui/DataGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyleOptionHeader>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/Messages.h"
#include "base/NumberText.h"
#include "data/DataSets.h"
#include "ui/ColumnTitles.h"

namespace sa {
namespace {

constexpr std::array<const char*, 6> DefaultTitles = {
    VariableColumnTitle, ObservedColumnTitle, WeightColumnTitle,
    FittedColumnTitle,   ResidualColumnTitle, RelativeResidualColumnTitle};
constexpr std::array<const char*, 5> FixedTitles = {ObservedColumnTitle, WeightColumnTitle,
                                                    FittedColumnTitle, ResidualColumnTitle,
                                                    RelativeResidualColumnTitle};
constexpr char RowNumberTitle[] = "i";
// The title of the column of the rows' data sets.
constexpr char SetColumnTitle[] = "Set";

bool IsPlainEnterKey(const QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const Qt::KeyboardModifiers mods = event->modifiers();
  return IsPlainEnter(enter, mods.testFlag(Qt::ShiftModifier), mods.testFlag(Qt::AltModifier),
                      mods.testFlag(Qt::ControlModifier));
}

// The character a key press types, or a null character for keys that type none (arrows,
// Enter, shortcuts with Ctrl or Alt).
QChar TypedCharacter(const QKeyEvent* event) {
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return QChar();
  const QString text = event->text();
  if (text.size() != 1 || !text.front().isPrint()) return QChar();
  return text.front();
}

// A typed number: '.' or ',' as the decimal point.
std::optional<double> TypedValue(const QString& text) {
  const std::string typed = text.toStdString();
  if (const std::optional<double> value = TryTextToFloat(typed)) return value;
  return TryTextToFloat(typed, ',');
}

}  // namespace

// The cell editor: a line edit whose typed characters pass the grid's key rule, and whose
// Enter commits the cell and moves on as Enter does outside the editor.
class TNumberCellDelegate : public QStyledItemDelegate {
 public:
  explicit TNumberCellDelegate(TDataGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) grid_.EditorOpened(line);
    return editor;
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* editor = qobject_cast<QLineEdit*>(watched);
    if (editor != nullptr && event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (IsPlainEnterKey(key)) {
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        grid_.MoveByEnter();
        return true;
      }
      const QChar typed = TypedCharacter(key);
      if (!typed.isNull()) {
        QString remaining = editor->text();
        if (editor->hasSelectedText()) {
          remaining.remove(editor->selectionStart(), editor->selectedText().size());
        }
        if (!grid_.AcceptsKey(typed, remaining)) return true;
      }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
  }

 private:
  TDataGrid& grid_;
};

TDataGrid::TDataGrid(IGridDocument& document, QWidget* parent)
    : QTableView(parent), document_(document) {
  setObjectName(QStringLiteral("DataGrid"));
  model_ =
      new TDataTableModel([&document]() -> const TData* { return document.DataTable(); }, this);
  model_->SetTitles(QStringList(static_cast<int>(DefaultTitles.size()), QString()));
  setModel(model_);
  setItemDelegate(new TNumberCellDelegate(*this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  setWordWrap(false);
  horizontalHeader()->setDefaultSectionSize(DefaultColumnWidth);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  verticalHeader()->setMinimumWidth(RowNumberWidth);
  verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // One height for every row: a million-row table costs no measuring of rows.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  verticalHeader()->setHighlightSections(false);

  // The corner button is the header cell of the row-number column; it selects nothing.
  setCornerButtonEnabled(false);
  corner_ = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
  if (corner_ != nullptr) corner_->installEventFilter(this);

  connect(qApp, &QApplication::focusChanged, this, &TDataGrid::OnFocusChanged);
  SetDefaultTitles();
}

TDataGrid::~TDataGrid() {
  // Losing the focus while being destroyed is no edit to commit.
  disconnect(qApp, nullptr, this, nullptr);
}

int TDataGrid::ColCount() const {
  return model_->columnCount() + 1;
}

int TDataGrid::RowCount() const {
  return model_->rowCount() + 1;
}

QString TDataGrid::Cell(int col, int row) const {
  if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return QString();
  if (row == 0 && col == 0) return cornerText_;
  if (row == 0) return model_->Title(col - 1);
  if (col == 0) return model_->headerData(row - 1, Qt::Vertical).toString();
  return model_->Text(row - 1, col - 1);
}

std::optional<TCell> TDataGrid::CurrentCell() const {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return std::nullopt;
  return TCell{current.column() + 1, current.row() + 1};
}

void TDataGrid::SetCurrentCell(int col, int row) {
  setCurrentIndex(model_->index(row - 1, col - 1));
}

void TDataGrid::RestoreCurrentCell(const std::optional<TCell>& before) {
  if (!before || RowCount() < 2 || ColCount() < 2) return;
  SetCurrentCell(std::min(before->col, ColCount() - 1), std::min(before->row, RowCount() - 1));
}

void TDataGrid::ShowRowNumberTitle() {
  cornerText_ = QString::fromLatin1(RowNumberTitle);
  if (corner_ != nullptr) corner_->update();
}

void TDataGrid::SetDefaultTitles() {
  ShowRowNumberTitle();
  for (int c = 1; c < ColCount() && c <= static_cast<int>(DefaultTitles.size()); ++c) {
    model_->SetTitle(c - 1, QString::fromLatin1(DefaultTitles[static_cast<std::size_t>(c - 1)]));
  }
  FitColumnsToTitlesAndValues();
}

void TDataGrid::FitColumnsToTitlesAndValues() {
  // The widest text the grid writes for a number: nine significant digits, a sign and an
  // exponent, as a cell draws it with its margins and its grid line.
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.features |= QStyleOptionViewItem::HasDisplay;
  option.text = QString::fromLatin1(WidestFloatText);
  const int valueWidth =
      style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width() +
      (showGrid() ? 1 : 0);
  for (int c = 0; c < model_->columnCount(); ++c) {
    setColumnWidth(
        c, std::max({DefaultColumnWidth, valueWidth, horizontalHeader()->sectionSizeHint(c)}));
  }
}

void TDataGrid::SetColumnTitles() {
  const TData* table = document_.DataTable();
  if (table == nullptr) return;
  const int n = table->VarCount;
  const bool sets = TDataTableModel::SetColumnShown(*table);
  if (ColCount() == TDataTableModel::DataColumnCount(*table) + ResultColumns + 1 &&
      (model_->Title(n + 2) == QLatin1String(SetColumnTitle)) == sets)
    return;
  ShowRowNumberTitle();
  QStringList titles;
  for (int k = 1; k <= n; ++k) titles << QStringLiteral("X%1 (disc. points)").arg(k);
  for (const char* title : FixedTitles) titles << QString::fromLatin1(title);
  if (sets) titles.insert(n + 2, QString::fromLatin1(SetColumnTitle));
  model_->SetTitles(titles);
}

std::vector<int> TDataGrid::SelectedTableRows() const {
  const TData* table = document_.DataTable();
  if (table == nullptr || !model_->ShowsTable()) return {};
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.push_back(index.row());
  if (rows.empty() && currentIndex().isValid()) rows.push_back(currentIndex().row());
  std::erase_if(rows, [table](int row) { return row < 0 || row >= table->RowCount; });
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void TDataGrid::RefreshRow(int index) {
  model_->ShowTableRow(index);
}

void TDataGrid::FillDataGrid() {
  const TData* table = document_.DataTable();
  if (table == nullptr) return;
  // The reset moves the current cell; the texts typed before still belong to the table being
  // replaced, so no move may commit until the refill is complete.
  filling_ = true;
  const std::optional<TCell> current = CurrentCell();
  SetColumnTitles();
  model_->ShowTable();
  const int n = table->VarCount;
  for (int i = 0; i < n && i < static_cast<int>(table->VarNames.size()); ++i) {
    model_->SetTitle(i, QString::fromStdString(table->VarNames[static_cast<std::size_t>(i)]));
  }
  FitColumnsToTitlesAndValues();
  RestoreCurrentCell(current);
  filling_ = false;
}

void TDataGrid::ShowResultColumns(TFormula& formula) {
  const TData* table = document_.DataTable();
  if (table == nullptr) return;
  ShowResults(std::make_shared<const std::vector<TRowResult>>(ComputeRowResults(*table, formula)));
}

void TDataGrid::ShowResults(const std::vector<TRowResult>& results) {
  ShowResults(std::make_shared<const std::vector<TRowResult>>(results));
}

void TDataGrid::ShowResults(std::shared_ptr<const std::vector<TRowResult>> results) {
  const TData* table = document_.DataTable();
  if (table == nullptr || ColCount() != TDataTableModel::DataColumnCount(*table) + ResultColumns + 1)
    return;
  model_->SetResults(std::move(results));
}

bool TDataGrid::ReadTypedCell(int row, int col, double& value) const {
  const std::optional<QString> typed = model_->TypedText(row - 1, col - 1);
  if (!typed) return true;
  const std::optional<double> number = TypedValue(*typed);
  if (number) value = *number;
  return number.has_value();
}

bool TDataGrid::ReadTypedSet(int row, TDataRec& rec, std::string& newSet) const {
  const int column = model_->SetColumn();
  if (column < 0) return true;
  const std::optional<QString> typed = model_->TypedText(row - 1, column);
  if (!typed) return true;
  const std::string name = typed->trimmed().toStdString();
  const TData& table = *document_.DataTable();
  if (const int found = FindSet(table, name); found >= 0) {
    rec.Set = static_cast<std::uint16_t>(found);
    return true;
  }
  std::optional<std::string> refusal = SetNameRefusal(name);
  if (!refusal && static_cast<int>(table.SetNames.size()) >= MaxSetCount) {
    refusal = "A table holds at most " + std::to_string(MaxSetCount) + " data sets";
  }
  if (refusal) {
    ShowException(*refusal);
    return false;
  }
  rec.Set = static_cast<std::uint16_t>(table.SetNames.size());
  newSet = name;
  return true;
}

void TDataGrid::Store(int index, const TDataRec& rec, const std::string& newSet, bool isNew) {
  if (!newSet.empty()) {
    document_.StoreRowInNewSet(index, rec, newSet);
  } else if (isNew) {
    document_.StoreNewRow(rec);
  } else {
    document_.StoreRow(index, rec);
  }
}

bool TDataGrid::CommitNewRow(int row) {
  if (!model_->RowTyped(row - 1)) return false;
  committing_ = true;
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{committing_};
  const TData* table = document_.DataTable();
  // Without a table, as many variables as the grid has X columns.
  const int n = table != nullptr ? table->VarCount : ColCount() - ResultColumns - 3;
  TDataRec rec(n);
  for (int col = 1; col <= n + 2; ++col) {
    double& value = col <= n ? rec.X[static_cast<std::size_t>(col - 1)] : col == n + 1 ? rec.Y : rec.W;
    if (!ReadTypedCell(row, col, value)) {
      const QString text = Cell(col, row);
      // Nothing of the row is stored: it is empty again, as a table row gets its values back.
      model_->ShowTableRow(row - 1);
      ShowException("'" + text.toStdString() + "' is not a valid floating point value");
      return false;
    }
  }
  // A new row belongs to the set of the row above it unless a set is typed.
  if (table != nullptr && table->RowCount > 0) rec.Set = table->Rows.back().Set;
  std::string newSet;
  if (table != nullptr && !ReadTypedSet(row, rec, newSet)) {
    model_->ShowTableRow(row - 1);
    return false;
  }
  Store(table != nullptr ? table->RowCount : 0, rec, newSet, true);
  ShowRowCount();
  return true;
}

void TDataGrid::ShowRowCount() {
  if (model_->ShowsTable()) {
    model_->ShowRowCount();
  } else if (document_.DataTable() != nullptr) {
    FillDataGrid();
  }
}

bool TDataGrid::CommitRow(int row) {
  if (!isEnabled() || committing_ || row < 1 || row >= RowCount()) return false;
  if (model_->IsNewRow(row - 1)) return CommitNewRow(row);
  TData* table = document_.DataTable();
  if (table == nullptr || row > table->RowCount) return false;
  committing_ = true;
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{committing_};

  const TDataRec& stored = table->GetRow(row - 1);
  TDataRec rec = stored;
  const int n = table->VarCount;
  std::string newSet;
  const auto changed = [&] {
    return rec.X != stored.X || rec.Y != stored.Y || rec.W != stored.W || rec.Set != stored.Set;
  };
  // The row's theoretical value and residuals belong to the X and Y values of the last run
  // and to its set's values: they go when any of them changes (a weight does not enter
  // them). Asked before the row is stored, since stored is the table's row itself.
  const auto fittedValuesChanged = [&] {
    return rec.X != stored.X || rec.Y != stored.Y || rec.Set != stored.Set;
  };
  const auto store = [&] {
    const bool stale = fittedValuesChanged();
    if (changed()) Store(row - 1, rec, newSet, false);
    if (stale) ClearResults(row - 1);
  };
  // The row's values are stored in column order up to the first cell that is no number;
  // then the whole row shows the table again, so grid and table never disagree.
  const auto refuse = [&](const QString& text) {
    store();
    model_->ShowTableRow(row - 1);
    ShowException("'" + text.toStdString() + "' is not a valid floating point value");
    return false;
  };
  // Only a typed cell is read; the others hold the table's value, to the last digit.
  const auto read = [&](int col, double& value) { return ReadTypedCell(row, col, value); };
  for (int i = 0; i < n; ++i) {
    if (!read(i + 1, rec.X[static_cast<std::size_t>(i)])) return refuse(Cell(i + 1, row));
  }
  double y = rec.Y;
  double w = rec.W;
  if (!read(n + 1, y)) return refuse(Cell(n + 1, row));
  if (!read(n + 2, w)) return refuse(Cell(n + 2, row));
  rec.Y = y;
  rec.W = w;
  if (!ReadTypedSet(row, rec, newSet)) {
    store();
    model_->ShowTableRow(row - 1);
    return false;
  }
  // An unchanged row of a document that is modified anyway counts as written, as it always
  // has; only a change is stored (and becomes one step of the undo history).
  if (!changed()) return document_.Modified();
  store();
  return true;
}

void TDataGrid::ClearResults(int index) {
  model_->ClearResults(index);
}

void TDataGrid::ShowResultsOfRow(int index) {
  model_->ShowResultsOfRow(index);
}

void TDataGrid::ShowNoTable() {
  filling_ = true;
  const std::optional<TCell> current = CurrentCell();
  model_->SetTitles(QStringList(static_cast<int>(DefaultTitles.size()), QString()));
  model_->ShowBlankRow();
  SetDefaultTitles();
  RestoreCurrentCell(current);
  filling_ = false;
}

void TDataGrid::CommitPendingEdit() {
  if (QWidget* editor = openEditor_.data(); editor != nullptr && state() == EditingState) {
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
  if (const std::optional<TCell> cell = CurrentCell()) CommitRow(cell->row);
}

QString TDataGrid::AllDataText() const {
  QStringList rows;
  rows.reserve(RowCount());
  for (int r = 0; r < RowCount(); ++r) {
    QStringList cells;
    cells.reserve(ColCount() - 1);
    for (int c = 1; c < ColCount(); ++c) cells.push_back(Cell(c, r));
    rows.push_back(cells.join(QLatin1Char('\t')));
  }
  return rows.join(QLatin1Char('\n'));
}

bool TDataGrid::MoveByEnter() {
  std::optional<TCell> cell = CurrentCell();
  if (!cell) return false;
  const TGridShape shape{ColCount() - ResultColumns, RowCount(), 1, 1};
  if (!MoveToNextCell(shape, document_.EnterGoesRight(), *cell)) {
    // The last cell: Enter still ends the row's editing, as leaving it would.
    CommitRow(cell->row);
    return false;
  }
  SetCurrentCell(cell->col, cell->row);
  return true;
}

bool TDataGrid::AcceptsKey(QChar key, const QString& remainingText) const {
  const std::optional<TCell> cell = CurrentCell();
  if (!cell || IsResultColumn(cell->col)) return false;
  // A set's name is any text.
  if (cell->col - 1 == model_->SetColumn()) return true;
  if (key.unicode() > 0x7f) return false;
  return FilterNumberKey(key.toLatin1(), remainingText.toStdString(), true);
}

void TDataGrid::keyPressEvent(QKeyEvent* event) {
  if (IsPlainEnterKey(event)) {
    MoveByEnter();
    event->accept();
    return;
  }
  // Down on the last row starts a new row below it, as in a spreadsheet, once the row is a
  // table row: a new row that was typed into is stored first, an empty one stays the last.
  if (event->key() == Qt::Key_Down && (event->modifiers() & ~Qt::KeypadModifier) == 0) {
    const std::optional<TCell> cell = CurrentCell();
    if (cell && cell->row == RowCount() - 1 && isEnabled()) {
      if (model_->IsNewRow(cell->row - 1)) CommitPendingEdit();
      if (document_.DataTable() != nullptr && !model_->IsNewRow(RowCount() - 2))
        model_->AddNewRow();
    }
  }
  // A typed character opens the cell's editor, which takes the character in place of the
  // cell's text; one the cell cannot take opens nothing (and starts no search by letters).
  const QChar typed = TypedCharacter(event);
  if (!typed.isNull() && !AcceptsKey(typed, QString())) {
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void TDataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // The base takes an open editor's text into its cell before the row is read.
  QTableView::currentChanged(current, previous);
  if (filling_ || !previous.isValid()) return;
  // A new row is stored whole, when it is left (or by Enter at its end, or Down): a move
  // within it, Tab to the next cell, goes on typing the same row.
  if (model_->IsNewRow(previous.row()) && current.isValid() && current.row() == previous.row())
    return;
  CommitRow(previous.row() + 1);
}

bool TDataGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == corner_ && corner_ != nullptr && event->type() == QEvent::Paint) {
    QStylePainter painter(corner_);
    QStyleOptionHeader option;
    option.initFrom(corner_);
    option.rect = corner_->rect();
    option.text = cornerText_;
    option.textAlignment = Qt::AlignCenter;
    option.position = QStyleOptionHeader::OnlyOneSection;
    // The button is disabled so that it selects nothing; its title is drawn as enabled.
    option.state |= QStyle::State_Raised | QStyle::State_Enabled;
    option.palette.setCurrentColorGroup(QPalette::Active);
    painter.drawControl(QStyle::CE_Header, option);
    return true;
  }
  return QTableView::eventFilter(watched, event);
}

void TDataGrid::OnFocusChanged(QWidget* old, QWidget* now) {
  const auto inside = [this](const QWidget* w) {
    return w != nullptr && (w == this || isAncestorOf(w));
  };
  if (filling_ || !inside(old) || inside(now)) return;
  if (const std::optional<TCell> cell = CurrentCell()) CommitRow(cell->row);
}

}  // namespace sa

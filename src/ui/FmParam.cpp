/*
 * Shows a formula's parameters and the settings of the chosen method in an editable grid, and
 * stores the edited values only when Ok finds them acceptable. EditMethodParameters opens the
 * dialog; its constructor lays out the columns, then FormCreate fills the rows, parameters first
 * and settings after them. The grid filters typed keys and remembers the text and number it first
 * showed, so an untouched cell gives back its exact number rather than the rounded text. BuOkClick
 * reads and checks the cells, limits and per-set entries before it writes to the model and the
 * data table. Row numbers and the lists kept beside the grid must stay in step throughout.
 */
#include "ui/FmParam.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "base/Messages.h"
#include "base/NumberText.h"
#include "data/GridKeys.h"
#include "engine/context/RunContext.h"
#include "engine/sets/SetTables.h"
#include "ui/SetParamsPanel.h"

namespace sa {
namespace {

constexpr int DialogHelpContext = 10;
// Width of the name and value columns; the narrower widths below are for the check box and bound
// columns.
constexpr int ColumnWidth = 120;
constexpr int FixedColumnWidth = 50;
constexpr int BoundColumnWidth = 100;
// The dialog of a table of several sets: room for the Shared column and the per-set table.
constexpr int SetsExtraWidth = 80;
constexpr int SetsHeight = 560;

// The user's decimal separator when it is one plain character, else '.'.
char UserDecimalSeparator() {
  // The result has to fit in one char, because ReadTypedNumber and WithUserSeparator both work
  // with a single character.
  const QString point = QLocale().decimalPoint();
  return point.size() == 1 && point.at(0).unicode() < 128 ? point.at(0).toLatin1() : '.';
}

// Turns the '.' of formatted text into the separator that ReadTypedNumber expects, so shown text
// can be typed back: with a decimal comma, 0.25 is shown as "0,25".
QString WithUserSeparator(std::string text) {
  const char separator = UserDecimalSeparator();
  if (separator != '.')
    for (char& c : text)
      if (c == '.') c = separator;
  return QString::fromStdString(text);
}

// The main Return key and the keypad's Enter count alike. The delegate and the grid both ask here,
// so they agree on which key presses are Enter.
bool IsEnter(const QKeyEvent* event) {
  return IsPlainEnter(event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter,
                      event->modifiers() & Qt::ShiftModifier, event->modifiers() & Qt::AltModifier,
                      event->modifiers() & Qt::ControlModifier);
}

// The cell editors report their keys to the grid, which filters them and handles Enter.
class TNumberDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The delegate's parent is the grid that created it, so the keys of every cell editor also
    // pass through TParamGrid::eventFilter.
    editor->installEventFilter(this->parent());
    return editor;
  }

 protected:
  // The delegate's own Enter handling would queue a second commit and close of an editor
  // that the grid has already closed, by then no editor of the view; Enter is left to the
  // grid's filter, which sees the key next.
  bool eventFilter(QObject* editor, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && IsEnter(static_cast<QKeyEvent*>(event))) return false;
    return QStyledItemDelegate::eventFilter(editor, event);
  }
};

}  // namespace

// Gives no value when the text is not a number; the callers then show the message and keep the
// dialog open.
std::optional<double> ReadTypedNumber(const QString& text) {
  return TryTextToFloat(text.toStdString(), UserDecimalSeparator());
}

// Six significant digits: 0.123456789 is shown as "0.123457". The text alone cannot restore the
// value, which is why the grid keeps the number beside it.
QString ShortNumberText(double value) {
  return WithUserSeparator(FormatDouble("%lg", value));
}

// Fifteen significant digits show 0.1 as "0.1", but one third still loses its last digits, so
// these texts too are compared with what was shown before they are parsed.
QString FullNumberText(double value) {
  return WithUserSeparator(FormatDouble("%.15lg", value));
}

void ShowNotANumber(const QString& text) {
  ShowException("'" + text.toStdString() + "' is not a valid floating point value");
}

// Unchanged text returns the original bound without parsing, so an upper bound of one third is not
// cut to 0.333333333333333. Blank text means no bound. On a bad number the message is shown, the
// result is false and the bound passed in is left as it was.
bool ReadBound(const QString& text, const QString& shownText, const std::optional<double>& shown,
               std::optional<double>& bound) {
  if (text == shownText) {
    bound = shown;
    return true;
  }
  if (text.trimmed().isEmpty()) {
    bound.reset();
    return true;
  }
  const std::optional<double> value = ReadTypedNumber(text);
  // A bound beyond the double range would be none in effect, but not in the user's eyes.
  if (!value || !std::isfinite(*value)) {
    ShowNotANumber(text);
    return false;
  }
  bound = value;
  return true;
}

TParamGrid::TParamGrid(QWidget* parent) : QTableWidget(0, 2, parent) {
  horizontalHeader()->hide();
  verticalHeader()->hide();
  horizontalHeader()->setDefaultSectionSize(ColumnWidth);
  horizontalHeader()->setStretchLastSection(true);
  setShowGrid(true);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // Typing, a double click or the platform's edit key opens a cell editor; a single click only
  // selects.
  setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                  QAbstractItemView::EditKeyPressed);
  // Tab leaves the grid for the next control instead of walking through the cells.
  setTabKeyNavigation(false);
  // The view does not take ownership of a delegate, so the grid is made its parent. That also
  // frees it with the grid and gives createEditor the object to install as filter.
  setItemDelegate(new TNumberDelegate(this));
}

// Appends one row and remembers its text and number at the same index, so entry k of both lists
// belongs to row k. Rows added or removed in another way would break ReadValues.
void TParamGrid::AddRow(const QString& name, double value, const QString& text) {
  const int row = rowCount();
  shownTexts_.push_back(text);
  shownValues_.push_back(value);
  insertRow(row);
  // The name column is fixed: shown like a header, neither selectable nor editable.
  setItem(row, 0, new QTableWidgetItem(name));
  SetInactiveCell(row, 0);
  setItem(row, 1, new QTableWidgetItem(text));
  // Further columns start inactive and AddLimitCells replaces the cells that apply, so the column
  // count must be final before the first row is added.
  for (int column = 2; column < columnCount(); ++column) SetInactiveCell(row, column);
  // The first row makes its value cell current, so typing can start there at once.
  if (row == 0) setCurrentCell(0, 1);
}

void TParamGrid::SetInactiveCell(int row, int column) {
  QTableWidgetItem* cell = item(row, column);
  if (cell == nullptr) {
    cell = new QTableWidgetItem();
    setItem(row, column, cell);
  }
  // Enabled alone means neither selectable, editable nor checkable; EnterPressed relies on these
  // flags to step over the cell.
  cell->setFlags(Qt::ItemIsEnabled);
  cell->setBackground(palette().button());
}

// Returns one number per row, or nothing after the first cell that is not a number. The message is
// then already shown and the focus is back in the grid.
std::optional<std::vector<double>> TParamGrid::ReadValues() {
  std::vector<double> values(static_cast<std::size_t>(rowCount()));
  for (int row = 0; row < rowCount(); ++row) {
    const auto r = static_cast<std::size_t>(row);
    const QString text = ValueText(row);
    // An untouched cell keeps its full precision: 0.123456789 shown as "0.123457" comes back as
    // 0.123456789. Only edited text is parsed.
    if (r < shownTexts_.size() && text == shownTexts_[r]) {
      values[r] = shownValues_[r];
      continue;
    }
    const std::optional<double> value = ReadTypedNumber(text);
    if (!value) {
      ShowNotANumber(text);
      setFocus();
      return std::nullopt;
    }
    values[r] = *value;
  }
  return values;
}

QString TParamGrid::Name(int row) const {
  const QTableWidgetItem* cell = item(row, 0);
  return cell ? cell->text() : QString();
}

QString TParamGrid::ValueText(int row) const {
  const QTableWidgetItem* cell = item(row, 1);
  return cell ? cell->text() : QString();
}

void TParamGrid::SetValueText(int row, const QString& text) {
  if (QTableWidgetItem* cell = item(row, 1)) cell->setText(text);
}

// True when the key must be swallowed. The current text of the cell or editor is passed along
// because whether a character fits can depend on what is already there.
bool TParamGrid::RefusesKey(const QKeyEvent* event, const QString& cellText) const {
  const QString text = event->text();
  // Only typed characters are judged; movement, editing and shortcut keys pass.
  if (text.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
    return false;
  const QChar c = text.at(0);
  // Control characters such as Tab and Escape pass unjudged; backspace is the exception and goes
  // on to the number filter.
  if (c.unicode() < 0x20 && c != QLatin1Char('\b')) return false;
  if (c.unicode() == 0x7f) return false;
  // Characters outside ASCII are refused before the conversion to a single char. This matches
  // UserDecimalSeparator, which never returns one.
  if (c.unicode() >= 128) return true;
  return !FilterNumberKey(c.toLatin1(), cellText.toStdString(), true);
}

void TParamGrid::EnterPressed() {
  // Down the column: a dialog's columns are of one kind each (values, bounds), and the
  // rows without limits leave gaps that Enter steps over.
  const int column = currentColumn();
  // Without a current cell the loop does not run and the focus simply moves on. From a Lower cell,
  // the search passes rows with an inactive cell in that column, such as the settings rows at the
  // bottom.
  for (int row = currentRow() + 1; currentRow() >= 0 && row < rowCount(); ++row) {
    const QTableWidgetItem* cell = item(row, column);
    if (cell != nullptr && (cell->flags() & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))) {
      setCurrentCell(row, column);
      return;
    }
  }
  // No usable cell is left below, so Enter moves on to the next control of the dialog.
  focusNextChild();
}

// Handles keys while no editor is open. A refused character is stopped here, before the base class
// would open an editor with it.
void TParamGrid::keyPressEvent(QKeyEvent* event) {
  if (IsEnter(event)) {
    EnterPressed();
    // An accepted Enter does not travel up to the dialog, where it would press the default Ok
    // button.
    event->accept();
    return;
  }
  const QTableWidgetItem* cell = currentItem();
  if (cell && (cell->flags() & Qt::ItemIsEditable) && RefusesKey(event, cell->text())) {
    event->accept();
    return;
  }
  QTableWidget::keyPressEvent(event);
}

// Sees the keys of an open cell editor, after the delegate has let them through. Returning true
// swallows the key.
bool TParamGrid::eventFilter(QObject* watched, QEvent* event) {
  auto* editor = qobject_cast<QLineEdit*>(watched);
  if (editor && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (IsEnter(key)) {
      // The text must be committed to the cell before the editor closes, or it would be lost.
      // NoHint stops the view from choosing a next cell itself; EnterPressed does that afterwards.
      commitData(editor);
      closeEditor(editor, QAbstractItemDelegate::NoHint);
      EnterPressed();
      return true;
    }
    if (RefusesKey(key, editor->text())) return true;
  }
  return QTableWidget::eventFilter(watched, event);
}

// Call it after the window title is set, since the width is measured from that text. It only ever
// raises the minimum width.
void ReserveTitleWidth(QWidget* dialog) {
  // Window managers draw titles in a bold face about the size of the application's; the
  // icon and each button take about a title bar's height in width.
  QFont titleFont = QApplication::font();
  titleFont.setBold(true);
  const int titleBar = dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight);
  // With a title 80 pixels wide and a title bar 30 high, the minimum becomes 80 + 5 * 30 = 230
  // pixels.
  const int needed =
      QFontMetrics(titleFont).horizontalAdvance(dialog->windowTitle()) + 5 * titleBar;
  dialog->setMinimumWidth(std::max(dialog->minimumWidth(), needed));
}

// Hands both buttons back through the reference parameters. They belong to the bar, and the bar to
// its parent, so the caller deletes none of them.
QWidget* MakeOkCancelBar(QWidget* parent, QPushButton*& ok, QPushButton*& cancel) {
  auto* bar = new QWidget(parent);
  ok = new QPushButton(QStringLiteral("&Ok"), bar);
  ok->setDefault(true);
  // With auto default off on both buttons, Ok stays the default button even when Cancel gets the
  // focus.
  ok->setAutoDefault(false);
  cancel = new QPushButton(QStringLiteral("&Cancel"), bar);
  cancel->setAutoDefault(false);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  return bar;
}

// Keeps references to the window and the model, so both must outlive the dialog. The grid's
// columns and the per-set panel have to exist before FormCreate adds rows.
TFormParam::TFormParam(IDocumentHost& window, TFormula& model, int method, int lossIndex,
                       QWidget* parent)
    : QDialog(parent), window_(window), model_(model), method_(method), lossIndex_(lossIndex) {
  setWindowTitle(QStringLiteral("Pararmeters"));
  ReserveTitleWidth(this);
  setProperty(HelpContextProperty, DialogHelpContext);
  StrGrid = new TParamGrid(this);
  StrGrid->setColumnCount(ColumnCount);
  StrGrid->setHorizontalHeaderLabels({QString(), QStringLiteral("Value"), QStringLiteral("Fixed"),
                                      QStringLiteral("Lower"), QStringLiteral("Upper")});
  StrGrid->horizontalHeaderItem(FixedColumn)
      ->setToolTip(QStringLiteral("A fixed parameter keeps its start value in every run"));
  StrGrid->horizontalHeaderItem(LowerColumn)
      ->setToolTip(QStringLiteral("The least value a run may give the parameter; empty for none"));
  StrGrid->horizontalHeaderItem(UpperColumn)
      ->setToolTip(
          QStringLiteral("The greatest value a run may give the parameter; empty for none"));
  StrGrid->horizontalHeader()->show();
  StrGrid->setColumnWidth(FixedColumn, FixedColumnWidth);
  StrGrid->setColumnWidth(LowerColumn, BoundColumnWidth);
  StrGrid->setColumnWidth(UpperColumn, BoundColumnWidth);
  PaBottom = MakeOkCancelBar(this, BuOk, BuCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(StrGrid, 1);
  // The Shared column and the per-set panel exist only for a table with more than one set.
  // Elsewhere a null SetParams stands for their absence.
  if (const TData* table = window_.DataTable(); table != nullptr && SetCount(*table) > 1) {
    StrGrid->setColumnCount(ColumnCount + 1);
    auto* shared = new QTableWidgetItem(QStringLiteral("Shared"));
    shared->setToolTip(QStringLiteral(
        "A shared parameter has one value for every data set in a global fit; the others "
        "are fitted per set"));
    StrGrid->setHorizontalHeaderItem(SharedColumn, shared);
    StrGrid->setColumnWidth(SharedColumn, FixedColumnWidth + 10);
    std::vector<TLastParam> params;
    for (int i = 0; i < model_.SymbolCount(); ++i) {
      const TFormulaSymbol* symbol = model_.SymbolAt(i);
      if (IsParameterName(*table, symbol->Name)) params.push_back({symbol->Name, symbol->Value});
    }
    SetParams = new TSetParamsPanel(*table, params, this);
    layout->addWidget(SetParams, 1);
    // A value typed for a parameter is every set's that has none of its own.
    connect(StrGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
      if (item->column() == ValueColumn && item->row() < parameterRows_)
        SetParams->ShowDocumentValue(StrGrid->Name(item->row()).toStdString(), item->text());
    });
  }
  layout->addWidget(PaBottom);
  // This comes to 2 * 120 + 50 + 2 * 100 + 40 = 530 pixels, or 610 with the per-set panel.
  const int width = 2 * ColumnWidth + FixedColumnWidth + 2 * BoundColumnWidth + 40;
  if (SetParams != nullptr) {
    resize(width + SetsExtraWidth, SetsHeight);
  } else {
    resize(width, 260);
  }
  connect(BuOk, &QPushButton::clicked, this, &TFormParam::BuOkClick);
  connect(BuCancel, &QPushButton::clicked, this, &TFormParam::BuCancelClick);
  // Runs after the panel is made, because FormCreate looks at SetParams to decide whether a row
  // gets a Shared check box.
  FormCreate();
  StrGrid->setFocus();
}

// Adds a row for each symbol that is not a data column, then one for each setting the method and
// loss offer. Without a table the symbols are all listed, with no limits and no settings.
void TFormParam::FormCreate() {
  TData* table = window_.DataTable();
  // Every name that is not a data variable is listed, "Weight" among them, whatever the
  // number of the table's variables.
  for (int i = 0; i < model_.SymbolCount(); ++i) {
    const TFormulaSymbol* symbol = model_.SymbolAt(i);
    if (table && DataColumn(*table, symbol->Name) >= 0) continue;
    StrGrid->AddRow(QString::fromStdString(symbol->Name), symbol->Value,
                    ShortNumberText(symbol->Value));
    // Only a free parameter has limits; "Weight" takes each row's weight.
    if (table && IsParameterName(*table, symbol->Name)) {
      const TParamLimit* stored = FindParamLimit(table->ParamLimits, symbol->Name);
      // The limit cells go into the row just added. A parameter with nothing stored starts unfixed
      // and without bounds.
      AddLimitCells(StrGrid->rowCount() - 1,
                    stored ? *stored : TParamLimit{symbol->Name, false, {}, {}}, symbol->Value);
      if (SetParams != nullptr) {
        auto* shared = new QTableWidgetItem();
        shared->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        shared->setCheckState(IsSharedParameter(*table, symbol->Name) ? Qt::Checked
                                                                      : Qt::Unchecked);
        StrGrid->setItem(StrGrid->rowCount() - 1, SharedColumn, shared);
      }
    }
  }
  // Marks the border between the two kinds of row: those before it are symbols, and row
  // parameterRows_ + k is the setting settings_[k].
  parameterRows_ = StrGrid->rowCount();
  if (!table) return;
  for (const TSettingRule& rule : SettingRules) {
    // A rule without an Offered test is not listed, nor is one whose test turns down this method
    // and loss.
    if (rule.Offered == nullptr || !rule.Offered(method_, lossIndex_)) continue;
    settings_.push_back(&rule);
    // The rule holds a pointer to a member of the table; BuOkClick writes the setting back through
    // the same pointer.
    const double value = table->*rule.Setting.TableField;
    StrGrid->AddRow(QString::fromLatin1("[%1]").arg(QLatin1String(rule.Setting.Name)), value,
                    FullNumberText(value));
  }
}

// Fills the Fixed, Lower and Upper cells of a row and records the limit and the bound texts as
// first shown. ReadLimits compares against that record to tell edited bounds from untouched ones.
void TFormParam::AddLimitCells(int row, const TParamLimit& limit, double value) {
  TLimitRow shown{row, limit, {}, {}};
  // The record takes the row's name, so later lookups and the stored limit use the model's
  // spelling.
  shown.Shown.Name = StrGrid->Name(row).toStdString();
  auto* fixed = new QTableWidgetItem();
  fixed->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  fixed->setCheckState(limit.Fixed ? Qt::Checked : Qt::Unchecked);
  StrGrid->setItem(row, FixedColumn, fixed);
  const auto boundCell = [&](TColumn column, const std::optional<double>& bound, QString& text) {
    text = bound ? FullNumberText(*bound) : QString();
    StrGrid->setItem(row, column, new QTableWidgetItem(text));
  };
  boundCell(LowerColumn, limit.Lower, shown.LowerText);
  boundCell(UpperColumn, limit.Upper, shown.UpperText);
  // A value on its bound (where a run may have stopped it) shows that bound in bold.
  const TLimitState state = LimitStateOf(shown.Shown, value);
  // Marked once, when the row is built: the bold face does not follow values or bounds typed
  // later.
  if (state == TLimitState::AtLower || state == TLimitState::AtUpper) {
    QTableWidgetItem* cell =
        StrGrid->item(row, state == TLimitState::AtLower ? LowerColumn : UpperColumn);
    QFont bold = cell->font();
    bold.setBold(true);
    cell->setFont(bold);
    cell->setToolTip(QStringLiteral("The value lies on this bound"));
  }
  limitRows_.push_back(shown);
}

// False as well where there is no such cell, as in a table of one set, or where the cell is
// inactive.
bool TFormParam::IsSharedChecked(int row) const {
  const QTableWidgetItem* cell = StrGrid->item(row, SharedColumn);
  return cell != nullptr && cell->checkState() == Qt::Checked;
}

bool TFormParam::IsFixedChecked(int row) const {
  const QTableWidgetItem* cell = StrGrid->item(row, FixedColumn);
  return cell != nullptr && cell->checkState() == Qt::Checked;
}

void TFormParam::SetFixedChecked(int row, bool fixed) {
  if (QTableWidgetItem* cell = StrGrid->item(row, FixedColumn))
    cell->setCheckState(fixed ? Qt::Checked : Qt::Unchecked);
}

QString TFormParam::BoundText(int row, TColumn column) const {
  const QTableWidgetItem* cell = StrGrid->item(row, column);
  return cell ? cell->text() : QString();
}

void TFormParam::SetBoundText(int row, TColumn column, const QString& text) {
  if (QTableWidgetItem* cell = StrGrid->item(row, column)) cell->setText(text);
}

// Returns the limits in the order of limitRows_, so that entry k of both belongs to the same
// parameter; BuOkClick and SetLimitRefusal index them together.
std::optional<std::vector<TParamLimit>> TFormParam::ReadLimits() {
  std::vector<TParamLimit> limits;
  for (const TLimitRow& shown : limitRows_) {
    // Starts from the limit as shown, which supplies the name; the check box and bounds are then
    // read over it.
    TParamLimit limit = shown.Shown;
    limit.Fixed = IsFixedChecked(shown.Row);
    const auto read = [&](TColumn column, const QString& shownText,
                          const std::optional<double>& shownValue, std::optional<double>& bound) {
      if (ReadBound(BoundText(shown.Row, column), shownText, shownValue, bound)) return true;
      StrGrid->setFocus();
      return false;
    };
    // A bad lower bound ends the test before the upper one is read, so the user gets one message
    // at a time.
    if (!read(LowerColumn, shown.LowerText, shown.Shown.Lower, limit.Lower) ||
        !read(UpperColumn, shown.UpperText, shown.Shown.Upper, limit.Upper))
      return std::nullopt;
    limits.push_back(limit);
  }
  return limits;
}

void TFormParam::BuOkClick() {
  // Every cell is read before anything is stored, so a bad cell leaves the model and the
  // table as they were.
  const std::optional<std::vector<double>> read = StrGrid->ReadValues();
  // ReadValues has already told the user what is wrong; returning without accept keeps the dialog
  // open for a correction.
  if (!read) return;
  const std::vector<double>& values = *read;
  const std::optional<std::vector<TParamLimit>> limits = ReadLimits();
  if (!limits) return;
  // The settings are checked from the bottom row upwards.
  for (int k = static_cast<int>(settings_.size()) - 1; k >= 0; --k) {
    // With 3 parameters and 2 settings, settings_[1] is read from values[4].
    const double value = values[static_cast<std::size_t>(parameterRows_ + k)];
    const std::string refusal = SettingRefusal(*settings_[static_cast<std::size_t>(k)], value);
    if (!refusal.empty()) {
      ShowError(refusal);
      StrGrid->setFocus();
      return;
    }
  }
  // Then each parameter's limits against the start value typed beside them.
  for (std::size_t k = 0; k < limitRows_.size(); ++k) {
    const double start = values[static_cast<std::size_t>(limitRows_[k].Row)];
    if (const std::optional<std::string> refusal = ParamLimitRefusal((*limits)[k], start)) {
      ShowError(*refusal);
      StrGrid->setFocus();
      return;
    }
  }
  // And each set's, where the set has a value or a limit of its own.
  std::optional<TSetParamsPanel::TRead> sets;
  if (SetParams != nullptr) {
    sets = SetParams->Read();
    // As with the grid, nothing has been stored yet when the panel's entries cannot be read.
    if (!sets) return;
    if (const std::optional<std::string> refusal = SetLimitRefusal(*sets, values, *limits)) {
      ShowError(*refusal);
      SetParams->Grid->setFocus();
      return;
    }
  }
  // Storing starts here, after the last check that can return early. The flag collects whether
  // anything really differs.
  bool changed = false;
  for (int row = 0; row < parameterRows_; ++row) {
    const std::string name = StrGrid->Name(row).toStdString();
    const double value = values[static_cast<std::size_t>(row)];
    const TFormulaSymbol* symbol = model_.FindSymbol(name);
    // An exact comparison works because untouched cells return the original number; comparing
    // parsed text would report rounding as a change.
    if (symbol && symbol->Value != value) changed = true;
    model_.SetValue(name, value);
  }
  if (TData* table = window_.DataTable()) {
    // Limits of names the model no longer has stay in the table: the project keeps them.
    for (const TParamLimit& limit : *limits) {
      const TParamLimit* stored = FindParamLimit(table->ParamLimits, limit.Name);
      // A parameter with no stored limit counts as unfixed and unbounded, so leaving its cells
      // alone does not mark the document as modified.
      const TParamLimit before = stored ? *stored : TParamLimit{limit.Name, false, {}, {}};
      if (before.Fixed != limit.Fixed || before.Lower != limit.Lower || before.Upper != limit.Upper)
        changed = true;
      SetParamLimit(table->ParamLimits, limit);
    }
    for (std::size_t k = 0; k < settings_.size(); ++k) {
      double& stored = (*table).*settings_[k]->Setting.TableField;
      const double value = values[static_cast<std::size_t>(parameterRows_) + k];
      if (stored != value) changed = true;
      stored = value;
    }
    // Without the per-set panel, the table's shared names, fit mode and set entries stay
    // untouched.
    if (sets) {
      std::vector<std::string> shared;
      for (const TLimitRow& row : limitRows_) {
        if (IsSharedChecked(row.Row)) shared.push_back(row.Shown.Name);
      }
      // Shared names the model no longer has stay, as their limits do.
      for (const std::string& name : table->SharedParams) {
        if (model_.FindSymbol(name) == nullptr) shared.push_back(name);
      }
      // The comparison must come before the moves below, which replace the table's old contents
      // and empty the new ones.
      changed = changed || shared != table->SharedParams || sets->Mode != table->SetFitMode ||
                sets->SetParams != table->SetParams;
      table->SharedParams = std::move(shared);
      table->SetFitMode = sets->Mode;
      table->SetParams = std::move(sets->SetParams);
    }
  }
  // Only ever sets the mark: pressing Ok without a change leaves the document's modified state as
  // it was.
  if (changed) window_.SetModified(true);
  accept();
}

// Checks the start value and limit that hold for each set and returns the first refusal, headed by
// the set's name. It needs a data table, which is certain here because the panel is only made with
// one.
std::optional<std::string> TFormParam::SetLimitRefusal(const TSetParamsPanel::TRead& sets,
                                                       const std::vector<double>& values,
                                                       const std::vector<TParamLimit>& limits) const {
  const TData& table = *window_.DataTable();
  for (std::size_t set = 0; set < sets.SetParams.size(); ++set) {
    const TSetParams& own = sets.SetParams[set];
    for (std::size_t k = 0; k < limitRows_.size(); ++k) {
      const std::string& name = limitRows_[k].Shown.Name;
      // The start value typed in the main grid applies unless the set has its own.
      double start = values[static_cast<std::size_t>(limitRows_[k].Row)];
      bool ownEntry = false;
      for (const TLastParam& value : own.Values) {
        if (value.Name == name) start = value.Value, ownEntry = true;
      }
      TParamLimit limit = limits[k];
      // A set's own limit replaces the whole common limit, not bound by bound. If the common start
      // is 1 with an upper bound of 10 and the set has its own upper bound of 0.5, then 1 is
      // checked against 0.5.
      if (const TParamLimit* ownLimit = FindParamLimit(own.Limits, name)) {
        limit = *ownLimit;
        ownEntry = true;
      }
      // With neither a value nor a limit of its own, the set uses the common pair, which BuOkClick
      // has already checked.
      if (!ownEntry) continue;
      if (const std::optional<std::string> refusal = ParamLimitRefusal(limit, start)) {
        return "Data set " + table.SetNames[set] + ": " + *refusal;
      }
    }
  }
  return std::nullopt;
}

// Edits live only in the cells until Ok, so there is nothing to undo.
void TFormParam::BuCancelClick() {
  reject();
}

// Blocks until the dialog is closed; changes reach the model and table through BuOkClick. A model
// without symbols opens no dialog, so the method's settings are not offered either.
void EditMethodParameters(IDocumentHost& window, TFormula& model, int method, int lossIndex,
                          QWidget* parent) {
  if (model.SymbolCount() == 0) return;
  TFormParam dialog(window, model, method, lossIndex, parent);
  dialog.exec();
}

}  // namespace sa

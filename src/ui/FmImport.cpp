// The import dialog. Every change of a control splits or plans the table again and redraws
// the preview, so what the dialog shows is always what Import would give.

#include "ui/FmImport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "base/Messages.h"
#include "data/PasteTable.h"
#include "ui/FileProgress.h"

namespace sa {
namespace {

// The captions of a column's role list, in the order of TRole.
constexpr const char* RoleCaptions[] = {"Variable (X)", "Observed (Y)", "Weight (W)", "Not used"};
// Format and ShowFormat treat index 1 as the comma and any other index as the point, so the order
// of these two captions is fixed.
constexpr char DecimalCaptions[][12] = {"Point (.)", "Comma (,)"};
constexpr int ProblemsShown = 8;
const QColor ProblemColour(255, 205, 205);

// The position found here doubles as the index in CbSeparator, because the constructor fills that
// list from Separators in the same order. A separator that is not in the table falls back to the
// first entry.
int SeparatorIndex(TSeparator separator) {
  for (std::size_t i = 0; i < Separators.size(); ++i) {
    if (Separators[i].Separator == separator) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace

// The text moves into a shared constant string, so every later split reads the same characters
// without copying them here. The controls get their first values before their signals are
// connected, so setting them up cannot start a second split.
TFormImport::TFormImport(std::string text, const QString& fileName, QWidget* parent,
                         TWorkProgress* progress)
    : QDialog(parent), text_(std::make_shared<const std::string>(std::move(text))) {
  setObjectName(QStringLiteral("FormImport"));
  setWindowTitle(QStringLiteral("Import Data"));
  resize(760, 520);

  LaFile = new QLabel(QFileInfo(fileName).fileName(), this);
  LaFile->setToolTip(fileName);
  CbSeparator = new QComboBox(this);
  for (const TSeparatorInfo& info : Separators)
    CbSeparator->addItem(QString::fromLatin1(info.Caption));
  CbDecimal = new QComboBox(this);
  for (const char* caption : DecimalCaptions) CbDecimal->addItem(QString::fromLatin1(caption));
  CkHeader = new QCheckBox(QStringLiteral("First row names the columns"), this);
  EdSkip = new QSpinBox(this);
  // The spin box clamps whatever is set or typed to this range, so Format never returns a negative
  // count of lines.
  EdSkip->setRange(0, 100000);

  // The format in two columns: how cells are told apart, and where the table starts.
  auto* format = new QGridLayout;
  // The buddy makes the letter after "&" in the caption move the focus to the control beside it.
  const auto label = [this](const char* text, QWidget* buddy) {
    auto* caption = new QLabel(QString::fromLatin1(text), this);
    caption->setBuddy(buddy);
    return caption;
  };
  format->addWidget(new QLabel(QStringLiteral("File:"), this), 0, 0);
  format->addWidget(LaFile, 0, 1, 1, 3);
  format->addWidget(label("&Separator:", CbSeparator), 1, 0);
  format->addWidget(CbSeparator, 1, 1);
  format->addWidget(label("Lines to s&kip:", EdSkip), 1, 2);
  format->addWidget(EdSkip, 1, 3);
  format->addWidget(label("&Decimal mark:", CbDecimal), 2, 0);
  format->addWidget(CbDecimal, 2, 1);
  format->addWidget(CkHeader, 2, 2, 1, 2);
  auto* comments =
      new QLabel(QStringLiteral("Lines starting with # and blank lines are passed over."), this);
  // Disabling a label only greys its text; it has no behaviour to lose.
  comments->setEnabled(false);
  format->addWidget(comments, 3, 0, 1, 4);
  format->setColumnStretch(1, 1);
  format->setColumnStretch(3, 1);

  GrPreview = new QTableWidget(this);
  GrPreview->setObjectName(QStringLiteral("GrPreview"));
  GrPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
  GrPreview->setSelectionMode(QAbstractItemView::NoSelection);
  GrPreview->horizontalHeader()->setDefaultSectionSize(110);
  GrPreview->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LaNotes = new QLabel(this);
  LaNotes->setWordWrap(true);
  // The notes can quote names that come from the file. With the format left to automatic
  // detection, a name that looks like markup would be rendered instead of shown.
  LaNotes->setTextFormat(Qt::PlainText);
  LaNotes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  LaNotes->setMinimumHeight(LaNotes->fontMetrics().height() * 4);

  Buttons = new QDialogButtonBox(this);
  // ActionRole keeps the box from emitting accepted on a click, so the dialog closes through
  // BuImportClick alone, and only once a table has been built.
  BuImport = Buttons->addButton(QStringLiteral("&Import"), QDialogButtonBox::ActionRole);
  BuImport->setDefault(true);
  Buttons->addButton(QDialogButtonBox::Cancel);
  connect(BuImport, &QPushButton::clicked, this, &TFormImport::BuImportClick);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(format);
  layout->addWidget(GrPreview, 1);
  layout->addWidget(LaNotes);
  layout->addWidget(Buttons);

  // Reformat takes its format from the controls, so the detected one must be put there first. It
  // is called directly, not through ReformatByControls, so that a cancel leaves the constructor.
  // The roles are still empty here, so any split with columns gets the default roles.
  ShowFormat(DetectTableFormat(*text_));
  Reformat(progress);

  // Other lines skipped make the whole format worth guessing again, a new separator the
  // decimal mark and the header.
  const auto redetect = [this](bool keepSeparator) {
    if (updating_) return;
    // Left empty after a change of the skipped lines, which lets the detection choose a separator;
    // after a change of the separator it carries the user's choice.
    std::optional<TSeparator> separator;
    if (keepSeparator) {
      separator = Separators[static_cast<std::size_t>(CbSeparator->currentIndex())].Separator;
    }
    ShowFormat(DetectTableFormat(*text_, EdSkip->value(), separator));
    ReformatByControls(true);
  };
  // The handlers hold copies of redetect, since the local one ends with the constructor.
  connect(CbSeparator, &QComboBox::currentIndexChanged, this, [redetect] { redetect(true); });
  connect(EdSkip, &QSpinBox::valueChanged, this, [redetect] { redetect(false); });
  // The split reads the numbers, so another decimal mark splits again (the columns stay).
  connect(CbDecimal, &QComboBox::currentIndexChanged, this, [this] {
    if (!updating_) ReformatByControls(false);
  });
  connect(CkHeader, &QCheckBox::toggled, this, [this] {
    if (!updating_) ReformatByControls(false);
  });
}

TFormImport::~TFormImport() = default;

TTableFormat TFormImport::Format() const {
  TTableFormat format;
  // The index needs no check for -1: the list is filled in the constructor and never emptied.
  format.Separator = Separators[static_cast<std::size_t>(CbSeparator->currentIndex())].Separator;
  format.DecimalMark = CbDecimal->currentIndex() == 1 ? ',' : '.';
  format.HasHeader = CkHeader->isChecked();
  format.SkipLines = EdSkip->value();
  return format;
}

// The rollback restores the former value of updating_ instead of clearing it. Called from inside
// ReformatByControls, it therefore leaves the handlers quiet until the split is over.
void TFormImport::ShowFormat(const TTableFormat& format) {
  const QScopedValueRollback<bool> quiet(updating_, true);
  CbSeparator->setCurrentIndex(SeparatorIndex(format.Separator));
  CbDecimal->setCurrentIndex(format.DecimalMark == ',' ? 1 : 0);
  CkHeader->setChecked(format.HasHeader);
  EdSkip->setValue(format.SkipLines);
}

void TFormImport::Reformat(TWorkProgress* progress, bool newColumns) {
  // The state changes only once the split is whole, so a cancel has nothing to undo.
  const TTableFormat format = Format();
  // A cancel is thrown out of this call, before split_, the roles or the plan are touched.
  TTextTable split = SplitTable(text_, format, progress);
  ShowFormat(format);  // should a control have moved while the split ran
  split_ = std::move(split);
  // With four columns before and after, another decimal mark keeps the four roles, while another
  // separator passes newColumns and resets them. A change from four columns to five resets them in
  // either case, which keeps roles_ at one entry per column.
  if (newColumns || static_cast<int>(roles_.size()) != split_.ColumnCount) {
    const TColumnRoles defaults = DefaultColumnRoles(split_);
    // Columns that the defaults do not mention stay unused, and no column starts as the weight. A
    // negative Y means that no observed column was found.
    roles_.assign(static_cast<std::size_t>(split_.ColumnCount), TRole::Unused);
    for (const int x : defaults.X) roles_[static_cast<std::size_t>(x)] = TRole::Variable;
    if (defaults.Y >= 0) roles_[static_cast<std::size_t>(defaults.Y)] = TRole::Observed;
  }
  // Needed even when the roles stay, since the plan was made from the split just replaced.
  Replan();
}

void TFormImport::ReformatByControls(bool newColumns) {
  // The progress dialog runs the event loop at each report; a control changed meanwhile (a
  // spin box's auto-repeat) must not start a split inside this one.
  const QScopedValueRollback<bool> quiet(updating_, true);
  try {
    // The tooltip holds the whole file name as given to the constructor; the label's own text is
    // only its last part.
    TFileProgress progress(this, FileWorkLabel("Splitting", LaFile->toolTip()));
    Reformat(progress.Progress(), newColumns);
  } catch (const TWorkCancelled&) {
    // Replan is what updates shownFormat_, and a cancelled split never gets that far, so it still
    // describes split_ and the preview.
    ShowFormat(shownFormat_);  // the choice that the preview still shows
  }
}

// Walks the columns from left to right, so X is in ascending order: Variable, Unused, Observed,
// Variable gives X = {0, 3} and Y = 2. ShowPreview relies on this order to match the planned names
// to their columns.
TColumnRoles TFormImport::RolesOf() const {
  TColumnRoles roles;
  for (std::size_t c = 0; c < roles_.size(); ++c) {
    const int column = static_cast<int>(c);
    switch (roles_[c]) {
      case TRole::Variable:
        roles.X.push_back(column);
        break;
      case TRole::Observed:
        roles.Y = column;
        break;
      case TRole::Weight:
        roles.W = column;
        break;
      case TRole::Unused:
        break;
    }
  }
  return roles;
}

void TFormImport::Replan() {
  shownFormat_ = Format();
  // Dropped before planning, because a throw below skips the assignment and would otherwise leave
  // the old plan beside the new error. Afterwards either plan_ is set and error_ is empty, or the
  // reverse.
  plan_.reset();
  error_.clear();
  try {
    const TTableFormat format = Format();
    if (format.Separator == TSeparator::Comma && format.DecimalMark == ',') {
      throw TError("A comma cannot be the separator and the decimal mark");
    }
    if (split_.Records.empty()) throw TError("No data rows");
    plan_ = PlanImport(split_, RolesOf());
  } catch (const TError& e) {
    error_ = e.what();
  }
  // Both run after a failure too: the preview then appears without marks or new names, and the
  // notes show the error.
  ShowPreview();
  ShowNotes();
}

void TFormImport::SetColumnRole(int column, TRole role) {
  if (column < 0 || column >= static_cast<int>(roles_.size())) return;
  if (role == TRole::Observed || role == TRole::Weight) {
    // Keeps at most one observed and one weight column. If column 2 is observed and column 0 is
    // chosen instead, column 2 becomes a variable here and column 0 gets the role below.
    for (TRole& other : roles_) {
      if (other == role) other = TRole::Variable;
    }
  }
  // Must follow the loop, which also turns this very column into a variable when it already had
  // the role. Roles do not affect the split, so planning again is enough.
  roles_[static_cast<std::size_t>(column)] = role;
  Replan();
}

TFormImport::TRole TFormImport::ColumnRole(int column) const {
  if (column < 0 || column >= static_cast<int>(roles_.size())) return TRole::Unused;
  return roles_[static_cast<std::size_t>(column)];
}

void TFormImport::ShowPreview() {
  const int columns = split_.ColumnCount;
  // With 30 records the preview shows 20, and the grid has 21 rows because row 0 holds the role
  // lists.
  const int records = std::min(static_cast<int>(split_.Records.size()), PreviewRows);
  // Items are replaced, not cleared: the role lists stay, since the list a user just chose
  // from is still at work when its choice arrives here.
  GrPreview->setColumnCount(columns);
  // Shrinking the grid deletes the cells beyond the new size together with their role lists, so no
  // list remains for a column that is gone.
  GrPreview->setRowCount(records + 1);

  // The names the columns get: a variable's name as it will be, the other roles' own.
  std::vector<QString> titles(static_cast<std::size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    const bool named = static_cast<std::size_t>(c) < split_.Header.size() &&
                       !split_.Header[static_cast<std::size_t>(c)].empty();
    titles[static_cast<std::size_t>(c)] =
        named ? QString::fromStdString(split_.Header[static_cast<std::size_t>(c)])
              : QStringLiteral("Column %1").arg(c + 1);
  }
  if (plan_) {
    const TColumnRoles roles = RolesOf();
    // The name at position i belongs to column X[i], not to column i: with X = {0, 3}, the second
    // name goes to the title of column 3.
    for (std::size_t i = 0; i < roles.X.size() && i < plan_->VarNames.size(); ++i) {
      QString& title = titles[static_cast<std::size_t>(roles.X[i])];
      const QString name = QString::fromStdString(plan_->VarNames[i]);
      if (name != title) title += QStringLiteral(" \u2192 ") + name;
    }
  }
  for (int c = 0; c < columns; ++c) {
    GrPreview->setHorizontalHeaderItem(c,
                                       new QTableWidgetItem(titles[static_cast<std::size_t>(c)]));
  }

  GrPreview->setVerticalHeaderItem(0, new QTableWidgetItem(QStringLiteral("Role")));
  for (int c = 0; c < columns; ++c) {
    // Only a column that is new to the grid has no list yet; the others keep theirs and just get
    // their index set below.
    auto* role = qobject_cast<QComboBox*>(GrPreview->cellWidget(0, c));
    if (role == nullptr) {
      role = new QComboBox(GrPreview);
      for (const char* caption : RoleCaptions) role->addItem(QString::fromLatin1(caption));
      // The signal activated comes from a user's choice only, not from setCurrentIndex, so
      // redrawing cannot call back into SetColumnRole. The index is cast straight to TRole, which
      // ties the captions to the order of that enum.
      connect(role, &QComboBox::activated, this,
              [this, c](int index) { SetColumnRole(c, static_cast<TRole>(index)); });
      GrPreview->setCellWidget(0, c, role);
    }
    const QSignalBlocker quiet(role);
    role->setCurrentIndex(static_cast<int>(ColumnRole(c)));
  }

  // The preview's rows only: their texts split again from the first records alone, and
  // the problems up to the last line shown.
  const int lastLine = records > 0 ? split_.Records[static_cast<std::size_t>(records - 1)].Line : 0;
  std::set<std::pair<int, int>> faulty;  // (line, column) from 1
  if (plan_) {
    for (const TCellProblem& problem : plan_->Problems) {
      if (problem.Line > lastLine) break;
      faulty.insert({problem.Line, problem.Column});
    }
  }
  for (int r = 0; r < records; ++r) {
    const TTextRecord& record = split_.Records[static_cast<std::size_t>(r)];
    const std::vector<std::string> texts = split_.RecordCells(static_cast<std::size_t>(r));
    // The row is labelled with the record's line, not its position, so it matches the line numbers
    // of the problems.
    GrPreview->setVerticalHeaderItem(r + 1, new QTableWidgetItem(QString::number(record.Line)));
    for (int c = 0; c < columns; ++c) {
      // A record may have fewer cells than the table has columns; the rest are drawn blank.
      const bool present = static_cast<std::size_t>(c) < texts.size();
      auto* cell = new QTableWidgetItem(
          present ? QString::fromStdString(texts[static_cast<std::size_t>(c)]) : QString());
      // Problems count columns from 1, the grid from 0.
      if (faulty.count({record.Line, c + 1}) != 0) cell->setBackground(ProblemColour);
      if (ColumnRole(c) == TRole::Unused)
        cell->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
      // The grid takes ownership of the item and deletes the one it replaces.
      GrPreview->setItem(r + 1, c, cell);
    }
  }
  // Wide enough for each title, its new name and the role list.
  GrPreview->resizeColumnsToContents();
}

void TFormImport::ShowNotes() {
  BuImport->setEnabled(plan_.has_value());
  if (!plan_) {
    LaNotes->setText(QString::fromStdString(error_));
    return;
  }
  const auto count = [](int n, const char* singular, const char* plural) {
    return QString::fromStdString(CountText(static_cast<std::size_t>(n), singular, plural));
  };
  QStringList lines;
  lines << count(plan_->RecordCount, "row", "rows") + QStringLiteral(", ") +
               count(static_cast<int>(RolesOf().X.size()), "variable", "variables");
  if (const std::string renamed = RenamedColumnsText(*plan_); !renamed.empty()) {
    // The text has line breaks that must become one line. "Heading:", "a", "b" on three lines
    // first turns into "Heading:; a; b", and the second replacement mends the start to "Heading:
    // a; b". The order of the two matters.
    lines << QString::fromStdString(renamed)
                 .replace(QLatin1Char('\n'), QStringLiteral("; "))
                 .replace(QStringLiteral(":; "), QStringLiteral(": "));
  }
  if (!plan_->Problems.empty()) {
    lines << count(plan_->ProblemRows, "row", "rows") +
                 QStringLiteral(
                     " with empty or non-numeric cells, which Import offers to leave out:");
    lines << QString::fromStdString(ProblemListText(plan_->Problems, ProblemsShown));
  }
  LaNotes->setText(lines.join(QLatin1Char('\n')));
}

void TFormImport::BuImportClick() {
  // The button is disabled without a plan, but the method is public and can be called directly.
  if (!plan_) return;
  if (!AgreeToLeaveOutProblemRows(*plan_, "import")) return;
  try {
    TReadNotes notes;
    TFileProgress progress(this, FileWorkLabel("Importing", LaFile->toolTip()));
    // Uses the split, roles and plan behind the preview, so nothing is detected or planned anew at
    // this point.
    table_ = BuildImportedTable(split_, RolesOf(), *plan_, true, notes, progress.Progress());
    ShowReadNotes(notes);
  } catch (const TError& e) {
    // The dialog stays open after an error, so the format or the roles can be changed and Import
    // tried again.
    ShowError(e.what());
    return;
  } catch (const TWorkCancelled&) {
    // The dialog stays, with its choices, for another try or its own Cancel.
    table_.reset();
    return;
  }
  // Reached only with table_ filled; the caller collects it with TakeTable once exec has returned.
  accept();
}

}  // namespace sa

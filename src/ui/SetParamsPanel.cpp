// The per-set part of the parameters dialog.

#include "ui/SetParamsPanel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "engine/sets/SetTables.h"
#include "ui/FmParam.h"

namespace sa {
namespace {

// The choices of the fit mode, in the order of TSetFitMode.
constexpr const char* ModeCaptions[] = {"Each set separately", "Global"};

// The set's own limit for the parameter, or nullptr when it takes the document's. SetParams may be
// shorter than the list of sets, so a set past its end simply has nothing of its own.
const TParamLimit* OwnLimit(const TData& table, int set, const std::string& name) {
  if (static_cast<std::size_t>(set) >= table.SetParams.size()) return nullptr;
  return FindParamLimit(table.SetParams[static_cast<std::size_t>(set)].Limits, name);
}

// The set's own start value by name, the first match; nullptr means that the document's value
// applies. The pointer leads into the table's own vector, so it holds only until that vector
// changes.
const TLastParam* OwnValue(const TData& table, int set, const std::string& name) {
  if (static_cast<std::size_t>(set) >= table.SetParams.size()) return nullptr;
  for (const TLastParam& value : table.SetParams[static_cast<std::size_t>(set)].Values) {
    if (value.Name == name) return &value;
  }
  return nullptr;
}

// A cell of what a set takes from the document: in the palette's grey, so a set's own
// entries stand out.
void ShowInherited(QTableWidgetItem* cell, bool inherited) {
  cell->setForeground(inherited ? QPalette().color(QPalette::Disabled, QPalette::Text)
                                : QPalette().color(QPalette::Text));
  cell->setToolTip(inherited ? QStringLiteral("The document's, until changed for this set")
                             : QString());
}

}  // namespace

// Rows are laid out set by set, and within a set in the order of params, with one entry of rows_
// per grid row. ShowDocumentValue and Read rely on this shared index, so the grid must not be
// sorted or get rows of its own. With 3 parameters, the second parameter of set 1 (counted from 0)
// is row 1 * 3 + 1 = 4.
TSetParamsPanel::TSetParamsPanel(const TData& table, const std::vector<TLastParam>& params,
                                 QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("SetParams"));
  Mode = new QComboBox(this);
  Mode->setObjectName(QStringLiteral("SetFitMode"));
  for (const char* caption : ModeCaptions) Mode->addItem(QString::fromLatin1(caption));
  // Index 1 stands for Global here and again in Read; a change in the order of ModeCaptions must
  // be made in both places.
  Mode->setCurrentIndex(table.SetFitMode == TSetFitMode::Global ? 1 : 0);
  Mode->setToolTip(QStringLiteral(
      "Each set separately: one fit per set. Global: one fit of every row, the shared "
      "parameters common to all sets"));

  Grid = new QTableWidget(this);
  Grid->setObjectName(QStringLiteral("SetParamsGrid"));
  Grid->setColumnCount(ColumnCount);
  Grid->setHorizontalHeaderLabels({QStringLiteral("Set"), QStringLiteral("Parameter"),
                                   QStringLiteral("Value"), QStringLiteral("Fixed"),
                                   QStringLiteral("Lower"), QStringLiteral("Upper")});
  Grid->verticalHeader()->hide();
  Grid->setColumnWidth(FixedColumn, 50);
  for (int set = 0; set < SetCount(table); ++set) {
    for (const TLastParam& documentValue : params) {
      const std::string& param = documentValue.Name;
      TRow row;
      row.Set = set;
      row.Param = param;
      const TLastParam* own = OwnValue(table, set, param);
      row.OwnValue = own != nullptr;
      row.Value = own != nullptr ? own->Value : documentValue.Value;
      // The text is kept beside the exact number: Read compares the cell with it and, when they
      // are equal, returns Value itself instead of parsing the digits shown.
      row.ValueText = ShortNumberText(row.Value);
      const TParamLimit* limit = OwnLimit(table, set, param);
      // Noted before the fallback below, after which limit may point to the document's entry and
      // no longer tells whose it is.
      row.OwnLimit = limit != nullptr;
      // The set's limit comes first, then the document's, and with neither the parameter is free
      // and has no bounds.
      if (limit == nullptr) limit = FindParamLimit(table.ParamLimits, param);
      row.Limit = limit != nullptr ? *limit : TParamLimit{param, false, {}, {}};
      row.LowerText = row.Limit.Lower ? FullNumberText(*row.Limit.Lower) : QString();
      row.UpperText = row.Limit.Upper ? FullNumberText(*row.Limit.Upper) : QString();

      const int r = Grid->rowCount();
      Grid->insertRow(r);
      const auto fixedText = [&](int column, const QString& text) {
        auto* cell = new QTableWidgetItem(text);
        // Without the editable flag the set and parameter names cannot be typed over; Read takes
        // both from rows_ and not from these cells.
        cell->setFlags(Qt::ItemIsEnabled);
        Grid->setItem(r, column, cell);
      };
      // SetNames must hold a name for each set that SetCount reports, as the index is not checked
      // here.
      fixedText(SetColumn, QString::fromStdString(table.SetNames[static_cast<std::size_t>(set)]));
      fixedText(ParameterColumn, QString::fromStdString(param));
      auto* value = new QTableWidgetItem(row.ValueText);
      ShowInherited(value, !row.OwnValue);
      Grid->setItem(r, ValueColumn, value);
      auto* fixed = new QTableWidgetItem();
      fixed->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      fixed->setCheckState(row.Limit.Fixed ? Qt::Checked : Qt::Unchecked);
      Grid->setItem(r, FixedColumn, fixed);
      // Both bounds take their colour from the one OwnLimit flag, because a limit is owned as a
      // whole: a set that changed just its lower bound owns the upper one and the Fixed mark too.
      for (const auto& [column, text] : {std::pair{LowerColumn, row.LowerText},
                                         std::pair{UpperColumn, row.UpperText}}) {
        auto* bound = new QTableWidgetItem(text);
        ShowInherited(bound, !row.OwnLimit);
        Grid->setItem(r, column, bound);
      }
      rows_.push_back(std::move(row));
    }
  }
  Grid->resizeColumnToContents(SetColumn);

  auto* form = new QFormLayout();
  form->setContentsMargins(0, 0, 0, 0);
  form->addRow(QStringLiteral("&Fit the data sets:"), Mode);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(form);
  layout->addWidget(new QLabel(QStringLiteral("Start values and limits of each data set:"), this));
  layout->addWidget(Grid, 1);
}

// Rows are passed over when the set has its own value or when the user has already typed something
// else into the cell, which shows as a text different from ValueText.
void TSetParamsPanel::ShowDocumentValue(const std::string& param, const QString& text) {
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    TRow& row = rows_[r];
    QTableWidgetItem* cell = Grid->item(static_cast<int>(r), ValueColumn);
    // Only a cell still showing the document's value follows it.
    if (row.Param != param || row.OwnValue || cell->text() != row.ValueText) continue;
    // ValueText must move together with the cell. If it kept the old text, Read would take the new
    // one for an entry of the set, and the next call would no longer recognise the row as
    // following the document.
    row.ValueText = text;
    // A text that does not read as a number leaves Value at the last number, while the cell still
    // shows what was typed.
    if (const std::optional<double> value = ReadTypedNumber(text)) row.Value = *value;
    cell->setText(text);
  }
}

// Builds a fresh result and stops at the first cell it cannot read, so the caller gets either all
// sets or nothing. Value and limit are decided separately: a set can have its own start value and
// still take the document's limits.
std::optional<TSetParamsPanel::TRead> TSetParamsPanel::Read() const {
  TRead read;
  read.Mode = Mode->currentIndex() == 1 ? TSetFitMode::Global : TSetFitMode::Separate;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const TRow& row = rows_[r];
    const int gridRow = static_cast<int>(r);
    // Sets come in ascending order, so this adds an entry when a set's first row is reached. The
    // entry is made even if the set turns out to own nothing, which keeps the index in SetParams
    // equal to the set's number.
    if (read.SetParams.size() <= static_cast<std::size_t>(row.Set)) {
      read.SetParams.resize(static_cast<std::size_t>(row.Set) + 1);
    }
    TSetParams& own = read.SetParams[static_cast<std::size_t>(row.Set)];

    const QString valueText = Grid->item(gridRow, ValueColumn)->text();
    // An untouched cell adds an entry only if the set had its own value before; an inherited one
    // adds none and goes on following the document. A cell of blanks fails both tests and so drops
    // the set's own value.
    if (valueText == row.ValueText) {
      if (row.OwnValue) own.Values.push_back({row.Param, row.Value});
    } else if (!valueText.trimmed().isEmpty()) {
      const std::optional<double> value = ReadTypedNumber(valueText);
      if (!value) {
        ShowNotANumber(valueText);
        Grid->setFocus();
        return std::nullopt;
      }
      own.Values.push_back({row.Param, *value});
    }

    // Starts as a copy of the limit shown, so the name and whatever the cells leave alone carry
    // over. The comparison with row.Limit further down then tells whether anything changed.
    TParamLimit limit = row.Limit;
    limit.Fixed = Grid->item(gridRow, FixedColumn)->checkState() == Qt::Checked;
    // The shown text and bound go in with the cell's text, so that an untouched cell can keep its
    // exact bound. When the lower bound fails, the upper one is not read.
    if (!ReadBound(Grid->item(gridRow, LowerColumn)->text(), row.LowerText, row.Limit.Lower,
                   limit.Lower) ||
        !ReadBound(Grid->item(gridRow, UpperColumn)->text(), row.UpperText, row.Limit.Upper,
                   limit.Upper)) {
      Grid->setFocus();
      return std::nullopt;
    }
    // A limit as shown stays the document's; a changed one, even to none, is the set's.
    if (row.OwnLimit || !(limit == row.Limit)) own.Limits.push_back(limit);
  }
  return read;
}

}  // namespace sa

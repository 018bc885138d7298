/*
 * Lets the user edit the first nTi entries of the data table's Ti in a modal dialog. The
 * constructor copies them into the grid, and OK reads the whole grid, checks each value against
 * the rule for Ti and writes back only when all pass; Cancel leaves the table alone. The table is
 * asked from the window again on OK, not kept from construction.
 */
#include "ui/StartTemperaturesDialog.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "base/Messages.h"
#include "engine/settings/SettingRules.h"

namespace sa {

TStartTemperaturesDialog::TStartTemperaturesDialog(IDocumentHost& window, QWidget* parent) : QDialog(parent), window_(window) {
  setWindowTitle(QStringLiteral("Pararmeters"));
  ReserveTitleWidth(this);
  setProperty(HelpContextProperty, 10);
  StrGrid = new TParamGrid(this);
  // Sets BuOk and BuCancel, which are null until then, so the connects must come after it.
  PaBottom = MakeOkCancelBar(this, BuOk, BuCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(StrGrid, 1);
  layout->addWidget(PaBottom);
  resize(280, 260);
  connect(BuOk, &QPushButton::clicked, this, &TStartTemperaturesDialog::BuOkClick);
  connect(BuCancel, &QPushButton::clicked, this, &TStartTemperaturesDialog::BuCancelClick);

  if (const TData* table = window_.DataTable()) {
    for (int i = 0; i < table->nTi; ++i) {
      const double value = table->Ti[static_cast<std::size_t>(i)];
      StrGrid->AddRow(QString::number(i + 1), value, FullNumberText(value));
    }
  }
  StrGrid->setFocus();
}

void TStartTemperaturesDialog::BuOkClick() {
  TData* table = window_.DataTable();
  if (!table) {
    reject();
    return;
  }
  // All cells are read first: a cell that is no number stores nothing.
  const std::optional<std::vector<double>> read = StrGrid->ReadValues();
  if (!read) return;
  const std::vector<double>& values = *read;
  // Bounded by both lengths, as the table is fetched anew: with 5 rows in the grid and nTi now 3,
  // only the first 3 are checked and stored.
  const int count = std::min(table->nTi, static_cast<int>(values.size()));
  for (int row = 0; row < count; ++row) {
    // A value that is not a number compares false and is refused too.
    const std::string refusal =
        SettingRefusal(SettingRule(TSettingId::Ti), values[static_cast<std::size_t>(row)], row + 1);
    if (!refusal.empty()) {
      ShowError(refusal);
      StrGrid->setFocus();
      return;
    }
  }
  // An exact comparison, so confirming equal values does not mark the document changed. Entries of
  // Ti from count on are left as they are.
  if (!std::equal(values.begin(), values.begin() + count, table->Ti.begin())) {
    std::copy(values.begin(), values.begin() + count, table->Ti.begin());
    window_.SetModified(true);
  }
  accept();
}

void TStartTemperaturesDialog::BuCancelClick() {
  reject();
}

void EditInitialTemperatures(IDocumentHost& window, QWidget* parent) {
  if (!window.DataTable()) return;
  TStartTemperaturesDialog dialog(window, parent);
  dialog.exec();
}

}  // namespace sa

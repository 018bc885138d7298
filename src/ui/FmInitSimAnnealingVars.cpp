/*
 * Lets the user edit the start values of an annealing run in a block that belongs to the caller.
 * The fields are filled from the block, and nothing flows back until OK has read and checked every
 * value, so a refused value or Cancel leaves the block as it was. Whether C takes part is decided
 * once, in the constructor, by hiding its field; the OK handler reads that state back.
 * EditAnnealStart wraps the whole exchange in one modal call.
 */
#include "ui/FmInitSimAnnealingVars.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <string>
#include <utility>

#include "base/Messages.h"
#include "base/NumberText.h"
#include "engine/settings/RunSettings.h"
#include "engine/settings/SettingRules.h"
#include "ui/FmParam.h"
#include "ui/StartTemperaturesDialog.h"

namespace sa {
namespace {

// A field left as shown keeps the block's exact value; anything else is read as typed, and
// text that is no number reads as -1, which every check refuses.
double FieldValue(const QLineEdit* field, double blockValue) {
  // Compares with the same formatting that filled the field, so an untouched field returns the
  // stored double itself, not one parsed back from its text.
  if (field->text() == FullNumberText(blockValue)) return blockValue;
  return ReadTypedNumber(field->text()).value_or(-1.0);
}

}  // namespace

// The window and the block are kept as references, so both must outlive the dialog.
TFormInitSimAnnealingVars::TFormInitSimAnnealingVars(IDocumentHost& window, int method,
                                                     TAnnealStart& block, QWidget* parent)
    : QDialog(parent), window_(window), method_(method), block_(block) {
  setWindowTitle(QStringLiteral("Simulated Annealing Parameters"));
  ReserveTitleWidth(this);
  setProperty(HelpContextProperty, 10);
  EdAlpha = new QLineEdit(this);
  EdBeta = new QLineEdit(this);
  EdR = new QLineEdit(this);
  EdC = new QLineEdit(this);
  Label1 = new QLabel(QStringLiteral("&Alpha"), this);
  Label1->setBuddy(EdAlpha);
  Label2 = new QLabel(QStringLiteral("&Beta"), this);
  Label2->setBuddy(EdBeta);
  Label3 = new QLabel(QStringLiteral("&R"), this);
  Label3->setBuddy(EdR);
  LaC = new QLabel(QStringLiteral("&C"), this);
  LaC->setBuddy(EdC);
  BuTi0 = new QPushButton(QStringLiteral("&Ti0"), this);
  // Buttons in a dialog are auto-default unless told otherwise and would take over Enter when
  // focused. With this off here and on Cancel, Ok remains the default button.
  BuTi0->setAutoDefault(false);
  BuOk = new QPushButton(QStringLiteral("&Ok"), this);
  BuOk->setDefault(true);
  BuCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  BuCancel->setAutoDefault(false);

  auto* grid = new QGridLayout(this);
  int row = 0;
  for (auto [label, field] : {std::pair{Label1, EdAlpha}, std::pair{Label2, EdBeta},
                              std::pair{Label3, EdR}, std::pair{LaC, EdC}}) {
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    ++row;
  }
  // Row 3 is the row of C, the fourth pair in the loop above, so a field added before it moves
  // this number too.
  grid->addWidget(BuTi0, 3, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BuOk);
  buttons->addWidget(BuCancel);
  grid->addLayout(buttons, row, 0, 1, 3);
  grid->setColumnStretch(1, 1);

  // C and the initial temperatures belong to adaptive annealing only.
  const bool adaptive = UsesTemperaturePerParameter(method_);
  EdC->setVisible(adaptive);
  LaC->setVisible(adaptive);
  BuTi0->setVisible(adaptive);

  connect(BuOk, &QPushButton::clicked, this, &TFormInitSimAnnealingVars::BuOkClick);
  connect(BuCancel, &QPushButton::clicked, this, &TFormInitSimAnnealingVars::BuCancelClick);
  connect(BuTi0, &QPushButton::clicked, this, &TFormInitSimAnnealingVars::BuTi0Click);
  // Filled here as well as on showing, so that BuOkClick finds numbers even if the dialog was
  // never shown; an empty field would not read as the block's value.
  FormShow();
}

void TFormInitSimAnnealingVars::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TFormInitSimAnnealingVars::FormShow() {
  EdAlpha->setText(FullNumberText(block_.Alpha));
  EdBeta->setText(FullNumberText(block_.Beta));
  EdR->setText(FullNumberText(block_.R));
  EdC->setText(FullNumberText(block_.C));
}

void TFormInitSimAnnealingVars::BuOkClick() {
  // isHidden reports only an explicit hide. isVisible would also be false for C while the dialog
  // itself is not on screen, and its value would then be ignored.
  const bool withC = !EdC->isHidden();
  const double alpha = FieldValue(EdAlpha, block_.Alpha);
  const double beta = FieldValue(EdBeta, block_.Beta);
  const double r = FieldValue(EdR, block_.R);
  // A hidden C keeps the block's value and gets an empty refusal below, so it can neither stop OK
  // nor count as a change.
  const double c = withC ? FieldValue(EdC, block_.C) : block_.C;

  // The fields are checked top down; the first refused one keeps the focus.
  const std::pair<QLineEdit*, std::string> refusals[] = {
      {EdAlpha, SettingRefusal(SettingRule(TSettingId::Alpha), alpha)},
      {EdBeta, SettingRefusal(SettingRule(TSettingId::Beta), beta)},
      {EdR, SettingRefusal(SettingRule(TSettingId::R), r)},
      {EdC, withC ? SettingRefusal(SettingRule(TSettingId::C), c) : std::string()},
  };
  // An empty text means the value is accepted. All the values are judged before the loop, but only
  // the first refusal is shown.
  for (const auto& [field, refusal] : refusals) {
    if (refusal.empty()) continue;
    ShowError(refusal);
    field->setFocus();
    // With the text selected, typing replaces the refused value at once.
    field->selectAll();
    return;
  }

  // Exact comparison works because FieldValue returns the stored double for an untouched field. OK
  // without an edit therefore does not mark the document as modified.
  if (alpha != block_.Alpha || beta != block_.Beta || r != block_.R || (withC && c != block_.C)) {
    block_.Alpha = alpha;
    block_.Beta = beta;
    block_.R = r;
    if (withC) block_.C = c;
    window_.SetModified(true);
  }
  accept();
}

void TFormInitSimAnnealingVars::BuCancelClick() {
  reject();
}

void TFormInitSimAnnealingVars::BuTi0Click() {
  const TData* table = window_.DataTable();
  // Without a table, or with one whose nTi is zero, the click does nothing.
  if (table && table->nTi > 0) EditInitialTemperatures(window_, this);
}

// Runs the dialog modally. True means that OK was accepted, not that a value changed; the
// document's modified mark tells of that.
bool EditAnnealStart(IDocumentHost& window, int method, TAnnealStart& block, QWidget* parent) {
  TFormInitSimAnnealingVars dialog(window, method, block, parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace sa

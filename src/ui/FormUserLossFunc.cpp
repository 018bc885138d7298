/*
 * Edits one loss formula as text in a modal dialog. The caller's string is copied into the dialog
 * before it opens, shown in the memo with plain line feeds, and given its CR LF line ends again on
 * OK. Only a text that passes CheckLossFormula closes the dialog as accepted, and only then does
 * the caller's string change. A global pointer names the dialog while its modal loop runs.
 */
#include "ui/FormUserLossFunc.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "expression/LossFormulaCheck.h"
#include "ui/FmParam.h"

namespace sa {

TFormUserLossFunc* FormUserLossFunc = nullptr;

TFormUserLossFunc::TFormUserLossFunc(IDocumentHost& window, const TFormula& model, QWidget* parent)
    : QDialog(parent), window_(window), model_(model) {
  setWindowTitle(QStringLiteral("User defined loss function"));
  ReserveTitleWidth(this);
  setWindowFlags((windowFlags() | Qt::Dialog | Qt::WindowSystemMenuHint) &
                 ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinMaxButtonsHint));
  setProperty(HelpContextProperty, 10);
  Label1 = new QLabel(
      QStringLiteral("User defined &loss function (you should use the  Obs_Pred in the Formel):"),
      this);
  MeUserFormel = new QPlainTextEdit(this);
  MeUserFormel->setPlainText(QStringLiteral("Obs_Pred"));
  // Pressing Tab moves the focus on instead of typing a tab character into the formula.
  MeUserFormel->setTabChangesFocus(true);
  Label1->setBuddy(MeUserFormel);
  BuOk = new QPushButton(QStringLiteral("&Ok"), this);
  BuOk->setAutoDefault(false);
  BuCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  BuCancel->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BuOk);
  buttons->addWidget(BuCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(MeUserFormel, 1);
  layout->addLayout(buttons);
  resize(480, 200);
  connect(BuOk, &QPushButton::clicked, this, &TFormUserLossFunc::BuOkClick);
  connect(BuCancel, &QPushButton::clicked, this, &TFormUserLossFunc::BuCancelClick);
}

TFormUserLossFunc::~TFormUserLossFunc() {
  // The test leaves the pointer alone when it names another dialog or is already null, as after a
  // normal return from exec.
  if (FormUserLossFunc == this) FormUserLossFunc = nullptr;
}

void TFormUserLossFunc::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TFormUserLossFunc::FormShow() {
  // Lines are stored joined by CR LF; the memo keeps plain line feeds.
  QString text = QString::fromStdString(FormulaText);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  MeUserFormel->setPlainText(FormulaText.empty() ? QStringLiteral("Obs_Pred") : text);
}

std::string TFormUserLossFunc::MemoText() const {
  QString text = MeUserFormel->toPlainText();
  // Undoes the replacement in FormShow: a stored "a\r\nb" is shown as "a\nb" and comes back equal,
  // so an untouched formula does not count as a change.
  text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return text.toStdString();
}

void TFormUserLossFunc::BuOkClick() {
  const std::string text = MemoText();
  // A refusal has shown its one message; the text stays for correction.
  if (!CheckLossFormula(model_, text)) return;
  // Compared before the assignment below makes both equal. An empty FormulaText, shown and
  // accepted as Obs_Pred, differs from the stored text and so marks the document modified.
  if (text != FormulaText) window_.SetModified(true);
  FormulaText = text;
  accept();
}

void TFormUserLossFunc::BuCancelClick() {
  reject();
}

bool EditUserLossFormula(IDocumentHost& window, const TFormula& model, std::string& lossText,
                         QWidget* parent) {
  TFormUserLossFunc dialog(window, model, parent);
  dialog.FormulaText = lossText;
  FormUserLossFunc = &dialog;
  const bool accepted = dialog.exec() == QDialog::Accepted;
  FormUserLossFunc = nullptr;
  if (accepted) lossText = dialog.FormulaText;
  return accepted;
}

}  // namespace sa

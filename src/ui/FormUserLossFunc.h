// The user-defined loss function dialog: the loss formula over Obs_Pred, Weight and the
// model's names, accepted only when the loss-formula check agrees.
#pragma once

#include <QDialog>
#include <string>

#include "ui/DocumentHost.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace sa {

class TFormUserLossFunc : public QDialog {
  Q_OBJECT
 public:
  // model: the document's model, compiled just before the dialog opens.
  TFormUserLossFunc(IDocumentHost& window, const TFormula& model, QWidget* parent = nullptr);
  ~TFormUserLossFunc() override;

  // The memo shows FormulaText, or "Obs_Pred" when that is empty (done when shown).
  void FormShow();
  // Refused formulas keep the dialog open (the check has shown its message); an accepted
  // text that differs from FormulaText marks the document changed.
  void BuOkClick();
  void BuCancelClick();
  // The memo's text, its lines joined by CR LF as the document stores formula texts.
  std::string MemoText() const;

  // The loss formula given to the dialog; the accepted text after OK.
  std::string FormulaText;

  QLabel* Label1 = nullptr;
  QPlainTextEdit* MeUserFormel = nullptr;
  QPushButton* BuOk = nullptr;
  QPushButton* BuCancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  IDocumentHost& window_;
  const TFormula& model_;
};

// The dialog while it is open, else nullptr.
extern TFormUserLossFunc* FormUserLossFunc;

// True, and lossText replaced by the accepted formula, when the dialog closed with OK.
bool EditUserLossFormula(IDocumentHost& window, const TFormula& model, std::string& lossText,
                         QWidget* parent = nullptr);

}  // namespace sa

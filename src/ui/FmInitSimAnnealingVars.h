// The annealing start-values dialog ("Simulated Annealing Parameters"): Alpha, Beta, R and,
// for adaptive annealing, C and the initial temperatures.
#pragma once

#include <QDialog>

#include "ui/DocumentHost.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace sa {

class TFormInitSimAnnealingVars : public QDialog {
  Q_OBJECT
 public:
  // Edits block in place; C and "&Ti0" are offered for the method index 1 only.
  TFormInitSimAnnealingVars(IDocumentHost& window, int method, TAnnealStart& block,
                            QWidget* parent = nullptr);

  // Fills the fields from the block (done when the dialog is shown).
  void FormShow();
  // Checks Alpha, Beta, R (and C when shown) in this order; the first refused value shows its
  // message and keeps the dialog open. Changed values go into the block and mark the document.
  void BuOkClick();
  void BuCancelClick();
  // Opens the initial temperatures when the table has any.
  void BuTi0Click();

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* LaC = nullptr;
  QLineEdit* EdAlpha = nullptr;
  QLineEdit* EdBeta = nullptr;
  QLineEdit* EdR = nullptr;
  QLineEdit* EdC = nullptr;
  QPushButton* BuTi0 = nullptr;
  QPushButton* BuOk = nullptr;
  QPushButton* BuCancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  IDocumentHost& window_;
  int method_;
  TAnnealStart& block_;
};

// True when the dialog was closed with OK.
bool EditAnnealStart(IDocumentHost& window, int method, TAnnealStart& block,
                     QWidget* parent = nullptr);

}  // namespace sa

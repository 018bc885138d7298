// The initial-temperature dialog ("Pararmeters"): one start temperature per free parameter
// of adaptive annealing, kept in the data table's Ti.
#pragma once

#include <QDialog>
#include <vector>

#include "ui/DocumentHost.h"
#include "ui/FmParam.h"

class QPushButton;

namespace sa {

class TStartTemperaturesDialog : public QDialog {
  Q_OBJECT
 public:
  // The window must hold a data table.
  explicit TStartTemperaturesDialog(IDocumentHost& window, QWidget* parent = nullptr);

  // Every temperature must be a number above 0; the list replaces Ti (marking the document
  // changed) only when a value differs.
  void BuOkClick();
  void BuCancelClick();

  TParamGrid* StrGrid = nullptr;
  QWidget* PaBottom = nullptr;
  QPushButton* BuOk = nullptr;
  QPushButton* BuCancel = nullptr;

 private:
  IDocumentHost& window_;
};

// Opens the dialog modally for a window that holds a data table.
void EditInitialTemperatures(IDocumentHost& window, QWidget* parent = nullptr);

}  // namespace sa

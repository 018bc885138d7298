// The "Choose Model" dialog: the library's models by family, the chosen one's formula,
// parameters, natural bounds, start rule and a picture of its shape; OK computes the start
// values for the document's data.
#pragma once

#include <QDialog>

#include "data/Data.h"
#include "models/ModelUse.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QTableWidget;
class QTreeWidget;

namespace sa {

// The shape of a model: its example curve drawn in the palette's text colour, the frame
// and the curve's range marked.
class TModelPicture : public QWidget {
 public:
  explicit TModelPicture(QWidget* parent = nullptr);
  void SetModel(const models::TLibraryModel* model);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<models::TCurvePoint> curve_;
  bool logX_ = false;
};

class TModelLibraryDialog : public QDialog {
 public:
  // table: the document's data, which the start values come from; useWeights for a weighted
  // loss. The model of currentFormula is selected when it is a library model, else the first.
  TModelLibraryDialog(const TData& table, bool useWeights, const QString& currentFormula,
                      QWidget* parent = nullptr);

  // Selects the model of id in the list; false for an id the library has not.
  bool SelectModel(const QString& id);
  const models::TLibraryModel* SelectedModel() const;
  // After Accepted: the document's new model, start values and limits.
  const models::TModelState& Choice() const { return choice_; }

  QTreeWidget* Models = nullptr;  // families, each with its models (the item's data: its id)
  QLabel* NameLabel = nullptr;
  QLabel* FormulaLabel = nullptr;
  TModelPicture* Picture = nullptr;
  QTableWidget* Parameters = nullptr;  // name, meaning, natural bounds
  QLabel* RuleLabel = nullptr;
  QCheckBox* NaturalBounds = nullptr;  // "Use natural bounds", checked
  QDialogButtonBox* Buttons = nullptr;

 protected:
  // Computes the start values; a refusal is shown and the dialog stays open.
  void accept() override;

 private:
  void ShowModel();

  const TData& table_;
  bool useWeights_;
  models::TModelState choice_;
};

}  // namespace sa

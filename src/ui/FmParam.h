// The method parameters dialog ("Pararmeters"): the start values of the model's free
// parameters and the method parameters the chosen loss function and method use.
#pragma once

#include <QDialog>
#include <QTableWidget>
#include <optional>
#include <vector>

#include "data/ParamLimits.h"
#include "engine/settings/SettingRules.h"
#include "ui/DocumentHost.h"
#include "ui/SetParamsPanel.h"

class QPushButton;
class QWidget;

namespace sa {

// The grid of the parameter dialogs: column 0 a fixed (read-only, grey) name column,
// column 1 the values, and any further columns a dialog adds. Enter moves down the current
// column to the next cell that takes input and, after the last, on to the next control of
// the dialog; typed characters pass the number-key filter (digits, one decimal separator,
// minus).
class TParamGrid : public QTableWidget {
  Q_OBJECT
 public:
  explicit TParamGrid(QWidget* parent = nullptr);
  // Appends a row: name (fixed) and the text of value, which is remembered exactly.
  void AddRow(const QString& name, double value, const QString& text);
  // Every row's value, read before the caller stores anything: a cell left as shown keeps
  // its exact value (not the rounded text), any other is read as a typed number. At the
  // first cell that is no number: shows the conversion error, focuses the grid, nullopt.
  std::optional<std::vector<double>> ReadValues();
  QString Name(int row) const;
  QString ValueText(int row) const;
  void SetValueText(int row, const QString& text);
  // A cell that takes no input: grey like the name column, neither selectable nor editable.
  void SetInactiveCell(int row, int column);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // True when the typed character is refused (the filter of the number keys).
  bool RefusesKey(const QKeyEvent* event, const QString& cellText) const;
  void EnterPressed();

  std::vector<QString> shownTexts_;  // per row: the text the grid was given
  std::vector<double> shownValues_;  // per row: the exact value behind that text
};

// A number the user typed, read with the user's decimal separator; nullopt when the text
// is no number.
std::optional<double> ReadTypedNumber(const QString& text);
// "%lg"-style (digits) and FloatToStr-style (up to 15 significant digits) texts written with
// the user's decimal separator, so that the dialogs read back what they show.
QString ShortNumberText(double value);
QString FullNumberText(double value);

// Makes a dialog at least as wide as its title bar needs: the title in full beside the
// window's icon and its three buttons. Call after the title is set.
void ReserveTitleWidth(QWidget* dialog);

// The bottom bar of the grid dialogs: "&Ok", the default button, and "&Cancel" at the right.
QWidget* MakeOkCancelBar(QWidget* parent, QPushButton*& ok, QPushButton*& cancel);
// Shows the conversion error of a cell that is no number, as the application's standard
// error display does.
void ShowNotANumber(const QString& text);
// A bound cell's text as a bound: shownText (what the dialog put there) is shown, empty is
// none, else a finite number; false after ShowNotANumber for any other text.
bool ReadBound(const QString& text, const QString& shownText, const std::optional<double>& shown,
               std::optional<double>& bound);

class TFormParam : public QDialog {
  Q_OBJECT
 public:
  // Offers the method parameters that method and the loss function lossIndex read, in the
  // order of the setting rules.
  TFormParam(IDocumentHost& window, TFormula& model, int method, int lossIndex,
             QWidget* parent = nullptr);

  // Checks every value, gives the parameter rows to the model's names, stores the shown
  // method parameters in the table and closes with OK; a refused value leaves the dialog
  // open with its message shown and nothing stored.
  void BuOkClick();
  void BuCancelClick();

  // The columns of the grid: a parameter's row has its limits beside its start value; the
  // rows of "Weight" and of the method parameters leave them empty.
  enum TColumn { NameColumn, ValueColumn, FixedColumn, LowerColumn, UpperColumn, ColumnCount };
  // For a table of several data sets, a further column: the parameter is common to every
  // set in a global fit, else fitted per set.
  static constexpr int SharedColumn = ColumnCount;
  bool IsSharedChecked(int row) const;
  // A limit cell's text, as the user left it; a bound cell empty means no bound.
  bool IsFixedChecked(int row) const;
  void SetFixedChecked(int row, bool fixed);
  QString BoundText(int row, TColumn column) const;
  void SetBoundText(int row, TColumn column, const QString& text);

  TParamGrid* StrGrid = nullptr;
  // The fit mode and the per-set table, for a table of several data sets; else nullptr.
  TSetParamsPanel* SetParams = nullptr;
  QWidget* PaBottom = nullptr;
  QPushButton* BuOk = nullptr;
  QPushButton* BuCancel = nullptr;

 private:
  // The limits shown in a parameter's row, remembered so that a bound left as shown keeps
  // its exact value rather than its text's.
  struct TLimitRow {
    int Row = 0;
    TParamLimit Shown;
    QString LowerText;
    QString UpperText;
  };
  void FormCreate();
  // value: the start value shown beside them.
  void AddLimitCells(int row, const TParamLimit& limit, double value);
  // The limits of every parameter row as the cells give them; nullopt after the message of
  // a bound that is no number.
  std::optional<std::vector<TParamLimit>> ReadLimits();
  // Why a set's own start value or limits cannot be run ("Data set NAME: " and the reason),
  // against the document's values and limits as typed where the set has none of its own.
  std::optional<std::string> SetLimitRefusal(const TSetParamsPanel::TRead& sets,
                                             const std::vector<double>& values,
                                             const std::vector<TParamLimit>& limits) const;

  IDocumentHost& window_;
  TFormula& model_;
  int method_;
  int lossIndex_;
  int parameterRows_ = 0;                      // the rows of model names; the setting rows follow
  std::vector<const TSettingRule*> settings_;  // the shown settings in row order
  std::vector<TLimitRow> limitRows_;           // the parameter rows, top to bottom
};

// Opens the dialog modally when the model has names (SymbolCount above 0); nothing otherwise.
void EditMethodParameters(IDocumentHost& window, TFormula& model, int method, int lossIndex,
                          QWidget* parent = nullptr);

}  // namespace sa

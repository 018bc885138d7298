// A document window: one data set with its table, model, choices and run, shown on the
// pages "Data", "Objective Function", "Graph" and "Results", with its own File and Edit menus.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "data/Data.h"
#include "engine/settings/RunSettings.h"
#include "expression/Formula.h"
#include "ui/DataCommands.h"
#include "ui/DataGrid.h"
#include "ui/DocumentHost.h"
#include "ui/ResultsPage.h"

class QAction;
class QCloseEvent;
class QMenu;
class QStatusBar;
class QTabWidget;
class QUndoStack;

namespace sa {

class TFormMain;
class TGraphPage;
class TObjectivePage;
class TResultsPage;

// The name of a document that has never been opened or saved (compared exactly).
inline constexpr char UntitledName[] = "Untitled";

class TFormData : public QWidget,
                  public IDocumentHost,
                  public IGridDocument,
                  private IDataEditTarget {
  Q_OBJECT
 public:
  static constexpr int MinimumWidth = 619;  // pixels, of the document's window
  static constexpr int MinimumHeight = 437;
  static constexpr int HelpContext = 10;
  // The pages' indexes in PageControl.
  static constexpr int DataPage = 0;
  static constexpr int ObjectivePage = 1;
  static constexpr int GraphPage = 2;
  static constexpr int ResultsPage = 3;

  // A new, empty document: caption "Untitled", no table, the "Data" page active and the
  // other two disabled, not modified. The main window holds it in its frame.
  explicit TFormData(TFormMain& mainWindow, QWidget* parent = nullptr);
  // Ends the run before the table it reads goes away.
  ~TFormData() override;

  // IDocumentHost and IGridDocument.
  TData* DataTable() override { return dataTable_.get(); }
  TFormula& ModelFormula() override { return modelFormula_; }
  TFormula& LossFormula() override { return lossFormula_; }
  TAnnealStart& AnnealStart() override { return annealStart_; }
  QString DataFileName() const override { return dataFileName_; }
  bool Modified() const override { return modified_; }
  // true: a change outside the undo history (a choice, a dialog, a run); false: the document
  // is as stored, which also makes the undo history's current step the saved one. The mark
  // shown is such a change or a step away from the saved one; the caption carries "*" then.
  void SetModified(bool modified) override;
  // A grid edit becomes a step of the undo history, and so does a row typed below the last
  // one (the first of a document without a table makes its table).
  void StoreRow(int index, const TDataRec& row) override;
  void StoreNewRow(const TDataRec& row) override;
  void StoreRowInNewSet(int index, const TDataRec& row, const std::string& newSet) override;
  void ShowResultColumns(TFormula& formula) override;
  void SetGridEnabled(bool enabled) override;
  void DrawGraph(TFormula& formula) override;
  void ShowFitStatistics(const TFitStatistics& stats, double robustScale) override;
  void ShowSetsFit(const TSetsFitSummary& summary) override;
  std::shared_ptr<const TSetsFitSummary> LastSetsFit() const override { return setsFit_; }
  void ShowMinima(const std::vector<TMinimum>& minima) override;
  void ShowOutliers(const std::optional<TOutlierSummary>& found) override;
  void RecordMarks(const std::vector<TRowMark>& before, const QString& text) override;
  std::shared_ptr<const std::vector<TRowResult>> RowResults() const override { return results_; }
  // The document's fit as a worker or a comparison takes it; nullopt without a table or
  // while a run works.
  std::optional<TFitSnapshot> FitSnapshot() const;
  // A model from the library becomes a step of the undo history.
  bool ChangeModel(const models::TModelState& state, const QString& text) override;
  // The values become the parameters' start values (a minimum picked on the Results page).
  void UseStartValues(const std::vector<TLastParam>& values);
  bool EnterGoesRight() const override;

  // Changed: the modified mark or the model memo's own flag (typing into the memo).
  bool Changed() const;

  // Loads a file into this (new, empty) window: ".sa" in any case as a project, anything
  // else as plain text. False, the window unchanged, when the reader refused the file (it
  // has shown why).
  bool OpenDataFile(const QString& fileName);
  // Writes the document to DataFileName by its extension; with no table, nothing. While a
  // run works the table is read under the run's lock. Raises the writer's error, the
  // document then staying changed. False when the user cancelled it in its progress dialog:
  // the file and the document's changed mark are then as they were.
  bool SaveDataFile();
  // Asks for a name ("Save Data File"), then saves there; false when the user cancelled
  // (the question or the save, which keeps the document's old name).
  // True at once with no table.
  bool SaveDataFileAs();
  // The close question: stops the run, then for a changed document asks "Save Data File?"
  // (Yes saves, through Save As for an "Untitled" one; No discards; Cancel refuses). A save
  // that fails refuses too. True when the window may close.
  bool FormCloseQuery();

  // Gives the document a table read by File > Import Data, as one step of its undo history
  // (like a paste): the model text stays, the other pages are enabled.
  void ImportTable(std::unique_ptr<TData> table);
  // Names the document after the table file it was imported from ("sunspots (imported)")
  // while it has no file of its own: DataFileName stays "Untitled", so a save asks for a
  // name and never writes over the table.
  void NameAfterImportedFile(const QString& tableFileName);
  // What the caption shows without the modified mark: the file's name, or the imported
  // table's name while the document has no file.
  QString DocumentName() const;
  // Edit > Undo and Edit > Redo: the open cell edit is committed first. Nothing while a run
  // works (the run reads the table).
  void MnuUndoClick();
  void MnuRedoClick();

  // The handlers of the document's menus.
  void MnuFileClick();  // the File menu opens: the items that need a table
  void MnuEditClick();  // the Edit menu opens: "&Paste Data" with the Data page and text
  void MnuSaveDataClick();
  void MnuSaveDataAsClick();
  // Asks for a ".csv" name ("Export Results"), and whether to replace an existing
  // statistics file of that name, and writes ExportResults there: the rows always, the
  // statistics only when the answer is Yes (a No keeps that file, and a message says so).
  void MnuExportResultsClick();
  // "Export Report": asks for an ".html" or ".pdf" name and writes ExportReport there.
  void MnuExportReportClick();
  // The fit report of the Results page's figures (with the intervals and the comparison it
  // shows) as HTML or, for a name ending in ".pdf", PDF. False (the reason shown) when the
  // figures do not belong to the document as it stands or the file cannot be written.
  bool ExportReport(const QString& fileName);
  // The rows with the result columns of the last run (empty cells before one) as CSV, and
  // beside them, in StatisticsFileOf(fileName), the Results page's tables with its state
  // unless withStatistics is false; raises TError("Unable to write to <name>") for the
  // first file that cannot be written.
  void ExportResults(const QString& fileName, bool withStatistics = true);
  static QString StatisticsFileOf(const QString& fileName);
  void MnuSaveGraphClick();
  void MnuPrintClick();
  void MnuCloseClick();
  void MnuPasteExcelClick();
  void CopyAllDataClick();
  // Edit > Exclude Rows / Include Rows: the rows of the grid's selection (or its current
  // row) out of the fit or back into it, as one step of the undo history; nothing while a
  // run works. Include takes back outliers too.
  void ExcludeRows(bool exclude);
  // F11 (backward) and F12: the previous or next page, wrapping, disabled pages included.
  void CyclePage(bool forward);

  // The window's parts, named as the form names them.
  QMenu* MnuFile = nullptr;  // merges into the main window's bar in place of its File menu
  QMenu* MnuEdit = nullptr;
  QAction* MnuNew = nullptr;
  QAction* MnuOpenFile = nullptr;
  QAction* MnuSaveData = nullptr;
  QAction* MnuSaveDataAs = nullptr;
  QAction* MnuImportData = nullptr;
  QAction* MnuExportResults = nullptr;
  QAction* MnuExportReport = nullptr;
  QAction* MnuSaveGraph = nullptr;
  QAction* MnuPrint = nullptr;
  QAction* MnuClose = nullptr;
  QAction* MnuExit = nullptr;
  QAction* MnuUndo = nullptr;
  QAction* MnuRedo = nullptr;
  QAction* MnuPasteExcel = nullptr;
  QAction* CopyAllData = nullptr;
  QAction* MnuChooseModel = nullptr;  // the objective page's "Choose Model..."
  QAction* MnuGuessStart = nullptr;   // and its "Guess Start Values"
  QAction* MnuExcludeRows = nullptr;
  QAction* MnuIncludeRows = nullptr;
  QTabWidget* PageControl = nullptr;
  QWidget* TShData = nullptr;
  TObjectivePage* Objective = nullptr;
  TGraphPage* TShGraph = nullptr;
  TResultsPage* TShResults = nullptr;
  TDataGrid* DataGrid = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QUndoStack* UndoStack = nullptr;  // cell edits, pastes and imports

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void BuildPages();
  void UpdateCaption();
  // The File and Edit items as they would be set when their menus open.
  void UpdateMenuStates();
  // A new table: the two other pages enabled and "Objective Function" made active.
  void ShowDataPages();
  // Without a table only the "Data" page is enabled, and active.
  void HideDataPages();
  void PageControlChange(int index);
  // What the figures of a fit depend on, as the document holds it now.
  TFitInputs PresentFitInputs() const;
  // The document's file name for the file layer.
  std::string FileNameText() const;
  // IDataEditTarget: what the undo steps change.
  void ApplyRow(int index, const TDataRec& row) override;
  void ApplySetNames(const std::vector<std::string>& names) override;
  void ApplyMarks(const std::vector<int>& rows, const std::vector<TRowMark>& marks) override;
  void AppendRow(const TDataRec& row) override;
  void RemoveLastRow() override;
  void ExchangeTable(std::unique_ptr<TData>& table, TRowResults& results,
                     bool& modelTextModified, bool firstTime, bool turnToObjective) override;
  void ExchangeModel(models::TModelState& state, bool& modelTextModified) override;
  // The mark from the changes outside the history and the history's distance from the save.
  void UpdateModified();
  // Undo and Redo enabled when there is a step and no run works, captioned with the step.
  void UpdateUndoActions();

  TFormMain& mainWindow_;
  std::unique_ptr<TData> dataTable_;
  TFormula modelFormula_;
  TFormula lossFormula_;
  TAnnealStart annealStart_;
  QString dataFileName_;
  // The base name of the table file an "Untitled" document was imported from, else empty.
  QString importedBase_;
  bool modified_ = false;
  bool otherChanges_ = false;  // changes the undo history does not hold
  // What the result columns show: the last run's values, until the table is shown anew.
  // Shared with the grid; a new run's values come in a new vector.
  TRowResults results_ = std::make_shared<std::vector<TRowResult>>();
  // The last fit of several sets the pages show; null after a run of one set.
  std::shared_ptr<const TSetsFitSummary> setsFit_;
  // The results of results_ that edits of their rows took away, with the X and Y values they
  // belong to (newest last); given back when a step restores those values.
  struct TSetAsideResult {
    int Index = 0;
    std::vector<double> X;
    double Y = 0.0;
    std::uint16_t Set = 0;  // the row's set: the result is of that set's values
    TRowResult Result;
  };
  std::vector<TSetAsideResult> setAside_;
  int lastPage_ = 0;  // the page active before the current one, for the leaving "Data" commit
};

}  // namespace sa

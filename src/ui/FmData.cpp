// The document window's state, pages, menus, file commands and closing. The grid and the
// clipboard commands are in FmDataGrid.cpp.

#include "ui/FmData.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QUndoStack>
#include <QVBoxLayout>
#include <mutex>

#include "base/FileNames.h"
#include "base/Messages.h"
#include "files/ProjectFile.h"
#include "files/Register.h"
#include "ui/FileDialogs.h"
#include "ui/FileProgress.h"
#include "ui/FmMain.h"
#include "ui/GraphPage.h"
#include "ui/ObjectivePage.h"
#include "ui/QtMessageSink.h"
#include "ui/ResultsPage.h"
#include "uncertainty/FitDiagnostics.h"

namespace sa {
namespace {

// The memo keeps line feeds; the table keeps the model's lines joined by CR LF.
std::string MemoToTableFormula(const QString& memo) {
  QString lines = memo;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return lines.toStdString();
}

}  // namespace

TFormData::TFormData(TFormMain& mainWindow, QWidget* parent)
    : QWidget(parent), mainWindow_(mainWindow) {
  setProperty(HelpContextProperty, HelpContext);
  UndoStack = new QUndoStack(this);
  // Each step may hold a whole table; a hundred steps back is more than anyone retraces.
  UndoStack->setUndoLimit(100);
  BuildMenus();
  BuildPages();
  dataFileName_ = QString::fromLatin1(UntitledName);
  // The pages' change handlers ran while they were built; a new document is unchanged.
  modified_ = false;
  Objective->SetModelTextModified(false);
  UpdateCaption();
  UpdateMenuStates();
}

TFormData::~TFormData() {
  // Removing the pages must not reach this half-destroyed window through the page control.
  disconnect(PageControl, nullptr, this, nullptr);
  // The objective page owns the run: destroying it first ends the run quietly, while the
  // table, the formulas and the start values it reads still exist.
  delete Objective;
  Objective = nullptr;
  // The grid reads the table on focus changes, which the rest of the teardown causes.
  delete DataGrid;
  DataGrid = nullptr;
  // The history reports its own clearing, which must not reach this half-destroyed window.
  disconnect(UndoStack, nullptr, this, nullptr);
  delete UndoStack;
  UndoStack = nullptr;
}

void TFormData::BuildMenus() {
  MnuFile = new QMenu(QStringLiteral("&File"), this);
  MnuNew = MnuFile->addAction(QStringLiteral("&New"));
  MnuNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  MnuOpenFile = MnuFile->addAction(QStringLiteral("&Open Data File ..."));
  MnuOpenFile->setShortcuts(OpenFileShortcuts());
  MnuImportData = MnuFile->addAction(QStringLiteral("&Import Data ..."));
  MnuImportData->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
  MnuFile->addSeparator();
  MnuSaveData = MnuFile->addAction(QStringLiteral("Save Data"));
  MnuSaveData->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  MnuSaveDataAs = MnuFile->addAction(QStringLiteral("Save &Data As ..."));
  MnuSaveDataAs->setShortcuts(QKeySequence::SaveAs);
  MnuExportResults = MnuFile->addAction(QStringLiteral("&Export Results ..."));
  MnuExportResults->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  MnuExportReport = MnuFile->addAction(QStringLiteral("Export Re&port ..."));
  MnuSaveGraph = MnuFile->addAction(QStringLiteral("Save &Graph As"));
  MnuSaveGraph->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  MnuFile->addSeparator();
  MnuPrint = MnuFile->addAction(QStringLiteral("&Print Graph"));
  MnuPrint->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  MnuFile->addSeparator();
  MnuClose = MnuFile->addAction(QStringLiteral("&Close"));
  MnuClose->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  MnuFile->addSeparator();
  MnuExit = MnuFile->addAction(QStringLiteral("E&xit"));
  MnuExit->setShortcuts(QKeySequence::Quit);

  MnuEdit = new QMenu(QStringLiteral("&Edit"), this);
  MnuUndo = MnuEdit->addAction(QStringLiteral("&Undo"));
  MnuUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  MnuRedo = MnuEdit->addAction(QStringLiteral("&Redo"));
  MnuRedo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
  MnuEdit->addSeparator();
  MnuPasteExcel = MnuEdit->addAction(QStringLiteral("&Paste Data"));
  MnuPasteExcel->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_V));
  CopyAllData = MnuEdit->addAction(QStringLiteral("Copy all data"));
  CopyAllData->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_C));
  MnuEdit->addSeparator();
  MnuChooseModel = MnuEdit->addAction(QStringLiteral("Choose Mo&del\u2026"));
  MnuGuessStart = MnuEdit->addAction(QStringLiteral("&Guess Start Values"));
  MnuEdit->addSeparator();
  MnuExcludeRows = MnuEdit->addAction(QStringLiteral("&Exclude Rows"));
  MnuIncludeRows = MnuEdit->addAction(QStringLiteral("&Include Rows"));

  connect(MnuFile, &QMenu::aboutToShow, this, &TFormData::MnuFileClick);
  connect(MnuEdit, &QMenu::aboutToShow, this, &TFormData::MnuEditClick);
  // Shortcuts act on the enabled state last set: it follows the clipboard as it changes.
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &TFormData::MnuEditClick);
  TFormMain* frame = &mainWindow_;
  connect(MnuNew, &QAction::triggered, frame,
          [frame] { RunCommand([frame] { frame->MnuNewClick(); }); });
  connect(MnuOpenFile, &QAction::triggered, frame,
          [frame] { RunCommand([frame] { frame->MnuOpenFileClick(); }); });
  connect(MnuImportData, &QAction::triggered, frame,
          [frame] { RunCommand([frame] { frame->MnuImportDataClick(); }); });
  connect(MnuExit, &QAction::triggered, frame, [frame] { frame->MnuExitClick(); });
  connect(MnuExportResults, &QAction::triggered, this, &TFormData::MnuExportResultsClick);
  connect(MnuExportReport, &QAction::triggered, this, &TFormData::MnuExportReportClick);
  connect(MnuSaveData, &QAction::triggered, this, &TFormData::MnuSaveDataClick);
  connect(MnuSaveDataAs, &QAction::triggered, this, &TFormData::MnuSaveDataAsClick);
  connect(MnuSaveGraph, &QAction::triggered, this, &TFormData::MnuSaveGraphClick);
  connect(MnuPrint, &QAction::triggered, this, &TFormData::MnuPrintClick);
  connect(MnuClose, &QAction::triggered, this, &TFormData::MnuCloseClick);
  connect(MnuPasteExcel, &QAction::triggered, this, &TFormData::MnuPasteExcelClick);
  connect(MnuChooseModel, &QAction::triggered, this,
          [this] { RunCommand([this] { Objective->BuChooseModelClick(); }); });
  connect(MnuGuessStart, &QAction::triggered, this,
          [this] { RunCommand([this] { Objective->BuGuessStartClick(); }); });
  connect(MnuUndo, &QAction::triggered, this, &TFormData::MnuUndoClick);
  connect(MnuRedo, &QAction::triggered, this, &TFormData::MnuRedoClick);
  connect(UndoStack, &QUndoStack::cleanChanged, this, &TFormData::UpdateModified);
  connect(UndoStack, &QUndoStack::indexChanged, this, &TFormData::UpdateUndoActions);
  connect(UndoStack, &QUndoStack::canUndoChanged, this, &TFormData::UpdateUndoActions);
  connect(UndoStack, &QUndoStack::canRedoChanged, this, &TFormData::UpdateUndoActions);
  connect(CopyAllData, &QAction::triggered, this, &TFormData::CopyAllDataClick);
  connect(MnuExcludeRows, &QAction::triggered, this, [this] { ExcludeRows(true); });
  connect(MnuIncludeRows, &QAction::triggered, this, [this] { ExcludeRows(false); });

  // The window sees F11 and F12 before its controls do.
  auto* previous = new QAction(this);
  previous->setShortcut(QKeySequence(Qt::Key_F11));
  previous->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(previous, &QAction::triggered, this, [this] { CyclePage(false); });
  auto* next = new QAction(this);
  next->setShortcut(QKeySequence(Qt::Key_F12));
  next->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(next, &QAction::triggered, this, [this] { CyclePage(true); });
  addAction(previous);
  addAction(next);
}

void TFormData::BuildPages() {
  PageControl = new QTabWidget(this);
  PageControl->setDocumentMode(true);

  TShData = new QWidget;
  DataGrid = new TDataGrid(*this, TShData);
  // The grid's context menu: the two row commands of the Edit menu.
  DataGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
  DataGrid->addAction(MnuExcludeRows);
  DataGrid->addAction(MnuIncludeRows);
  auto* dataLayout = new QVBoxLayout(TShData);
  dataLayout->setContentsMargins(2, 2, 2, 2);
  dataLayout->addWidget(DataGrid);
  PageControl->addTab(TShData, QStringLiteral("Data"));

  Objective = new TObjectivePage(*this);
  PageControl->addTab(Objective, QStringLiteral("Objective Function"));
  TShGraph = new TGraphPage(*this);
  PageControl->addTab(TShGraph, QStringLiteral("Graph"));
  TShResults = new TResultsPage;
  TShResults->OnUseStartValues = [this](const std::vector<TLastParam>& values) {
    UseStartValues(values);
  };
  TShResults->FitSource = [this] { return FitSnapshot(); };
  TShResults->OtherFits = [this] {
    std::vector<TFitSnapshot> fits;
    for (TFormData* document : mainWindow_.Documents()) {
      if (document == this) continue;
      if (std::optional<TFitSnapshot> fit = document->FitSnapshot()) fits.push_back(*fit);
    }
    return fits;
  };
  PageControl->addTab(TShResults, QStringLiteral("Results"));
  PageControl->setTabEnabled(ObjectivePage, false);
  PageControl->setTabEnabled(GraphPage, false);
  PageControl->setTabEnabled(ResultsPage, false);
  PageControl->setCurrentIndex(DataPage);
  TShGraph->PageHidden();
  connect(PageControl, &QTabWidget::currentChanged, this, &TFormData::PageControlChange);
  // Every change of the table is a step of the history (or its clearing).
  connect(UndoStack, &QUndoStack::indexChanged, this, [this] { TShGraph->TableChanged(); });

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setSizeGripEnabled(false);
  // The graph's check boxes sit in the status bar while the graph is shown, so the chart
  // keeps the whole page and the tabs their row.
  StatusBar1->addPermanentWidget(TShGraph->Choices, 1);
  TShGraph->Choices->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(PageControl, 1);
  layout->addWidget(StatusBar1);
}

bool TFormData::EnterGoesRight() const {
  return mainWindow_.EnterGoesRight();
}

bool TFormData::Changed() const {
  return modified_ || Objective->ModelTextModified();
}

void TFormData::SetModified(bool modified) {
  otherChanges_ = modified;
  if (!modified) UndoStack->setClean();
  UpdateModified();
}

void TFormData::UpdateModified() {
  const bool modified = otherChanges_ || !UndoStack->isClean();
  if (modified == modified_) return;
  modified_ = modified;
  UpdateCaption();
}

QString TFormData::DocumentName() const {
  if (dataFileName_ == QLatin1String(UntitledName) && !importedBase_.isEmpty())
    return importedBase_ + QStringLiteral(" (imported)");
  return QString::fromStdString(FileNamePart(dataFileName_.toStdString()));
}

void TFormData::NameAfterImportedFile(const QString& tableFileName) {
  importedBase_ = QFileInfo(tableFileName).completeBaseName();
  UpdateCaption();
}

void TFormData::UpdateCaption() {
  const QString name = DocumentName();
  setWindowTitle(modified_ ? QStringLiteral("*") + name : name);
}

void TFormData::UpdateMenuStates() {
  MnuFileClick();
  MnuEditClick();
  UpdateUndoActions();
}

void TFormData::MnuFileClick() {
  const bool hasTable = dataTable_ != nullptr;
  for (QAction* item :
       {MnuSaveDataAs, MnuSaveData, MnuExportResults, MnuExportReport, MnuSaveGraph, MnuPrint}) {
    item->setEnabled(hasTable);
  }
}

void TFormData::ShowDataPages() {
  PageControl->setTabEnabled(ObjectivePage, true);
  PageControl->setTabEnabled(GraphPage, true);
  PageControl->setTabEnabled(ResultsPage, true);
  PageControl->setCurrentIndex(ObjectivePage);
}

void TFormData::HideDataPages() {
  PageControl->setCurrentIndex(DataPage);
  PageControl->setTabEnabled(ObjectivePage, false);
  PageControl->setTabEnabled(GraphPage, false);
  PageControl->setTabEnabled(ResultsPage, false);
}

void TFormData::CyclePage(bool forward) {
  const int count = PageControl->count();
  if (count == 0) return;
  const int step = forward ? 1 : count - 1;
  PageControl->setCurrentIndex((PageControl->currentIndex() + step) % count);
}

void TFormData::PageControlChange(int index) {
  // Leaving the "Data" page commits what was typed there.
  if (lastPage_ == DataPage && index != DataPage) DataGrid->CommitPendingEdit();
  lastPage_ = index;
  MnuEditClick();
  TShGraph->Choices->setVisible(index == GraphPage);
  if (index == GraphPage) {
    TShGraph->PageActivated(Objective->Run(), Objective->SetsRun());
  } else {
    TShGraph->PageHidden();
  }
  if (index == ResultsPage && dataTable_) TShResults->CheckInputs(PresentFitInputs());
}

TFitInputs TFormData::PresentFitInputs() const {
  TFitInputs inputs;
  const auto read = [&] {
    inputs =
        FitInputsOf(*dataTable_, Objective->ModelText().toStdString(), Objective->LossIndex());
  };
  // A working run writes LastParams between its evaluations; its lock keeps them whole.
  Objective->WithRunStateLocked(read);
  return inputs;
}

void TFormData::ShowFitStatistics(const TFitStatistics& stats, double robustScale) {
  if (!dataTable_) return;
  setsFit_.reset();
  TShResults->ShowStatistics(stats, PresentFitInputs(), robustScale);
  const TFitDiagnostics diagnostics = DiagnoseFit(*dataTable_, ModelFormula(), stats);
  TShResults->ShowDiagnostics(diagnostics.Tests);
  TShGraph->SetStatistics(&stats);
  TShGraph->SetStandardizedResiduals(diagnostics.Standardized);
}

void TFormData::ShowSetsFit(const TSetsFitSummary& summary) {
  if (!dataTable_) return;
  setsFit_ = std::make_shared<const TSetsFitSummary>(summary);
  TShResults->ShowSetsFit(setsFit_, PresentFitInputs());
  // The bands of the one-set figures are gone with them; each set's come with its rows.
  TShGraph->SetStatistics(nullptr);
  TShGraph->SetStandardizedResiduals({});
  results_ = std::make_shared<std::vector<TRowResult>>(summary.RowResults);
  setAside_.clear();
  DataGrid->ShowResults(results_);
}

std::optional<TFitSnapshot> TFormData::FitSnapshot() const {
  // Only a document at rest: a working run changes LastParams.
  if (!dataTable_ || Objective->Running()) return std::nullopt;
  TFitSnapshot fit;
  fit.Name = DocumentName().toStdString();
  fit.Table = std::make_shared<const TData>(*dataTable_);
  fit.Model = Objective->ModelText().toStdString();
  fit.LossIndex = Objective->LossIndex();
  return fit;
}

void TFormData::ShowMinima(const std::vector<TMinimum>& minima) {
  TShResults->ShowMinima(minima);
}

void TFormData::ShowOutliers(const std::optional<TOutlierSummary>& found) {
  TShResults->ShowOutliers(found);
}

void TFormData::RecordMarks(const std::vector<TRowMark>& before, const QString& text) {
  if (!dataTable_ || before.size() != dataTable_->Rows.size()) return;
  std::vector<int> rows;
  std::vector<TRowMark> was;
  std::vector<TRowMark> now;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const TRowMark mark = dataTable_->Rows[i].Mark;
    if (mark == before[i]) continue;
    rows.push_back(static_cast<int>(i));
    was.push_back(before[i]);
    now.push_back(mark);
  }
  // Only a change is a step; pushing it applies the marks the table already has.
  if (rows.empty()) return;
  UndoStack->push(new TMarkRowsCommand(*this, std::move(rows), std::move(was), std::move(now), text));
}

void TFormData::UseStartValues(const std::vector<TLastParam>& values) {
  if (!dataTable_) return;
  SetStartValues(*dataTable_, values);
  LastParamsToFormula(*dataTable_, ModelFormula());
  SetModified(true);
}

std::string TFormData::FileNameText() const {
  return QFile::encodeName(dataFileName_).toStdString();
}

bool TFormData::OpenDataFile(const QString& fileName) {
  TProjectIndexes indexes;
  std::unique_ptr<TData> table;
  {
    TFileProgress progress(this, FileWorkLabel("Opening", fileName));
    table =
        ReadProjectFile(QFile::encodeName(fileName).toStdString(), indexes, progress.Progress());
    if (progress.Cancelled())
      mainWindow_.statusBar()->showMessage(QStringLiteral("Open cancelled"), kStatusMilliseconds);
  }
  if (!table) return false;
  Objective->StopRun();
  dataTable_ = std::move(table);
  annealStart_ = {dataTable_->Alpha, dataTable_->Beta, dataTable_->R, dataTable_->C};
  Objective->SetModelText(QString::fromStdString(dataTable_->Formula));
  // Compile errors show when a button of the objective page compiles again.
  modelFormula_.Compile(Objective->ModelText().toStdString());
  lossFormula_.Compile(dataTable_->LossFormula);
  results_ = std::make_shared<std::vector<TRowResult>>();
  setAside_.clear();
  DataGrid->FillDataGrid();
  Objective->SetModelTextModified(false);
  dataFileName_ = fileName;
  UpdateCaption();
  ShowDataPages();
  Objective->ApplyIndexes(indexes.LossIndex, indexes.MethodIndex, indexes.ScheduleIndex);
  UndoStack->clear();
  SetModified(false);
  UpdateMenuStates();
  return true;
}

bool TFormData::SaveDataFile() {
  if (!dataTable_) return true;
  DataGrid->CommitPendingEdit();
  const TProjectIndexes indexes{Objective->LossIndex(), Objective->MethodIndex(),
                                Objective->ScheduleIndex()};
  bool saved = false;
  auto write = [&](TWorkProgress* progress) {
    dataTable_->Formula = MemoToTableFormula(Objective->ModelText());
    dataTable_->Alpha = annealStart_.Alpha;
    dataTable_->Beta = annealStart_.Beta;
    dataTable_->R = annealStart_.R;
    dataTable_->C = annealStart_.C;
    saved = WriteProjectFile(*dataTable_, FileNameText(), indexes, progress);
  };
  // A working run writes LossValue, Sigma and LastParams between its evaluations; under
  // its lock the writer reads one consistent state. The event loop must not run under that
  // lock (the chart's timer takes it too), so such a save shows no progress.
  if (Objective->Running()) {
    Objective->WithRunStateLocked([&] { write(nullptr); });
  } else {
    TFileProgress progress(this, FileWorkLabel("Saving", dataFileName_));
    write(progress.Progress());
  }
  if (!saved) {
    mainWindow_.statusBar()->showMessage(QStringLiteral("Save cancelled: the file was not changed"),
                                         kStatusMilliseconds);
    return false;
  }
  SetModified(false);
  Objective->SetModelTextModified(false);
  return true;
}

bool TFormData::SaveDataFileAs() {
  if (!dataTable_) return true;
  TFileDialogRequest request;
  request.Mode = TFileDialogRequest::TMode::Save;
  request.Title = QStringLiteral("Save Data File");
  request.Filters = {QStringLiteral("Simulated Annealing (*.sa)"), QStringLiteral("All Files (*)")};
  request.DefaultSuffix = QStringLiteral("sa");
  request.ConfirmOverwrite = true;
  if (const TOptionsClass* options = mainWindow_.Options())
    request.Directory = options->LastOpenDir;
  // An imported document proposes its table's base name, in the dialog's folder and with
  // the project extension: never the table file itself.
  request.FileName = dataFileName_ == QLatin1String(UntitledName) && !importedBase_.isEmpty()
                         ? importedBase_
                         : dataFileName_;
  const std::optional<QString> chosen = RunFileDialog(this, request);
  if (!chosen) return false;
  const QString previousName = dataFileName_;
  dataFileName_ = *chosen;
  UpdateCaption();
  if (!SaveDataFile()) {
    dataFileName_ = previousName;
    UpdateCaption();
    return false;
  }
  if (TOptionsClass* options = mainWindow_.Options()) {
    options->LastOpenDir = QString::fromStdString(DirectoryPart(chosen->toStdString()));
  }
  return true;
}

void TFormData::MnuSaveDataClick() {
  RunCommand([this] {
    if (!dataTable_) return;
    if (dataFileName_ != QLatin1String(UntitledName)) {
      SaveDataFile();
    } else {
      SaveDataFileAs();
    }
  });
}

void TFormData::MnuSaveDataAsClick() {
  RunCommand([this] { SaveDataFileAs(); });
}

void TFormData::MnuSaveGraphClick() {
  RunCommand([this] { TShGraph->SaveGraphAs(); });
}

void TFormData::MnuPrintClick() {
  RunCommand([this] { TShGraph->PrintGraph(); });
}

void TFormData::MnuCloseClick() {
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    frame->close();
  } else {
    close();
  }
}

bool TFormData::FormCloseQuery() {
  // Also when the close is refused afterwards: a close asked for ends the run.
  Objective->StopRun();
  if (!Changed()) return true;
  switch (AskUser("Save Data File?", TAskButtons::YesNoCancel)) {
    case TAnswer::Yes: {
      // A save that fails or is cancelled keeps the window, and its changes, open.
      bool saved = false;
      if (dataFileName_ == QLatin1String(UntitledName)) {
        RunCommand([&] { saved = SaveDataFileAs(); });
      } else {
        RunCommand([&] { saved = SaveDataFile(); });
      }
      return saved;
    }
    case TAnswer::No:
      return true;
    case TAnswer::Cancel:
    case TAnswer::Ok:
      break;
  }
  return false;
}

void TFormData::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  Objective->StopRun();
  event->accept();
}

}  // namespace sa

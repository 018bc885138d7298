// The document window's side of the data grid: the result columns and enabling the pages
// ask for, and the clipboard commands "&Paste Data" and "Copy all data".

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <utility>

#include "base/Messages.h"
#include "data/PasteTable.h"
#include "engine/context/RunStatistics.h"
#include "engine/sets/SetsStatisticsCsv.h"
#include "files/FileText.h"
#include "files/Register.h"
#include "ui/FileDialogs.h"
#include "ui/FmData.h"
#include "ui/FmMain.h"
#include "ui/GraphPage.h"
#include "ui/ObjectivePage.h"
#include "ui/QtMessageSink.h"

namespace sa {
namespace {

bool ClipboardHasText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data != nullptr && data->hasText();
}

}  // namespace

void TFormData::ShowResultColumns(TFormula& formula) {
  if (!dataTable_) return;
  results_ = std::make_shared<std::vector<TRowResult>>(ComputeRowResults(*dataTable_, formula));
  setAside_.clear();
  // The bands come from the statistics of the fit these values are of, if it has them.
  if (const TFitStatistics* stats = TShResults->StatisticsFor(PresentFitInputs()))
    AddBands(*results_, *dataTable_, formula, *stats);
  DataGrid->ShowResults(results_);
}

void TFormData::MnuExportResultsClick() {
  RunCommand([this] {
    if (!dataTable_) return;
    TFileDialogRequest request;
    request.Mode = TFileDialogRequest::TMode::Save;
    request.Title = QStringLiteral("Export Results");
    request.Filters = {QStringLiteral("CSV Files (*.csv)"), QStringLiteral("All Files (*)")};
    request.DefaultSuffix = QStringLiteral("csv");
    request.ConfirmOverwrite = true;
    if (const TOptionsClass* options = mainWindow_.Options())
      request.Directory = options->LastOpenDir;
    const QFileInfo name(dataFileName_);
    request.FileName = name.completeBaseName() + QStringLiteral(".csv");
    const std::optional<QString> chosen = RunFileDialog(this, request);
    if (!chosen) return;
    // The dialog asked about the rows' file; the statistics file is asked about here. A No
    // keeps that file only: the rows the user chose to replace are still written.
    const QString statisticsName = StatisticsFileOf(*chosen);
    const bool withStatistics = ConfirmReplace(statisticsName);
    ExportResults(*chosen, withStatistics);
    if (!withStatistics) {
      ShowInfo("The statistics are not written: " + statisticsName.toStdString() +
               " is kept as it was.");
    }
  });
}

QString TFormData::StatisticsFileOf(const QString& fileName) {
  return QFile::decodeName(StatisticsFileName(QFile::encodeName(fileName).toStdString()).c_str());
}

void TFormData::ExportResults(const QString& fileName, bool withStatistics) {
  if (!dataTable_) return;
  DataGrid->CommitPendingEdit();
  const auto save = [](const QString& name, const std::string& text) {
    if (!SaveFileSafely(QFile::encodeName(name).toStdString(), text))
      throw TError("Unable to write to " + name.toStdString());
  };
  // The page checks its figures when it is turned to; the file must say now whose they are.
  TShResults->CheckInputs(PresentFitInputs());
  save(fileName, ResultsCsv(*dataTable_, *results_));
  if (!withStatistics) return;
  std::vector<std::string> notes;
  if (std::string state = TShResults->StateNote(); !state.empty()) notes.push_back(state);
  const TSetsFitSummary* sets = TShResults->SetsFit();
  save(StatisticsFileOf(fileName),
       sets != nullptr ? SetsStatisticsCsv(*sets, notes)
                       : StatisticsCsv(TShResults->Statistics(), notes, TShResults->RobustScale()));
}

void TFormData::SetGridEnabled(bool enabled) {
  DataGrid->setEnabled(enabled);
  // Paste, undo and redo are refused while a run works; the menu shows it at once.
  if (MnuPasteExcel != nullptr) {
    MnuEditClick();
    UpdateUndoActions();
  }
}

void TFormData::DrawGraph(TFormula& formula) {
  TShGraph->DrawGraph(formula);
}

void TFormData::MnuEditClick() {
  const bool running = Objective != nullptr && Objective->Running();
  MnuPasteExcel->setEnabled(PageControl != nullptr && PageControl->currentWidget() == TShData &&
                            ClipboardHasText() && !running);
  CopyAllData->setEnabled(true);
  // As the page's buttons: with a table, idle, and for the guess a library model.
  if (Objective != nullptr) {
    MnuChooseModel->setEnabled(dataTable_ != nullptr && Objective->BuChooseModel->isEnabled());
    MnuGuessStart->setEnabled(dataTable_ != nullptr && Objective->BuGuessStart->isEnabled());
  }
  const bool rows = dataTable_ && dataTable_->RowCount > 0 && !running;
  MnuExcludeRows->setEnabled(rows);
  MnuIncludeRows->setEnabled(rows);
}

void TFormData::ExcludeRows(bool exclude) {
  RunCommand([this, exclude] {
    if (!dataTable_ || Objective->Running()) return;
    DataGrid->CommitPendingEdit();
    // Only the rows whose mark changes: a step that changes nothing is no step.
    std::vector<int> rows;
    for (int row : DataGrid->SelectedTableRows()) {
      if (dataTable_->GetRow(row).Excluded() != exclude) rows.push_back(row);
    }
    if (rows.empty()) return;
    UndoStack->push(new TMarkRowsCommand(
        *this, *dataTable_, std::move(rows), exclude ? TRowMark::Excluded : TRowMark::Included,
        exclude ? QStringLiteral("Exclude Rows") : QStringLiteral("Include Rows")));
  });
}

void TFormData::ApplyMarks(const std::vector<int>& rows, const std::vector<TRowMark>& marks) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    dataTable_->GetRow(rows[i]).Mark = marks[i];
    DataGrid->RefreshRow(rows[i]);
  }
}

void TFormData::MnuPasteExcelClick() {
  RunCommand([this] {
    if (PageControl->currentWidget() != TShData) return;
    // The run reads the table that a paste would replace.
    if (Objective->Running()) return;
    DataGrid->CommitPendingEdit();
    std::unique_ptr<TData> table =
        PasteTableFromText(QGuiApplication::clipboard()->text().toStdString());
    if (!table) return;
    UndoStack->push(
        new TReplaceTableCommand(*this, std::move(table), QStringLiteral("Paste Data")));
  });
}

void TFormData::CopyAllDataClick() {
  RunCommand([this] {
    DataGrid->CommitPendingEdit();
    QGuiApplication::clipboard()->setText(DataGrid->AllDataText());
  });
}

}  // namespace sa

// The document window's side of the data grid: the result columns and enabling the pages
// ask for, and the clipboard commands "&Paste Data" and "Copy all data".

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTabWidget>

#include "data/Import.h"
#include "ui/FmData.h"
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

void TFormData::ShowResultColumns(TFormel& formula) {
  DataGrid->ShowResultColumns(formula);
}

void TFormData::SetGridEnabled(bool enabled) {
  DataGrid->setEnabled(enabled);
  // Paste is refused while a run works; the menu shows it at once.
  if (MnuPasteExcel != nullptr) MnuEditClick();
}

void TFormData::DrawGraph(TFormel& formula) {
  TShGraph->DrawGraph(formula);
}

void TFormData::MnuEditClick() {
  const bool running = TShSugFunc != nullptr && TShSugFunc->Running();
  MnuPasteExcel->setEnabled(PageControl != nullptr && PageControl->currentWidget() == TShData &&
                            ClipboardHasText() && !running);
  CopyAllData->setEnabled(true);
}

void TFormData::MnuPasteExcelClick() {
  RunCommand([this] {
    if (PageControl->currentWidget() != TShData) return;
    // The run reads the table that a paste would replace.
    if (TShSugFunc->Running()) return;
    std::unique_ptr<TData> table =
        PasteDataFromText(QGuiApplication::clipboard()->text().toStdString());
    if (!table) return;
    // A finished run still refers to the table it read; it goes with that table.
    TShSugFunc->StopRun();
    dataTable_ = std::move(table);
    DataGrid->FillDataGrid();
    SetModified(true);
    TShSugFunc->SetModelTextModified(true);
    ShowDataPages();
    UpdateMenuStates();
  });
}

void TFormData::CopyAllDataClick() {
  RunCommand([this] {
    DataGrid->CommitPendingEdit();
    QGuiApplication::clipboard()->setText(DataGrid->AllDataText());
  });
}

}  // namespace sa

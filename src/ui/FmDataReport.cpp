// The document's File > Export Report: the Results page's figures, intervals and comparison
// and the fit's diagnostics, through the core's report page, saved as HTML or PDF.

#include <QFileInfo>

#include "base/Messages.h"
#include "engine/context/RunContext.h"
#include "files/FileText.h"
#include "files/Register.h"
#include "report/FitReport.h"
#include "report/qt/ReportPdf.h"
#include "ui/FileDialogs.h"
#include "ui/FmData.h"
#include "ui/FmMain.h"
#include "ui/ObjectivePage.h"
#include "ui/QtMessageSink.h"
#include "ui/ResultsPage.h"
#include "uncertainty/FitDiagnostics.h"

namespace sa {

// Turns the last fit into a report file. The menu handler only picks a name; ExportReport does the
// work and can be called without the dialog. It first asks the Results page for figures that match
// the document's present inputs, then compiles and fills a private model, gathers everything in
// one TReportInput and builds a single report from it. The name's ending decides whether that
// report is written as PDF or HTML.
void TFormData::MnuExportReportClick() {
  RunCommand([this] {
    if (!dataTable_) return;
    TFileDialogRequest request;
    request.Mode = TFileDialogRequest::TMode::Save;
    request.Title = QStringLiteral("Export Report");
    request.Filters = {QStringLiteral("HTML Files (*.html)"), QStringLiteral("PDF Files (*.pdf)")};
    request.DefaultSuffix = QStringLiteral("html");
    request.ConfirmOverwrite = true;
    if (const TOptionsClass* options = mainWindow_.Options())
      request.Directory = options->LastOpenDir;
    // Only the last suffix is replaced: "run.2.sa" proposes "run.2.html".
    request.FileName = QFileInfo(dataFileName_).completeBaseName() + QStringLiteral(".html");
    if (const std::optional<QString> chosen = RunFileDialog(this, request)) ExportReport(*chosen);
  });
}

bool TFormData::ExportReport(const QString& fileName) {
  if (!dataTable_) return false;
  const TFitInputs present = PresentFitInputs();
  const TFitStatistics* stats = TShResults->StatisticsFor(present);
  const TSetsFitSummary* sets = TShResults->SetsFitFor(present);
  if (stats == nullptr && sets == nullptr) {
    ShowError("The report is of the last fit: calculate first, or again after a change.");
    return false;
  }
  // The fitted values as the table holds them, on a model of the report's own.
  TFormula model;
  if (!model.Compile(Objective->ModelText().toStdString())) return false;
  LastParamsToFormula(*dataTable_, model);
  TReportInput input;
  input.Title = DocumentName().toStdString();
  input.Table = dataTable_.get();
  input.Model = &model;
  input.LossIndex = Objective->LossIndex();
  input.ModelText = Objective->ModelText().toStdString();
  // Declared outside the branch because input keeps a pointer to it that BuildFitReport reads
  // later.
  TFitDiagnostics diagnostics;
  // A fit of several sets takes precedence; the single-fit figures below are then left out.
  if (sets != nullptr) {
    input.Sets = sets;
  } else {
    diagnostics = DiagnoseFit(*dataTable_, model, *stats);
    input.Statistics = stats;
    input.Diagnostics = &diagnostics;
    // An analysis the page does not hold is passed as a null pointer.
    input.Profile = TShResults->Profile() ? &*TShResults->Profile() : nullptr;
    input.MonteCarlo = TShResults->MonteCarlo() ? &*TShResults->MonteCarlo() : nullptr;
    input.Comparison = TShResults->Comparison() ? &*TShResults->Comparison() : nullptr;
    input.ComparisonNames = TShResults->ComparisonNames();
    input.Outliers = TShResults->Outliers() ? &*TShResults->Outliers() : nullptr;
    input.RobustScale = TShResults->RobustScale();
  }
  const TReportDocument report = BuildFitReport(input);
  const std::string path = QFile::encodeName(fileName).toStdString();
  // "Fit.PDF" counts as PDF too; every other ending, or none, gets HTML.
  if (fileName.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
    // The writer returns its error as text, and an empty text means success.
    const std::string error = WriteReportPdf(report, path);
    if (!error.empty()) ShowError(error);
    return error.empty();
  }
  // A failed write is shown here and returned as false, whereas ExportResults raises TError.
  if (!SaveFileSafely(path, StandaloneHtml(report))) {
    ShowError("Cannot write " + fileName.toStdString());
    return false;
  }
  return true;
}

}  // namespace sa

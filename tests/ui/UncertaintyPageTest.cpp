// The intervals, the residual tests, the comparison and the residual distribution plots of a
// document window: Profile and Monte Carlo add their columns, the tests are read in words,
// the Graph page draws the normal probability plot and the histogram, in both palettes.
#include <QApplication>
#include <QAreaSeries>
#include <QButtonGroup>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QScatterSeries>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>
#include <cmath>

#include "MessageRecorder.h"
#include "PageTestHost.h"
#include "UiTestSupport.h"
#include "WindowTestSupport.h"
#include "engine/run/CallQueue.h"
#include "ui/FmData.h"
#include "ui/FmMain.h"
#include "ui/GraphPage.h"
#include "ui/ObjectivePage.h"
#include "ui/ResultsPage.h"
#include "engine/context/RunContext.h"
#include "report/FitReport.h"
#include "report/qt/ReportPdf.h"
#include "uncertainty/CompareFits.h"
#include "uncertainty/FitDiagnostics.h"
#include <QPainter>
#include <QTemporaryDir>
#include <QTextDocument>

using sa::test::TMessageRecorder;

namespace {

// Page numbers for the document's PageControl. They follow the order of its pages, so a page
// inserted before them would make the tests look at the wrong one without a compile error.
constexpr int GraphTab = 2;
constexpr int ResultsTab = 3;
// An id in the MethodButtons group, not a page number. The group's button() returns null for an id
// it does not hold, and Fitted clicks the result unchecked.
constexpr int LevenbergMarquardt = 5;

// The Michaelis-Menten example's rows, as a spreadsheet copies two columns.
QString MichaelisRows() {
  // Substrate and rate belong together by index, twelve of each. The loop below and the later
  // checks (12 plotted points, 5 histogram bins, a total of 12) count on that number.
  const double s[] = {0.1, 0.2, 0.3, 0.5, 0.7, 1, 1.5, 2, 3, 4, 6, 8};
  const double v[] = {0.246674, 0.495882, 0.684697, 0.97713, 1.1248,  1.39312,
                      1.59638,  1.75328,  1.96503,  2.08705, 2.214,   2.32499};
  QString text;
  // 17 significant digits let the rates come back from the text as exactly the same doubles. The s
  // values are short enough for the default format.
  for (int i = 0; i < 12; ++i) text += QStringLiteral("%1\t%2\r\n").arg(s[i]).arg(v[i], 0, 'g', 17);
  return text;
}

// Every test gets a new main window and recorder from init() and builds its documents through
// Fitted(), which goes the user's way: paste the rows, set the model, choose the method, click
// Calculate and wait. The tests then read the pages' widgets and results directly. The main window
// itself is never shown, so visibility is asked relative to the document.
class TestUncertaintyPage : public QObject {
  Q_OBJECT

  sa::TFormData* Fitted(const QString& model) {
    // The order matters: the rows must be on the clipboard before the paste, and data, model and
    // method must be in place before Calculate. Each call opens another document in the same main
    // window and overwrites the clipboard.
    sa::TFormData* doc = main_->MnuNewClick();
    QGuiApplication::clipboard()->setText(MichaelisRows());
    doc->MnuPasteExcelClick();
    doc->Objective->SetModelText(model);
    doc->Objective->MethodButtons->button(LevenbergMarquardt)->click();
    doc->Objective->BuCalc->click();
    // The wait returns false if the run does not end. The null then reaches the caller's QVERIFY,
    // which this function cannot use itself because the macro leaves with a plain return.
    if (!sa::test::WaitUntil([doc] { return !doc->Objective->Running(); })) return nullptr;
    return doc;
  }
  // A column without a header item would give a null pointer here, so the tests compare
  // columnCount() first, and a mismatch ends them before this is called.
  static QString Header(const QTableWidget* table, int column) {
    return table->horizontalHeaderItem(column)->text();
  }

  // Declared before main_, so even without cleanup() the windows would be destroyed first and the
  // recorder after them.
  std::unique_ptr<TMessageRecorder> messages_;
  std::unique_ptr<sa::TFormMain> main_;

 private slots:
  void initTestCase() { sa::ServeMainThreadQueueFromEventLoop(); }
  void init() {
    messages_ = std::make_unique<TMessageRecorder>();
    main_ = std::make_unique<sa::TFormMain>();
  }
  // Runs after a failed test too. The windows go while the recorder still exists, the reverse of
  // the order in init().
  void cleanup() {
    main_.reset();
    messages_.reset();
  }

  void profileAndMonteCarloAddTheirColumnsAroundTheValue() {
    sa::TFormData* doc = Fitted(QStringLiteral("Vmax*Var1/(Km+Var1)"));
    QVERIFY(doc);
    sa::TResultsPage* page = doc->TShResults;
    QVERIFY(page->BuProfile->isEnabled());
    // Taken before any interval exists, so the checks do not depend on how many columns the table
    // has by itself: Profile takes columns and columns + 1, Monte Carlo columns + 2 and columns +
    // 3.
    const int columns = page->GrParameters->columnCount();
    page->BuProfileClick();
    QVERIFY(page->Profile().has_value());
    QCOMPARE(page->GrParameters->columnCount(), columns + 2);
    QCOMPARE(Header(page->GrParameters, columns), QStringLiteral("Profile low"));
    // The profile of Km is asymmetric: further above the value than below it.
    const double km = page->Statistics()->Parameters[1].Value;
    // Row 1 is Km, the same index as in Parameters. The limits are read from the cells as shown,
    // so they are rounded, while km is the full value.
    const double low = page->GrParameters->item(1, columns)->text().toDouble();
    const double high = page->GrParameters->item(1, columns + 1)->text().toDouble();
    QVERIFY(low < km && km < high);
    QVERIFY(high - km > km - low);

    // The number of sets must be chosen before the click; the label checked below repeats it as
    // "of 100".
    page->SeMonteCarloSets->setValue(100);
    page->BuMonteCarloClick();
    QVERIFY(page->MonteCarlo().has_value());
    QCOMPARE(page->GrParameters->columnCount(), columns + 4);
    QCOMPARE(Header(page->GrParameters, columns + 3), QStringLiteral("Monte Carlo high"));
    QVERIFY(page->LaDiagnostics->text().contains(QStringLiteral("0 of 100 refits failed")));
    QVERIFY(page->ClipboardText().contains(QStringLiteral("Profile low\tProfile high")));
    // The button's menu offers resampled residuals too: other data sets from the same seed.
    const double normalLow = page->MonteCarlo()->Parameters[1].Low;
    QCOMPARE(page->BuMonteCarlo->menu()->actions().size(), 2);
    page->BuMonteCarlo->menu()->actions().at(1)->trigger();
    QVERIFY(page->MonteCarlo().has_value());
    QVERIFY(page->MonteCarlo()->Parameters[1].Low != normalLow);

    // A new fit's figures come without the old intervals; changed data disable the buttons.
    doc->Objective->BuCalc->click();
    QVERIFY(sa::test::WaitUntil([doc] { return !doc->Objective->Running(); }));
    QCOMPARE(page->GrParameters->columnCount(), columns);
    // This writes to the table directly, past the window's own editing. Going to page 0 and back
    // makes sure the results page is entered anew, since selecting the page already in front
    // signals no change.
    doc->DataTable()->Rows[0].Y += 0.5;
    doc->PageControl->setCurrentIndex(0);
    doc->PageControl->setCurrentIndex(ResultsTab);
    QVERIFY(!page->BuProfile->isEnabled());
    QVERIFY(!page->BuCompare->isEnabled());
  }

  void residualTestsAndTheComparisonAreReadInWords() {
    sa::TFormData* doc = Fitted(QStringLiteral("Vmax*Var1/(Km+Var1)"));
    QVERIFY(doc);
    sa::TResultsPage* page = doc->TShResults;
    QVERIFY(page->LaDiagnostics->text().contains(QStringLiteral("consistent with a normal")));
    QVERIFY(page->LaDiagnostics->text().contains(QStringLiteral("runs, p = ")));
    QVERIFY(page->Diagnostics().Runs.Available);

    // The other document's fit is offered for the comparison.
    sa::TFormData* wider = Fitted(QStringLiteral("Vmax*Var1/(Km+Var1)+c*Var1"));
    QVERIFY(wider);
    // Two documents are open and one is offered: the page leaves its own fit out of the list.
    const std::vector<sa::TFitSnapshot> others = page->OtherFits();
    QCOMPARE(others.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(others[0].Model), QStringLiteral("Vmax*Var1/(Km+Var1)+c*Var1"));
    // The comparison the Compare dialog makes of the two, shown on the page.
    const std::optional<sa::TFitSnapshot> self = page->FitSource();
    QVERIFY(self.has_value());
    sa::TFormula a, b;
    QVERIFY(a.Compile(self->Model) && b.Compile(others[0].Model));
    // Compiling the model text gives a formula without the fitted values, so each table's last
    // parameters are copied in afterwards. Swapping the tables would compare models with the wrong
    // parameters.
    sa::LastParamsToFormula(*self->Table, a);
    sa::LastParamsToFormula(*others[0].Table, b);
    // The inputs carry bare pointers to the tables and formulas, so self, others, a and b must
    // live through the call. With c = 0 the wider model becomes the first one, and both were
    // fitted to the same rows.
    const sa::TFitComparison c =
        sa::CompareFits({"A", self->Table.get(), &a, self->LossIndex},
                        {"B", others[0].Table.get(), &b, others[0].LossIndex}, true);
    QVERIFY(c.Comparison.Ok());
    // The names go in the same order as the inputs above, so A is this page's document; the last
    // label check depends on it.
    page->ShowComparison(c.Comparison, {self->Name, others[0].Name});
    QVERIFY(page->LaDiagnostics->text().contains(QStringLiteral("68.5 %")));
    QVERIFY(page->LaDiagnostics->text().contains(QStringLiteral("fits significantly better")));
    QVERIFY(page->LaDiagnostics->text().contains(
        QStringLiteral("Compared: A = %1, B = ").arg(QString::fromStdString(self->Name))));
    doc->PageControl->setCurrentIndex(ResultsTab);
    doc->show();
    QVERIFY(!doc->grab().isNull());
    sa::test::SaveScreenshot(doc, QStringLiteral("comparison"));
  }

  void graphDrawsTheNormalProbabilityPlotAndTheHistogram() {
    sa::TFormData* doc = Fitted(QStringLiteral("Vmax*Var1/(Km+Var1)"));
    QVERIFY(doc);
    sa::TGraphPage* graph = doc->TShGraph;
    doc->PageControl->setCurrentIndex(GraphTab);
    graph->CbResiduals->setChecked(true);
    // isVisibleTo() tells whether the view would show if the document did. Plain isVisible() would
    // be false here, because no window is shown in this test.
    QVERIFY(graph->ResidualView->isVisibleTo(doc));
    graph->CbResidualPlot->setCurrentIndex(sa::TGraphPage::NormalProbabilityPlot);
    QVERIFY(!graph->ResidualView->isVisibleTo(doc));
    QVERIFY(graph->DiagnosticView->isVisibleTo(doc));
    QCOMPARE(graph->GrNormalScores->count(), 12);
    // Sorted residuals against increasing normal scores.
    const QList<QPointF> points = graph->GrNormalScores->points();
    for (int i = 1; i < points.size(); ++i) {
      // The scores must rise strictly, while two residuals may be equal, hence the weaker
      // comparison for y.
      QVERIFY(points[i].x() > points[i - 1].x());
      QVERIFY(points[i].y() >= points[i - 1].y());
    }
    graph->CbResidualPlot->setCurrentIndex(sa::TGraphPage::ResidualHistogram);
    QVERIFY(graph->GrNormalScores->count() == 0);
    // Sturges: 1 + log2(12), rounded up, is 5 bins of four outline points each; the counts
    // add up to the rows.
    const QList<QPointF> outline = graph->GrHistogram->upperSeries()->points();
    QCOMPARE(outline.size(), 20);
    double total = 0.0;
    // The second of a bin's four points lies on its top edge, so indexes 1, 5, 9, 13 and 17 give
    // the five counts.
    for (int b = 0; b < 5; ++b) total += outline[4 * b + 1].y();
    QCOMPARE(total, 12.0);
  }

  void exportReportWritesHtmlAndPdfAndItsPagesAreDrawn() {
    sa::TFormData* doc = Fitted(QStringLiteral("Vmax*Var1/(Km+Var1)"));
    QVERIFY(doc);
    doc->TShResults->BuProfileClick();
    QTemporaryDir dir;
    const QString html = dir.filePath(QStringLiteral("report.html"));
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    // The two calls differ only in the path, so the file name's ending decides between HTML and
    // PDF.
    QVERIFY(doc->ExportReport(html));
    QVERIFY(doc->ExportReport(pdf));
    QFile page(html);
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QByteArray text = page.readAll();
    QVERIFY(text.contains("Profile low"));
    QVERIFY(text.contains("Vmax*Var1/(Km+Var1)"));
    QCOMPARE(text.count("<svg"), 4);
    QFile printed(pdf);
    QVERIFY(printed.open(QIODevice::ReadOnly));
    QVERIFY(printed.read(5) == "%PDF-");
    // Stale figures make no report.
    doc->DataTable()->Rows[0].Y += 0.5;
    QVERIFY(!doc->ExportReport(html));
    // The refusal must also tell the user why, so the latest recorded message is searched; back()
    // needs the check for an empty list before it.
    const std::vector<std::string> texts = messages_->Texts();
    QVERIFY(!texts.empty() && texts.back().find("calculate first") != std::string::npos);
  }

  // The report's pages as the PDF prints them, for looking at.
  void reportPagesAsPictures() {
    sa::TFormData* doc = Fitted(QStringLiteral("Vmax*Var1/(Km+Var1)"));
    QVERIFY(doc);
    doc->TShResults->SeMonteCarloSets->setValue(200);
    // Both must have run before the report input is built, because it dereferences the Profile()
    // and MonteCarlo() optionals.
    doc->TShResults->BuProfileClick();
    doc->TShResults->BuMonteCarloClick();
    QTemporaryDir dir;
    const QString html = dir.filePath(QStringLiteral("report.html"));
    QVERIFY(doc->ExportReport(html));
    // A reference into the page's own result, so no new calculation may come between here and the
    // report.
    const sa::TFitStatistics& stats = *doc->TShResults->Statistics();
    sa::TFormula model;
    QVERIFY(model.Compile(doc->Objective->ModelText().toStdString()));
    sa::LastParamsToFormula(*doc->DataTable(), model);
    const sa::TFitDiagnostics diagnostics = sa::DiagnoseFit(*doc->DataTable(), model, stats);
    sa::TReportInput input{"michaelis", doc->DataTable(), &model, 0, &stats, &diagnostics,
                           &*doc->TShResults->Profile(), &*doc->TShResults->MonteCarlo(),
                           nullptr, {}, doc->Objective->ModelText().toStdString()};
    const std::unique_ptr<QTextDocument> text = sa::ReportTextDocument(sa::BuildFitReport(input));
    // A4 at 96 dpi less the margins.
    const QSizeF pageSize(680, 1010);
    // Without a page size the document is one endless page and pageCount() says nothing. A4 is
    // about 794 by 1123 pixels at 96 dpi, so 680 by 1010 leaves margins of about 57 pixels, or 15
    // mm.
    text->setPageSize(pageSize);
    QVERIFY(text->pageCount() >= 2);
    for (int n = 0; n < text->pageCount(); ++n) {
      QImage image(pageSize.toSize(), QImage::Format_RGB32);
      image.fill(Qt::white);
      QPainter painter(&image);
      // The pages lie below each other in document coordinates. For n = 1 the strip from 1010 to
      // 2020 is moved up by 1010 onto the image, and the rectangle passed to drawContents() keeps
      // the other pages out.
      painter.translate(0, -n * pageSize.height());
      text->drawContents(&painter, QRectF(QPointF(0, n * pageSize.height()), pageSize));
      painter.end();
      const QByteArray shots = qgetenv("SA_SCREENSHOT_DIR");
      if (!shots.isEmpty())
        image.save(QString::fromLocal8Bit(shots) + QStringLiteral("/report_page%1.png").arg(n));
    }
  }

  void picturesInALightAndADarkPalette() {
    sa::TFormData* doc = Fitted(QStringLiteral("Vmax*Var1/(Km+Var1)"));
    QVERIFY(doc);
    // expandedTo() takes the larger width and the larger height, so the window is never smaller
    // than its layout allows.
    doc->resize(doc->minimumSizeHint().expandedTo(
        QSize(sa::TFormData::MinimumWidth, sa::TFormData::MinimumHeight)));
    doc->show();
    doc->TShResults->SeMonteCarloSets->setValue(200);
    doc->TShResults->BuProfileClick();
    doc->TShResults->BuMonteCarloClick();
    doc->TShGraph->CbResiduals->setChecked(true);
    const QPalette light = QApplication::palette();
    const QPalette dark = sa::test::DarkPalette();
    for (const auto& [name, palette] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
      // The palette holds for the whole application. The events are processed next so that the
      // widgets have taken it over before they are grabbed.
      QApplication::setPalette(palette);
      QCoreApplication::processEvents();
      doc->PageControl->setCurrentIndex(ResultsTab);
      QVERIFY(!doc->grab().isNull());
      // At the minimum size every button of the page is still on it.
      for (QWidget* w : std::initializer_list<QWidget*>{
               doc->TShResults->BuProfile, doc->TShResults->BuMonteCarlo,
               doc->TShResults->BuCompare, doc->TShResults->BuCopy})
        QVERIFY(w->isVisibleTo(doc) && w->width() >= w->minimumSizeHint().width());
      sa::test::SaveScreenshot(doc, QStringLiteral("intervals_%1").arg(name));
      doc->PageControl->setCurrentIndex(GraphTab);
      for (int plot : {sa::TGraphPage::NormalProbabilityPlot, sa::TGraphPage::ResidualHistogram}) {
        doc->TShGraph->CbResidualPlot->setCurrentIndex(plot);
        QVERIFY(!doc->grab().isNull());
        sa::test::SaveScreenshot(
            doc, QStringLiteral("%1_%2").arg(plot == sa::TGraphPage::NormalProbabilityPlot
                                                 ? "normal_plot"
                                                 : "histogram",
                                             name));
      }
    }
    // Back to the palette saved above, because later windows of this process would otherwise start
    // dark.
    QApplication::setPalette(light);
    // Wide enough for the interval columns beside the others.
    if (QWidget* frame = doc->parentWidget()) frame->resize(1200, 700);
    // Slightly smaller than the frame, which was enlarged first to make room for it; a document
    // without a parent widget is resized alone.
    doc->resize(1150, 650);
    QCoreApplication::processEvents();
    doc->PageControl->setCurrentIndex(ResultsTab);
    QVERIFY(!doc->grab().isNull());
    sa::test::SaveScreenshot(doc, QStringLiteral("intervals_wide"));
  }
};

}  // namespace

QTEST_MAIN(TestUncertaintyPage)
#include "UncertaintyPageTest.moc"

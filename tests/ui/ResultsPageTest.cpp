// The "Results" page and the graph's bands after fits through a document window: its
// states, its tables and their copy, unidentifiable and strongly correlated parameters, the
// bands and the residual plot, and pictures in a light and a dark palette.
#include <QApplication>
#include <QAreaSeries>
#include <QButtonGroup>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScatterSeries>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>
#include <cmath>

#include "MessageRecorder.h"
#include "PageTestHost.h"
#include "base/NumberText.h"
#include "UiTestSupport.h"
#include "WindowTestSupport.h"
#include "base/NumberText.h"
#include "engine/run/CallQueue.h"
#include "ui/FmData.h"
#include "ui/FmMain.h"
#include "ui/FmParam.h"
#include "ui/GraphPage.h"
#include "ui/HelpWindow.h"
#include "ui/ObjectivePage.h"
#include "ui/QtMessageSink.h"
#include "ui/ResultsPage.h"

using sa::test::TMessageRecorder;

namespace {

constexpr int ObjectiveTab = 1;
constexpr int GraphTab = 2;
constexpr int ResultsTab = 3;
constexpr int HookeJeeves = 3;
constexpr int LevenbergMarquardt = 5;
constexpr int GlobalSearch = 6;

// y = 2x + 1 plus a fixed wobble at x = x0 .. x0 + 11, as a spreadsheet copies two columns.
QString NoisyLine(double x0 = 0.0) {
  QString text;
  for (int i = 0; i < 12; ++i) {
    const double x = x0 + i;
    text += QStringLiteral("%1\t%2\r\n")
                .arg(x)
                .arg(2.0 * x + 1.0 + 0.3 * std::sin(7.3 * i), 0, 'g', 17);
  }
  return text;
}

class TestResultsPage : public QObject {
  Q_OBJECT

 private:
  // A document with the pasted rows and the model, fitted by Hooke and Jeeves.
  sa::TFormData* Fitted(const QString& data, const QString& model) {
    sa::TFormData* doc = main_->MnuNewClick();
    QGuiApplication::clipboard()->setText(data);
    doc->MnuPasteExcelClick();
    doc->Objective->SetModelText(model);
    doc->Objective->MethodButtons->button(HookeJeeves)->click();
    doc->Objective->BuCalc->click();
    if (!sa::test::WaitUntil([doc] { return !doc->Objective->Running(); })) return nullptr;
    return doc;
  }
  static QString CellText(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
  }

  std::unique_ptr<TMessageRecorder> messages_;
  std::unique_ptr<sa::TFormMain> main_;

 private slots:
  void initTestCase() { sa::ServeMainThreadQueueFromEventLoop(); }
  void init() {
    messages_ = std::make_unique<TMessageRecorder>();
    main_ = std::make_unique<sa::TFormMain>();
  }
  void cleanup() {
    main_.reset();
    messages_.reset();
  }

  void saysWhenNoFitHasRunAndWhenItsFiguresAreOld();
  void tablesHoldTheFitAndCopyAsTabSeparatedText();
  void parameterTableListsTheStatisticColumnsOfTheTable();
  void unidentifiableParametersHaveNoError();
  void strongCorrelationsStandOut();
  void bandsAndResidualsFollowTheFit();
  void exportWritesEachRowsBandsAndThePagesTablesBesideIt();
  void picturesInALightAndADarkPalette();
  void columnsFitTheirContentAtTheSmallestAndALargeSize();
  void globalSearchListsItsMinimaAndOneBecomesTheStartValues();
  void aRobustFitShowsItsScaleAndTheApproximationNote();
  void detectedOutliersAreMarkedListedAndOneUndoStep();
};

void TestResultsPage::saysWhenNoFitHasRunAndWhenItsFiguresAreOld() {
  sa::TFormData* doc = main_->MnuNewClick();
  QGuiApplication::clipboard()->setText(NoisyLine());
  doc->MnuPasteExcelClick();
  sa::TResultsPage* page = doc->TShResults;
  QVERIFY(doc->PageControl->isTabEnabled(ResultsTab));
  QCOMPARE(doc->PageControl->tabText(ResultsTab), QStringLiteral("Results"));
  QVERIFY(page->LaState->text().startsWith(QStringLiteral("No fit has run yet")));
  // The progress display's "Stand. err:" says what it is.
  QVERIFY(doc->Objective->LaSterror->toolTip().contains(QStringLiteral("root mean square")));
  // F1 on the page opens its own topic.
  QCOMPARE(sa::HelpContextOf(page->GrParameters), sa::TResultsPage::HelpContext);
  QVERIFY(QFile::exists(QStringLiteral(SA_SOURCE_DIR "/help/") +
                        sa::HelpPageName(sa::TResultsPage::HelpContext)));
  QVERIFY(!page->BuCopy->isEnabled());
  QVERIFY(page->ClipboardText().isEmpty());

  doc->Objective->SetModelText(QStringLiteral("a*Var1+b"));
  doc->Objective->MethodButtons->button(HookeJeeves)->click();
  doc->Objective->BuCalc->click();
  QVERIFY(sa::test::WaitUntil([doc] { return !doc->Objective->Running(); }));
  QVERIFY(page->HasStatistics());
  QVERIFY(page->LaState->text().startsWith(QStringLiteral("The figures of the last run")));

  // Each kind of change makes the figures old; undoing it makes them current again.
  struct TChange {
    const char* what;
    std::function<void()> make;
    std::function<void()> undo;
  };
  sa::TData& table = *doc->DataTable();
  const double y0 = table.Rows[0].Y;
  const double a = table.LastParams[0].Value;
  const TChange changes[] = {
      {"model", [&] { doc->Objective->SetModelText(QStringLiteral("a*Var1+b+0")); },
       [&] { doc->Objective->SetModelText(QStringLiteral("a*Var1+b")); }},
      {"data", [&] { table.Rows[0].Y = y0 + 1.0; }, [&] { table.Rows[0].Y = y0; }},
      {"parameters", [&] { table.LastParams[0].Value = a * 2.0; },
       [&] { table.LastParams[0].Value = a; }},
      {"loss", [&] { doc->Objective->CbLossFuncForm->setCurrentIndex(1); },
       [&] { doc->Objective->CbLossFuncForm->setCurrentIndex(0); }},
      {"rows in the fit", [&] { table.Rows[1].Mark = sa::TRowMark::Excluded; },
       [&] { table.Rows[1].Mark = sa::TRowMark::Included; }},
  };
  for (const TChange& change : changes) {
    doc->PageControl->setCurrentIndex(0);
    change.make();
    doc->PageControl->setCurrentIndex(ResultsTab);
    QVERIFY2(page->Stale(), change.what);
    QVERIFY2(page->LaState->text().contains(QStringLiteral("belong to the last run")), change.what);
    QVERIFY2(page->BuCopy->isEnabled(), change.what);
    doc->PageControl->setCurrentIndex(0);
    change.undo();
    doc->PageControl->setCurrentIndex(ResultsTab);
    QVERIFY2(!page->Stale(), change.what);
  }
}

// The columns after the name are the table's statistic columns, each cell its figure to the
// column's digits.
void TestResultsPage::parameterTableListsTheStatisticColumnsOfTheTable() {
  sa::TFormData* doc = Fitted(NoisyLine(), QStringLiteral("a*Var1+b"));
  QVERIFY(doc);
  const sa::TResultsPage* page = doc->TShResults;
  const QTableWidget* params = page->GrParameters;
  const std::vector<sa::TParameterColumn>& columns = sa::ParameterColumns();
  QCOMPARE(params->columnCount(), static_cast<int>(columns.size()) + 1);
  QCOMPARE(params->horizontalHeaderItem(0)->text(), QStringLiteral("Parameter"));
  QVERIFY(page->Statistics());
  const sa::TParameterStatistics& a = page->Statistics()->Parameters[0];
  for (int c = 1; c < params->columnCount(); ++c) {
    const sa::TParameterColumn& column = columns[static_cast<std::size_t>(c - 1)];
    QCOMPARE(params->horizontalHeaderItem(c)->text(), QString::fromUtf8(column.Caption));
    QCOMPARE(CellText(params, 0, c),
             QString::fromStdString(sa::FormatDouble(sa::SignificantFormat(column.Digits),
                                                     column.Value(a))));
  }
}

void TestResultsPage::tablesHoldTheFitAndCopyAsTabSeparatedText() {
  sa::TFormData* doc = Fitted(NoisyLine(), QStringLiteral("a*Var1+b"));
  QVERIFY(doc);
  sa::TResultsPage* page = doc->TShResults;
  const QTableWidget* params = page->GrParameters;
  QCOMPARE(params->rowCount(), 2);
  QCOMPARE(CellText(params, 0, 0), QStringLiteral("a"));
  // The value to 10 significant digits, as the model holds it.
  QCOMPARE(CellText(params, 0, 1),
           QString::asprintf("%.10g", doc->ModelFormula().FindSymbol("a")->Value));
  for (int c = 2; c < params->columnCount(); ++c) {
    bool ok = false;
    CellText(params, 1, c).toDouble(&ok);
    QVERIFY2(ok, qPrintable(params->horizontalHeaderItem(c)->text()));
  }
  // The interval holds the value.
  const double low = CellText(params, 0, 4).toDouble();
  const double high = CellText(params, 0, 5).toDouble();
  QVERIFY(low < 2.0 && 2.0 < high);
  QCOMPARE(CellText(page->GrCorrelation, 0, 0), QStringLiteral("1.000"));
  QVERIFY(!page->LaNotes->isVisible() || page->LaNotes->text().isEmpty());

  page->BuCopy->click();
  const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
  QCOMPARE(lines[0], QStringLiteral("Parameter\tValue\tStd. error\tRel. error %\t95% low\t95% "
                                    "high\tt\tp"));
  QVERIFY(lines[1].startsWith(QStringLiteral("a\t")));
  QCOMPARE(lines[1].count(QLatin1Char('\t')), 7);
  QCOMPARE(lines[3], QString());
  QCOMPARE(lines[4], QStringLiteral("Figure\tValue"));
  QVERIFY(lines.contains(QStringLiteral("Degrees of freedom N \u2212 rank\t10")));
  const int grid = static_cast<int>(lines.indexOf(QStringLiteral("\ta\tb")));
  QVERIFY(grid > 4);
  QVERIFY(lines[grid + 1].startsWith(QStringLiteral("a\t1.000\t")));
}

void TestResultsPage::unidentifiableParametersHaveNoError() {
  sa::TFormData* doc = Fitted(NoisyLine(), QStringLiteral("a*b*Var1+c"));
  QVERIFY(doc);
  sa::TResultsPage* page = doc->TShResults;
  const QTableWidget* params = page->GrParameters;
  QCOMPARE(params->rowCount(), 3);
  for (int r : {0, 1}) {
    QCOMPARE(CellText(params, r, 2), QStringLiteral("not identifiable"));
    for (int c = 3; c < params->columnCount(); ++c)
      QCOMPARE(CellText(params, r, c), QStringLiteral("\u2014"));
    QCOMPARE(CellText(page->GrCorrelation, r, 2), QStringLiteral("\u2014"));
  }
  bool ok = false;
  CellText(params, 2, 2).toDouble(&ok);
  QVERIFY2(ok, "c keeps its standard error");
  QVERIFY(page->LaNotes->text().contains(QStringLiteral("Not identifiable")));
  QVERIFY(page->LaNotes->text().contains(QStringLiteral(": a, b.")));
  doc->PageControl->setCurrentIndex(ResultsTab);
  sa::test::SaveScreenshot(doc, QStringLiteral("results_not_identifiable"));
}

void TestResultsPage::strongCorrelationsStandOut() {
  // Far from x = 0 slope and intercept move together: r(a, b) is close to -1.
  sa::TFormData* doc = Fitted(NoisyLine(100.0), QStringLiteral("a*Var1+b"));
  QVERIFY(doc);
  const QTableWidget* grid = doc->TShResults->GrCorrelation;
  QVERIFY(std::abs(CellText(grid, 0, 1).toDouble()) > sa::TResultsPage::StrongCorrelation);
  QVERIFY(grid->item(0, 1)->font().bold());
  QVERIFY(!grid->item(0, 0)->font().bold());
  QVERIFY(grid->item(0, 1)->background() != grid->item(0, 0)->background());

  sa::TFormData* weak = Fitted(NoisyLine(-5.5), QStringLiteral("a*Var1+b"));
  QVERIFY(weak);
  const QTableWidget* weakGrid = weak->TShResults->GrCorrelation;
  QVERIFY(std::abs(CellText(weakGrid, 0, 1).toDouble()) < 0.5);
  QVERIFY(!weakGrid->item(0, 1)->font().bold());
}

void TestResultsPage::bandsAndResidualsFollowTheFit() {
  sa::TFormData* doc = Fitted(NoisyLine(), QStringLiteral("a*Var1+b"));
  QVERIFY(doc);
  sa::TGraphPage* graph = doc->TShGraph;
  // The chart is drawn once its page has been shown; the pictures below are of the page
  // laid out in a size of its own, as a hidden page is.
  doc->PageControl->setCurrentIndex(GraphTab);
  doc->PageControl->setCurrentIndex(ResultsTab);
  const QList<QPointF> curve = graph->GrSugFuncLine->points();
  const QList<QPointF> high = graph->GrConfidenceBand->upperSeries()->points();
  const QList<QPointF> low = graph->GrConfidenceBand->lowerSeries()->points();
  const QList<QPointF> outer = graph->GrPredictionBand->upperSeries()->points();
  QCOMPARE(high.size(), curve.size());
  QCOMPARE(outer.size(), curve.size());
  for (int k = 0; k < curve.size(); k += 50) {
    QCOMPARE(high[k].x(), curve[k].x());
    QVERIFY(low[k].y() < curve[k].y() && curve[k].y() < high[k].y());
    QVERIFY(outer[k].y() > high[k].y());
    // Symmetric about the curve.
    QVERIFY(std::abs((high[k].y() - curve[k].y()) - (curve[k].y() - low[k].y())) < 1e-9);
  }
  // A line's confidence band is narrowest at the mean of x.
  const auto width = [&](int k) { return high[k].y() - low[k].y(); };
  QVERIFY(width(250) < width(0) && width(250) < width(500));

  // Residuals: one per row, observed minus fitted.
  QCOMPARE(graph->GrResiduals->count(), 12);
  const double a = doc->ModelFormula().FindSymbol("a")->Value;
  const double b = doc->ModelFormula().FindSymbol("b")->Value;
  const sa::TDataRec& row = doc->DataTable()->Rows[3];
  QVERIFY(std::abs(graph->GrResiduals->at(3).y() - (row.Y - (a * row.X[0] + b))) < 1e-12);
  QCOMPARE(graph->ResidualAxisX->min(), graph->AxisX->min());
  QCOMPARE(graph->ResidualAxisX->max(), graph->AxisX->max());

  // The check boxes show and hide; the picture shows what is shown.
  QVERIFY(graph->GrConfidenceBand->isVisible());
  QVERIFY(!graph->GrPredictionBand->isVisible());
  graph->CbPredictionBand->setChecked(true);
  QVERIFY(graph->GrPredictionBand->isVisible());
  QVERIFY(graph->AxisY->max() >= outer[500].y());
  QTemporaryDir dir;
  const QString without = dir.filePath("without.png");
  const QString with = dir.filePath("with.png");
  graph->resize(600, 400);
  QVERIFY(graph->SavePicture(without, sa::TPictureFormat::Png));
  graph->CbResiduals->setChecked(true);
  QVERIFY(!graph->ResidualView->isHidden());
  QVERIFY(graph->SavePicture(with, sa::TPictureFormat::Png));
  const QImage a1(without), a2(with);
  QCOMPARE(a1.size(), a2.size());
  // The bottom part of the picture holds the residual plot only when it is shown.
  const QImage bottom1 = a1.copy(0, a1.height() * 4 / 5, a1.width(), a1.height() / 5);
  const QImage bottom2 = a2.copy(0, a2.height() * 4 / 5, a2.width(), a2.height() / 5);
  QVERIFY(bottom1 != bottom2);
  // Their plot areas line up (to the pixel of a margin), so equal x are at equal places.
  QVERIFY(std::abs(graph->Chart->plotArea().left() - graph->ResidualChart->plotArea().left()) < 1);
  QVERIFY(std::abs(graph->Chart->plotArea().right() - graph->ResidualChart->plotArea().right()) <
          1);

  // While a new run works the bands are not drawn: they belong to the written-back values.
  doc->Objective->BuCalc->click();
  doc->PageControl->setCurrentIndex(GraphTab);
  if (doc->Objective->Running()) QCOMPARE(graph->GrConfidenceBand->upperSeries()->count(), 0);
  QVERIFY(sa::test::WaitUntil([doc] { return !doc->Objective->Running(); }));
  QCOMPARE(graph->GrConfidenceBand->upperSeries()->count(), curve.size());
}

void TestResultsPage::exportWritesEachRowsBandsAndThePagesTablesBesideIt() {
  sa::TFormData* doc = Fitted(NoisyLine(), QStringLiteral("a*Var1+b"));
  QVERIFY(doc);
  const sa::TFitStatistics& stats = *doc->TShResults->Statistics();
  const sa::TData& table = *doc->DataTable();
  QTemporaryDir dir;
  const QString rowsName = dir.filePath(QStringLiteral("fit.csv"));
  doc->ExportResults(rowsName);

  // Each row's bands are those of a straight line: t s sqrt(1/n + (x - mean)^2 / Sxx), and
  // under the root 1 more for the prediction of one observation.
  const QList<QByteArray> rows = sa::test::ReadTextFile(rowsName).split('\n');
  QCOMPARE(rows[0], QByteArray("Var1,Y,W,Yth,Residual,RelResidual,ConfidenceHalfWidth,"
                               "PredictionHalfWidth\r"));
  const int n = table.RowCount;
  double mean = 0.0;
  for (const sa::TDataRec& row : table.Rows) mean += row.X[0] / n;
  double sxx = 0.0;
  for (const sa::TDataRec& row : table.Rows) sxx += (row.X[0] - mean) * (row.X[0] - mean);
  for (int r = 0; r < n; ++r) {
    const QList<QByteArray> cells = rows[r + 1].trimmed().split(',');
    QCOMPARE(cells.size(), 8);
    const double dx = table.Rows[static_cast<std::size_t>(r)].X[0] - mean;
    const double leverage = 1.0 / n + dx * dx / sxx;
    const double ts = stats.TQuantile * stats.S;
    QVERIFY(std::abs(cells[6].toDouble() - ts * std::sqrt(leverage)) < 1e-9 * ts);
    QVERIFY(std::abs(cells[7].toDouble() - ts * std::sqrt(1.0 + leverage)) < 1e-9 * ts);
  }

  // Beside it the page's tables, every number to its last digit.
  const QString statisticsName = dir.filePath(QStringLiteral("fit-statistics.csv"));
  const QList<QByteArray> lines = sa::test::ReadTextFile(statisticsName).split('\n');
  QCOMPARE(lines[0], QByteArray("\xEF\xBB\xBFParameters\r"));
  const QList<QByteArray> a = lines[2].trimmed().split(',');
  QCOMPARE(a[0], QByteArray("a"));
  QCOMPARE(a[1].toDouble(), stats.Parameters[0].Value);
  QCOMPARE(a[2].toDouble(), stats.Parameters[0].StdErr);
  QCOMPARE(a[8], QByteArray());
  for (const char* title : {"Goodness of fit\r", "Correlation of the parameters\r", "Notes\r"})
    QVERIFY2(lines.contains(QByteArray(title)), title);
  QVERIFY(lines.contains(QByteArray("Degrees of freedom N \u2212 rank,10\r")));
  // Figures that belong to the document need no note.
  QCOMPARE(lines[lines.size() - 2], QByteArray("Notes\r"));

  // Once the model has changed the statistics file says whose figures it holds; a row
  // changed since the run loses its bands with its residual.
  doc->Objective->SetModelText(QStringLiteral("a*Var1+b+0"));
  sa::TDataRec changed = table.Rows[0];
  changed.Y += 1.0;
  doc->StoreRow(0, changed);
  TMessageRecorder& messages = *messages_;
  sa::test::TFileDialogScript dialogs;
  dialogs.answers = {rowsName, rowsName};
  messages.answers = {sa::TAnswer::No};
  // The dialog asks about the rows' file, then the statistics file is asked about: No
  // keeps that one, the rows are written all the same, and a message says what is not.
  doc->MnuExportResults->trigger();
  QCOMPARE(messages.Texts("ask"),
           std::vector<std::string>{statisticsName.toStdString() +
                                    " already exists.\nDo you want to replace it?"});
  QCOMPARE(messages.Texts("info").back(), "The statistics are not written: " +
                                              statisticsName.toStdString() +
                                              " is kept as it was.");
  QCOMPARE(sa::test::ReadTextFile(statisticsName).split('\n'), lines);
  const QList<QByteArray> after = sa::test::ReadTextFile(rowsName).split('\n');
  QVERIFY(after[1].endsWith(",,,,,\r"));
  QCOMPARE(after[2], rows[2]);
  messages.answers = {sa::TAnswer::Yes};
  doc->MnuExportResults->trigger();
  QCOMPARE(sa::test::ReadTextFile(rowsName).split('\n'), after);
  const QList<QByteArray> stale = sa::test::ReadTextFile(statisticsName).split('\n');
  // The page's state line, quoted for its commas.
  QCOMPARE(stale[lines.size() - 1],
           '"' + doc->TShResults->LaState->text().toUtf8() + QByteArray("\"\r"));
  QVERIFY(stale[lines.size() - 1].contains("belong to the last run"));

  // While a run works (it ends only when this thread serves its end report) the export
  // reads the parameters under the run's lock, and the run goes on to its end.
  doc->Objective->BuCalc->click();
  QVERIFY(doc->Objective->Running());
  const QString duringRun = dir.filePath(QStringLiteral("during.csv"));
  doc->ExportResults(duringRun);
  QVERIFY(QFile::exists(duringRun));
  QVERIFY(QFile::exists(dir.filePath(QStringLiteral("during-statistics.csv"))));
  QVERIFY(sa::test::WaitUntil([doc] { return !doc->Objective->Running(); }));
  QVERIFY(messages.Texts("exception").empty());
}

void TestResultsPage::columnsFitTheirContentAtTheSmallestAndALargeSize() {
  sa::TFormData* doc = Fitted(NoisyLine(100.0), QStringLiteral("a*Var1+b+c*0.001*Var1^2"));
  QVERIFY(doc);
  doc->PageControl->setCurrentIndex(ResultsTab);
  const QSize smallest = doc->minimumSizeHint().expandedTo(
      QSize(sa::TFormData::MinimumWidth, sa::TFormData::MinimumHeight));
  for (const auto& [name, size] :
       {std::pair{"smallest", smallest}, std::pair{"large", QSize(2400, 1400)}}) {
    doc->resize(size);
    doc->show();
    QVERIFY(!doc->grab().isNull());
    sa::test::SaveScreenshot(doc, QStringLiteral("results_%1").arg(name));
    for (const QTableWidget* table : {doc->TShResults->GrParameters, doc->TShResults->GrFigures}) {
      const QHeaderView* header = table->horizontalHeader();
      for (int c = 0; c < table->columnCount(); ++c) {
        int cells = 0;
        for (int r = 0; r < table->rowCount(); ++r)
          cells = std::max(cells, table->sizeHintForIndex(table->model()->index(r, c)).width());
        // Never narrower than its figures (N, p and the rank read in full), never stretched
        // over the room the table has left (one pixel more is the grid line).
        const QString where =
            QStringLiteral("%1: %2").arg(name, table->horizontalHeaderItem(c)->text());
        QVERIFY2(header->sectionSize(c) >= cells, qPrintable(where));
        QVERIFY2(header->sectionSize(c) <= std::max(cells + 1, header->sectionSizeHint(c)),
                 qPrintable(where));
      }
    }
  }
  doc->hide();
}

void TestResultsPage::picturesInALightAndADarkPalette() {
  sa::TFormData* doc = Fitted(NoisyLine(100.0), QStringLiteral("a*Var1+b+c*0.001*Var1^2"));
  QVERIFY(doc);
  // The smallest the window can be: its stated minimum, or what its pages need.
  doc->resize(doc->minimumSizeHint().expandedTo(
      QSize(sa::TFormData::MinimumWidth, sa::TFormData::MinimumHeight)));
  doc->show();
  const QPalette light = QApplication::palette();
  const QPalette dark = sa::test::DarkPalette();
  doc->TShGraph->CbPredictionBand->setChecked(true);
  doc->TShGraph->CbResiduals->setChecked(true);
  for (const auto& [name, palette] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
    QApplication::setPalette(palette);
    QCoreApplication::processEvents();
    const QTableWidget* grid = doc->TShResults->GrCorrelation;
    // The strong cell reads in either palette: its text has the highlighted-text colour.
    QCOMPARE(grid->item(0, 1)->foreground().color(), palette.color(QPalette::HighlightedText));
    for (int tab : {ResultsTab, GraphTab}) {
      doc->PageControl->setCurrentIndex(tab);
      QVERIFY(!doc->grab().isNull());  // lays the page out as it is shown
      sa::test::SaveScreenshot(
          doc, QStringLiteral("%1_%2").arg(tab == ResultsTab ? "results" : "bands", name));
      if (tab == ResultsTab) {
        // At the minimum size the parameter table still shows every row.
        const QTableWidget* params = doc->TShResults->GrParameters;
        QVERIFY(params->viewport()->height() >= 3 * params->rowHeight(0));
      }
    }
  }
  QApplication::setPalette(light);
}

// A Huber fit of a line with one wild point: the figures end with the scale the run formed
// and carry the note of a loss that is not a sum of squares; a least-squares fit after it
// has neither.
void TestResultsPage::aRobustFitShowsItsScaleAndTheApproximationNote() {
  sa::TFormData* doc = main_->MnuNewClick();
  QGuiApplication::clipboard()->setText(NoisyLine() + QStringLiteral("12\t60\r\n"));
  doc->MnuPasteExcelClick();
  sa::TResultsPage* page = doc->TShResults;
  doc->Objective->SetModelText(QStringLiteral("a*Var1+b"));
  doc->Objective->MethodButtons->button(LevenbergMarquardt)->click();
  doc->Objective->CbLossFuncForm->setCurrentIndex(sa::LossHuber);
  doc->Objective->BuCalc->click();
  QVERIFY(sa::test::WaitUntil([doc] { return !doc->Objective->Running(); }));
  QVERIFY(messages_->Texts("error").empty());
  const double scale = doc->Objective->Run()->Summary().RobustScale;
  QVERIFY(scale > 0.0);
  // The wild point, 35 above the line at its end, pulls the least-squares slope from 2 to
  // 3.14; the Huber fit at the scale formed from that fit (5.36) to 2.22.
  QVERIFY(std::fabs(doc->DataTable()->LastParams[0].Value - 2.2234) < 1e-3);
  QVERIFY(std::fabs(scale - 5.3571) < 1e-3);
  const QTableWidget* figures = page->GrFigures;
  const int last = figures->rowCount() - 1;
  QCOMPARE(CellText(figures, last, 0), QStringLiteral("Robust scale c"));
  QCOMPARE(CellText(figures, last, 1), QString::fromStdString(sa::FormatDouble("%.10g", scale)));
  QVERIFY(page->LaNotes->text().contains(QStringLiteral("least-squares approximation")));
  QVERIFY(page->ClipboardText().contains(QStringLiteral("Robust scale c\t")));
  // The statistics file and the report list it where the page does, after the figures.
  QTemporaryDir dir;
  doc->ExportResults(dir.filePath(QStringLiteral("fit.csv")));
  const QByteArray scaleRow =
      "\r\nRobust scale c," + QByteArray::number(scale, 'g', QLocale::FloatingPointShortest) +
      "\r\n\r\n";
  const QByteArray statistics = sa::test::ReadTextFile(dir.filePath(QStringLiteral("fit-statistics.csv")));
  QVERIFY2(statistics.contains(scaleRow), statistics.constData());
  const QString html = dir.filePath(QStringLiteral("fit.html"));
  QVERIFY(doc->ExportReport(html));
  QVERIFY(sa::test::ReadTextFile(html).contains(
      "<tr><td>Robust scale c</td><td>" + QByteArray::fromStdString(sa::FormatDouble("%.10g", scale)) +
      "</td></tr>\n</table>"));

  // Pictures of the objective page with the loss chosen and of the Results page, at the
  // window's smallest size, in a light and a dark palette.
  doc->resize(doc->minimumSizeHint().expandedTo(
      QSize(sa::TFormData::MinimumWidth, sa::TFormData::MinimumHeight)));
  doc->show();
  const QPalette light = QApplication::palette();
  for (const auto& [name, palette] :
       {std::pair{"light", light}, std::pair{"dark", sa::test::DarkPalette()}}) {
    QApplication::setPalette(palette);
    QCoreApplication::processEvents();
    for (int tab : {ObjectiveTab, ResultsTab}) {
      doc->PageControl->setCurrentIndex(tab);
      QVERIFY(!doc->grab().isNull());
      // The pages scroll at this size: the chosen loss and the scale in view.
      if (auto* area = doc->Objective->findChild<QScrollArea*>(); area && tab == ObjectiveTab)
        area->ensureWidgetVisible(doc->Objective->CbLossFuncForm);
      if (tab == ResultsTab) page->GrFigures->scrollToBottom();
      sa::test::SaveScreenshot(
          doc, QStringLiteral("robust_%1_%2").arg(tab == ResultsTab ? "results" : "objective", name));
    }
  }
  QApplication::setPalette(light);
  doc->hide();

  // Another Scale moves the robust fit: its figures are old until it is set back.
  const auto setScale = [&](const QString& value) {
    const auto dialog = sa::test::AnswerNextModal([value](QWidget* modal) {
      auto* parameters = qobject_cast<sa::TFormParam*>(modal);
      if (!parameters) return;
      for (int r = 0; r < parameters->StrGrid->rowCount(); ++r)
        if (parameters->StrGrid->Name(r) == QStringLiteral("[Scale]"))
          parameters->StrGrid->SetValueText(r, value);
      parameters->BuOkClick();
    });
    doc->PageControl->setCurrentIndex(ObjectiveTab);
    doc->Objective->BuParams->click();
    doc->PageControl->setCurrentIndex(ResultsTab);
  };
  setScale(QStringLiteral("2.5"));
  QCOMPARE(doc->DataTable()->Scale, 2.5);
  QVERIFY(page->Stale());
  setScale(QStringLiteral("0"));
  QVERIFY(!page->Stale());

  doc->Objective->CbLossFuncForm->setCurrentIndex(sa::LossSquares);
  doc->Objective->BuCalc->click();
  QVERIFY(sa::test::WaitUntil([doc] { return !doc->Objective->Running(); }));
  QVERIFY(CellText(figures, figures->rowCount() - 1, 0) != QStringLiteral("Robust scale c"));
  // The least-squares fit does not read Scale.
  doc->DataTable()->Scale = 2.5;
  doc->PageControl->setCurrentIndex(ObjectiveTab);
  doc->PageControl->setCurrentIndex(ResultsTab);
  QVERIFY(!page->Stale());
  doc->ExportResults(dir.filePath(QStringLiteral("squares.csv")));
  QVERIFY(!sa::test::ReadTextFile(dir.filePath(QStringLiteral("squares-statistics.csv")))
               .contains("Robust scale c"));
  QVERIFY(!page->LaNotes->text().contains(QStringLiteral("least-squares approximation")));
}

// y = 2x + 1 at x = 0..19 with a small wobble; rows 5 and 14 (from 1) are 6 units off.
QString LineWithWildRows() {
  QString text;
  for (int i = 0; i < 20; ++i) {
    const double y = 2.0 * i + 1.0 + 0.1 * std::sin(1.7 * i + 0.3) + (i == 4 || i == 13 ? 6.0 : 0.0);
    text += QStringLiteral("%1\t%2\r\n").arg(i).arg(y, 0, 'g', 17);
  }
  return text;
}

void TestResultsPage::detectedOutliersAreMarkedListedAndOneUndoStep() {
  sa::TFormData* doc = main_->MnuNewClick();
  QGuiApplication::clipboard()->setText(LineWithWildRows());
  doc->MnuPasteExcelClick();
  sa::TData& table = *doc->DataTable();
  // A row left out by hand stays out and is not tested.
  table.Rows[9].Mark = sa::TRowMark::Excluded;
  sa::TObjectivePage* objective = doc->Objective;
  objective->SetModelText(QStringLiteral("a*Var1+b"));
  objective->MethodButtons->button(LevenbergMarquardt)->click();
  QVERIFY(!objective->SeOutlierQ->isEnabled());
  objective->CbDetectOutliers->setChecked(true);
  QVERIFY(objective->SeOutlierQ->isEnabled());
  QCOMPARE(objective->SeOutlierQ->value(), 1.0);
  QCOMPARE(objective->SeOutlierQ->text(), QStringLiteral("Q = 1.00 %"));
  const int steps = doc->UndoStack->count();
  objective->BuCalc->click();
  QVERIFY(sa::test::WaitUntil([doc] { return !doc->Objective->Running(); }));
  const std::vector<std::string> errors = messages_->Texts("error");
  QVERIFY2(errors.empty(), errors.empty() ? "" : errors.front().c_str());

  const auto marks = [&table] {
    std::vector<sa::TRowMark> m;
    for (const sa::TDataRec& row : table.Rows) m.push_back(row.Mark);
    return m;
  };
  std::vector<sa::TRowMark> expected(20, sa::TRowMark::Included);
  expected[9] = sa::TRowMark::Excluded;
  expected[4] = expected[13] = sa::TRowMark::Outlier;
  QVERIFY(marks() == expected);
  QCOMPARE(doc->DataGrid->model()->headerData(13, Qt::Vertical).toString(),
           QStringLiteral("14 outlier"));
  sa::TResultsPage* page = doc->TShResults;
  QVERIFY(page->LaOutliers->isVisibleTo(page) && page->GrOutliers->isVisibleTo(page));
  QVERIFY(page->LaOutliers->text().startsWith(QStringLiteral("2 outliers among 19 rows at Q = 1 %")));
  QCOMPARE(page->GrOutliers->rowCount(), 2);
  QCOMPARE(CellText(page->GrOutliers, 1, 0), QStringLiteral("14"));
  QVERIFY(std::fabs(CellText(page->GrOutliers, 1, 2).toDouble() - 6.0) < 0.3);
  QVERIFY(page->ClipboardText().contains(QStringLiteral("2 outliers among 19 rows")));
  // The fit is that of the 17 rows left.
  QCOMPARE(page->Statistics()->Rows, 17);

  // One step of the history takes the test's marks back, and gives them again.
  QCOMPARE(doc->UndoStack->count(), steps + 1);
  QCOMPARE(doc->UndoStack->undoText(), QStringLiteral("Detect Outliers"));
  doc->UndoStack->undo();
  std::vector<sa::TRowMark> before(20, sa::TRowMark::Included);
  before[9] = sa::TRowMark::Excluded;
  QVERIFY(marks() == before);
  doc->UndoStack->redo();
  QVERIFY(marks() == expected);

  // Pictures: the grid and the graph with outliers and a row excluded by hand, and the
  // page's list, at the smallest size, in a light and a dark palette.
  doc->resize(doc->minimumSizeHint().expandedTo(
      QSize(sa::TFormData::MinimumWidth, sa::TFormData::MinimumHeight)));
  doc->show();
  const QPalette light = QApplication::palette();
  for (const auto& [name, palette] :
       {std::pair{"light", light}, std::pair{"dark", sa::test::DarkPalette()}}) {
    QApplication::setPalette(palette);
    QCoreApplication::processEvents();
    for (const auto& [tab, picture] : {std::pair{sa::TFormData::DataPage, "outliers_grid"},
                                       std::pair{sa::TFormData::GraphPage, "outliers_graph"},
                                       std::pair{sa::TFormData::ResultsPage, "outliers_results"}}) {
      doc->PageControl->setCurrentIndex(tab);
      QVERIFY(!doc->grab().isNull());
      sa::test::SaveScreenshot(doc, QStringLiteral("%1_%2").arg(picture, name));
    }
    // At the smallest size the list keeps at least one row in view; the rest scroll.
    QVERIFY(page->GrOutliers->viewport()->height() >= page->GrOutliers->rowHeight(0));
    // The check box and its rate, scrolled into view at the smallest size.
    doc->PageControl->setCurrentIndex(1);
    QVERIFY(!doc->grab().isNull());
    objective->findChild<QScrollArea*>()->ensureWidgetVisible(objective->SeOutlierQ);
    sa::test::SaveScreenshot(doc, QStringLiteral("outliers_objective_%1").arg(name));
  }
  QApplication::setPalette(light);
  // At a common size (of the window that holds the document) the whole list shows, and
  // every parameter.
  doc->parentWidget()->resize(800, 640);
  QCoreApplication::processEvents();
  doc->PageControl->setCurrentIndex(sa::TFormData::ResultsPage);
  QVERIFY(!doc->grab().isNull());
  QVERIFY(page->GrOutliers->viewport()->height() >= 2 * page->GrOutliers->rowHeight(0));
  QVERIFY(page->GrParameters->viewport()->height() >= 2 * page->GrParameters->rowHeight(0));
  sa::test::SaveScreenshot(doc, QStringLiteral("outliers_results_large"));
}

}  // namespace

QTEST_MAIN(TestResultsPage)
// a^2 is the slope: a and -a are two minima of the same loss, and the search finds both.
void TestResultsPage::globalSearchListsItsMinimaAndOneBecomesTheStartValues() {
  sa::TFormData* doc = main_->MnuNewClick();
  QGuiApplication::clipboard()->setText(NoisyLine());
  doc->MnuPasteExcelClick();
  sa::TResultsPage* page = doc->TShResults;
  doc->Objective->SetModelText(QStringLiteral("a^2*Var1+b"));
  doc->Objective->MethodButtons->button(GlobalSearch)->click();
  QCOMPARE(doc->Objective->LaAlphaCaption->text(), QStringLiteral("Chains done:"));
  doc->Objective->BuCalc->click();
  QVERIFY(sa::test::WaitUntil([doc] { return !doc->Objective->Running(); }));
  doc->resize(sa::TFormData::MinimumWidth, sa::TFormData::MinimumHeight);
  doc->Objective->grab().save(QStringLiteral(SA_BINARY_DIR "/objective-global.png"));
  doc->PageControl->setCurrentIndex(ResultsTab);
  QVERIFY(!page->GrMinima->isHidden());
  QVERIFY(page->GrMinima->rowCount() >= 2);
  QCOMPARE(page->GrMinima->horizontalHeaderItem(0)->text(), QStringLiteral("Loss"));
  QCOMPARE(page->GrMinima->horizontalHeaderItem(2)->text(), QStringLiteral("a"));
  QVERIFY(!page->BuUseMinimum->isEnabled());
  page->grab().save(QStringLiteral(SA_BINARY_DIR "/results-minima.png"));

  // The second minimum's a has the other sign; picking it makes it the start value.
  const double a0 = CellText(page->GrMinima, 0, 2).toDouble();
  const double a1 = CellText(page->GrMinima, 1, 2).toDouble();
  QVERIFY(a0 * a1 < 0.0);
  page->GrMinima->selectRow(1);
  QVERIFY(page->BuUseMinimum->isEnabled());
  page->BuUseMinimum->click();
  double start = 0.0;
  for (const sa::TLastParam& p : doc->DataTable()->LastParams)
    if (p.Name == "a") start = p.Value;
  // The cells show ten digits of the values taken.
  QVERIFY(std::abs(start - a1) <= 1e-9 * std::abs(a1));
  QVERIFY(doc->Modified());

  // Another method's run has no minima to list.
  doc->Objective->MethodButtons->button(HookeJeeves)->click();
  doc->Objective->BuCalc->click();
  QVERIFY(sa::test::WaitUntil([doc] { return !doc->Objective->Running(); }));
  QVERIFY(page->GrMinima->isHidden());
}

#include "ResultsPageTest.moc"

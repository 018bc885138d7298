// A document of several data sets in the window: the grid's set column and its undo, the
// parameters dialog's shared column, per-set table and fit mode, Calculate's fit of the sets
// and its results, and pictures of the dose-response example.

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <charconv>
#include <cmath>
#include <memory>

#include "MessageRecorder.h"
#include "PageTestHost.h"
#include "data/Data.h"
#include "engine/methods/Random.h"
#include "engine/run/CallQueue.h"
#include "engine/sets/SetsFit.h"
#include "engine/settings/RunSettings.h"
#include "ui/DataGrid.h"
#include "ui/FmData.h"
#include "ui/FmMain.h"
#include "ui/FmParam.h"
#include "ui/ObjectivePage.h"
#include "ui/ResultsPage.h"
#include "ui/SetParamsPanel.h"
#include "ui/UiTestSupport.h"
#include "ui/WindowTestSupport.h"

using sa::TDataGrid;
using sa::TFormData;
using sa::TFormMain;
using sa::TFormParam;
using sa::test::TMessageRecorder;

namespace {

// Four rows of one variable in the sets "A" (rows 1, 2) and "B" (3, 4).
std::unique_ptr<sa::TData> TwoSets() {
  auto table = std::make_unique<sa::TData>(4, 1);
  for (int i = 0; i < 4; ++i) {
    table->Rows[i].X = {1.0 * i};
    table->Rows[i].Y = 2.0 * i;
    table->Rows[i].Set = i < 2 ? 0 : 1;
  }
  table->SetNames = {"A", "B"};
  table->VarNames = {"x"};
  table->Formula = "a*x+b";
  table->LastParams = {{"a", 1}, {"b", 0}};
  return table;
}

QLineEdit* Editor(TDataGrid& grid) {
  for (QLineEdit* editor : grid.findChildren<QLineEdit*>()) {
    if (editor->isVisible()) return editor;
  }
  return nullptr;
}

// Types a cell's text and leaves the row, which stores it.
void TypeCell(TDataGrid& grid, int col, int row, const QString& text) {
  grid.SetCurrentCell(col, row);
  QTest::keyClick(&grid, Qt::Key_F2);
  QLineEdit* editor = Editor(grid);
  QVERIFY(editor != nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, text);
  QTest::keyClick(editor, Qt::Key_Return);
  grid.SetCurrentCell(1, row == 1 ? 2 : 1);
}

// Ten rows of y = 2x + 1 in set "A", then ten of y = 1 - x in set "B": the intercept is
// the same, so a global fit that shares b fits both exactly.
std::unique_ptr<sa::TData> TwoLines(sa::TSetFitMode mode) {
  auto table = std::make_unique<sa::TData>(20, 1);
  for (int i = 0; i < 20; ++i) {
    const double x = i % 10;
    table->Rows[i].X = {x};
    table->Rows[i].Y = i < 10 ? 2.0 * x + 1.0 : 1.0 - x;
    table->Rows[i].Set = i < 10 ? 0 : 1;
  }
  table->SetNames = {"A", "B"};
  table->VarNames = {"x"};
  table->Formula = "a*x+b";
  table->LastParams = {{"a", 1}, {"b", 0}};
  table->SetFitMode = mode;
  if (mode == sa::TSetFitMode::Global) table->SharedParams = {"b"};
  return table;
}

double SetValue(const sa::TData& table, int set, const std::string& name) {
  for (const sa::TLastParam& value : table.SetParams.at(static_cast<std::size_t>(set)).Values)
    if (value.Name == name) return value.Value;
  return NAN;
}

// The four-compound dose-response example in a shown main window.
TFormData* OpenExample(TFormMain& main) {
  main.show();
  main.OpenFile(QStringLiteral(SA_SOURCE_DIR "/examples/dose_response.sa"));
  return main.FormData();
}

// TwoLines fitted by adaptive annealing (which runs until stopped) in a new document, stopped
// once it has reported a step; nullptr when the run never reported or did not end.
TFormData* StopAnnealingOfTwoLines(TFormMain& main, sa::TSetFitMode mode) {
  TFormData* document = main.MnuNewClick();
  document->ImportTable(TwoLines(mode));
  sa::TObjectivePage& page = *document->Objective;
  page.SetModelText(QStringLiteral("a*x+b"));
  page.MethodButtons->button(sa::MethodAdaptiveAnnealing)->click();
  page.CbAnnRateForm->setCurrentIndex(sa::ScheduleCauchy);
  page.BuCalcClick();
  if (!sa::test::WaitUntil([&page] { return page.LaStep->text() != QStringLiteral("0"); }, 20000))
    return nullptr;
  page.BuStopThreadClick();
  return page.Running() ? nullptr : document;
}

bool WaitForEnd(TFormData* document) {
  return sa::test::WaitUntil([document] { return !document->Objective->Running(); }, 60000);
}

// A fit of the sets by the engine itself, for what the window's fit must agree with.
class TEngineFit : public sa::ISetsFitReceiver {
 public:
  void SetsFitEnded(const sa::TSetsFitSummary& summary) override { Summary = summary; }
  sa::TSetsFitSummary Summary;
};

QString ReadText(const QString& name) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// The shortest text that reads back as the value, as the CSV files write numbers.
std::string ShortestText(double value) {
  char buffer[32];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

std::vector<int> RowSets(const sa::TData& table) {
  std::vector<int> sets;
  for (const sa::TDataRec& row : table.Rows) sets.push_back(row.Set);
  return sets;
}

}  // namespace

class TestDataSetsWindow : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { env_ = std::make_unique<sa::test::TWindowTestEnvironment>(); }

  void theGridShowsEachRowsSetAndMovesItByName();
  void theParametersDialogKeepsSharedFlagsSetValuesAndTheMode();
  void aGlobalFitRunsTheEngineAndShowsEachSetAndTheComparison();
  void fitsWithEachMethod_data();
  void fitsWithEachMethod();
  void stopEndsAGlobalFitWithItsFiguresAndNoComparison();
  void stopBetweenSeparateFitsSaysWhichSetsWereFitted();
  void detectOutliersIsRefusedForSeveralSets();
  void theExportTheReportAndCopyHoldEachSet();
  void pictures();

 private:
  std::unique_ptr<sa::test::TWindowTestEnvironment> env_;
};

void TestDataSetsWindow::theGridShowsEachRowsSetAndMovesItByName() {
  TFormMain main;
  main.resize(1100, 700);
  main.show();
  QApplication::setActiveWindow(&main);
  TMessageRecorder messages;
  TFormData* document = main.MnuNewClick();
  document->ImportTable(TwoSets());
  TDataGrid& grid = *document->DataGrid;
  document->PageControl->setCurrentIndex(TFormData::DataPage);
  grid.setFocus();
  // X, Y, W, then the set, then the results.
  QCOMPARE(grid.ColCount(), 8);
  QCOMPARE(grid.Cell(4, 0), QStringLiteral("Set"));
  QCOMPARE(grid.Cell(4, 1), QStringLiteral("A"));
  QCOMPARE(grid.Cell(4, 3), QStringLiteral("B"));
  const sa::TData& table = *document->DataTable();

  // A name the table has moves the row; a new name adds a set; each is one step back.
  TypeCell(grid, 4, 1, QStringLiteral("B"));
  QCOMPARE(RowSets(table), (std::vector<int>{1, 0, 1, 1}));
  TypeCell(grid, 4, 2, QStringLiteral("C 1"));
  QCOMPARE(RowSets(table), (std::vector<int>{1, 2, 1, 1}));
  QCOMPARE(table.SetNames, (std::vector<std::string>{"A", "B", "C 1"}));
  QCOMPARE(grid.Cell(4, 2), QStringLiteral("C 1"));
  document->MnuUndo->trigger();
  QCOMPARE(RowSets(*document->DataTable()), (std::vector<int>{1, 0, 1, 1}));
  QCOMPARE(document->DataTable()->SetNames, (std::vector<std::string>{"A", "B"}));
  document->MnuRedo->trigger();
  QCOMPARE(document->DataTable()->SetNames.size(), std::size_t{3});
  QCOMPARE(document->DataTable()->Rows[1].Set, std::uint16_t{2});
  document->MnuUndo->trigger();
  document->MnuUndo->trigger();
  QCOMPARE(RowSets(*document->DataTable()), (std::vector<int>{0, 0, 1, 1}));

  // A name that cannot be one is refused and the row keeps its set.
  messages.Clear();
  TypeCell(grid, 4, 3, QStringLiteral("  "));
  QCOMPARE(messages.Texts("exception"),
           std::vector<std::string>{"A data set needs a name."});
  QCOMPARE(document->DataTable()->Rows[2].Set, std::uint16_t{1});
  QCOMPARE(grid.Cell(4, 3), QStringLiteral("B"));
}

void TestDataSetsWindow::theParametersDialogKeepsSharedFlagsSetValuesAndTheMode() {
  TFormMain main;
  main.show();
  TFormData* document = main.MnuNewClick();
  std::unique_ptr<sa::TData> sets = TwoSets();
  sets->SetParams.resize(2);
  sets->SetParams[1].Values = {{"b", 5}};
  document->ImportTable(std::move(sets));
  sa::TFormula& model = document->ModelFormula();
  QVERIFY(model.Compile("a*x+b"));
  model.SetValue("a", 1);
  model.SetValue("b", 0);
  TMessageRecorder messages;
  {
    TFormParam dialog(*document, model, sa::MethodLevenbergMarquardt, sa::LossSquares);
    QVERIFY(dialog.SetParams != nullptr);
    QTableWidget& perSet = *dialog.SetParams->Grid;
    // One row per set and parameter; set B's own b, the document's a in grey elsewhere.
    QCOMPARE(perSet.rowCount(), 4);
    QCOMPARE(perSet.item(3, sa::TSetParamsPanel::ValueColumn)->text(), QStringLiteral("5"));
    QCOMPARE(perSet.item(0, sa::TSetParamsPanel::ValueColumn)->text(), QStringLiteral("1"));
    // A value typed for the parameter reaches every set that has none of its own.
    dialog.StrGrid->item(1, TFormParam::ValueColumn)->setText(QStringLiteral("7"));
    QCOMPARE(perSet.item(1, sa::TSetParamsPanel::ValueColumn)->text(), QStringLiteral("7"));
    QCOMPARE(perSet.item(3, sa::TSetParamsPanel::ValueColumn)->text(), QStringLiteral("5"));
    // a shared, A's a its own value and a lower bound; global mode.
    dialog.StrGrid->item(0, TFormParam::SharedColumn)->setCheckState(Qt::Checked);
    perSet.item(0, sa::TSetParamsPanel::ValueColumn)->setText(QStringLiteral("2"));
    perSet.item(0, sa::TSetParamsPanel::LowerColumn)->setText(QStringLiteral("3"));
    dialog.SetParams->Mode->setCurrentIndex(1);
    // A's own bound lies above its own start: refused, nothing stored.
    dialog.BuOkClick();
    QCOMPARE(messages.Texts("error"),
             std::vector<std::string>{"Data set A: a must be >=3"});
    QCOMPARE(document->DataTable()->SetFitMode, sa::TSetFitMode::Separate);
    perSet.item(0, sa::TSetParamsPanel::LowerColumn)->setText(QStringLiteral("1"));
    dialog.BuOkClick();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }
  const sa::TData& table = *document->DataTable();
  QCOMPARE(table.SharedParams, std::vector<std::string>{"a"});
  QCOMPARE(table.SetFitMode, sa::TSetFitMode::Global);
  QCOMPARE(table.SetParams.size(), std::size_t{2});
  QCOMPARE(table.SetParams[0].Values, (std::vector<sa::TLastParam>{{"a", 2}}));
  QCOMPARE(table.SetParams[0].Limits,
           (std::vector<sa::TParamLimit>{{"a", false, 1.0, std::nullopt}}));
  QCOMPARE(table.SetParams[1].Values, (std::vector<sa::TLastParam>{{"b", 5}}));
  QVERIFY(table.SetParams[1].Limits.empty());
  QCOMPARE(model.FindSymbol("b")->Value, 7.0);
}

void TestDataSetsWindow::aGlobalFitRunsTheEngineAndShowsEachSetAndTheComparison() {
  TFormMain main;
  TMessageRecorder messages;
  TFormData* document = OpenExample(main);
  QVERIFY(document != nullptr);
  const sa::TData before = *document->DataTable();
  QCOMPARE(before.SetFitMode, sa::TSetFitMode::Global);
  document->Objective->BuCalcClick();
  QVERIFY(document->Objective->Running());
  QVERIFY(!document->DataGrid->isEnabled());
  QVERIFY(WaitForEnd(document));
  QCOMPARE(messages.Texts("error"), std::vector<std::string>{});
  QCOMPARE(messages.Texts("info").size(), std::size_t{1});
  QVERIFY(messages.Texts("info")[0].rfind("End of iterations after ", 0) == 0);

  // The same fit by the engine on the table as it was: the window adds nothing of its own.
  sa::TData table = before;
  sa::TFormula model, loss;
  QVERIFY(model.Compile(table.Formula));
  sa::LastParamsToFormula(table, model);
  sa::TRunRequest request;
  request.Method = sa::MethodLevenbergMarquardt;
  request.Loss = sa::LossSquares;
  request.Settings.ReadTable(table);
  TEngineFit engine;
  {
    sa::TSetsFit fit(request, engine, table, model, loss);
    fit.WaitFor();
  }
  const std::shared_ptr<const sa::TSetsFitSummary> shown = document->LastSetsFit();
  QVERIFY(shown != nullptr);
  QVERIFY(shown->Success);
  QCOMPARE(shown->Sets.size(), std::size_t{4});
  QCOMPARE(shown->Shared, std::vector<std::string>{"Hill"});
  for (std::size_t k = 0; k < 4; ++k) QCOMPARE(shown->Sets[k].Values, engine.Summary.Sets[k].Values);
  QVERIFY(shown->Global && shown->Comparison && shown->Comparison->Ok());
  QCOMPARE(shown->Global->Rss, engine.Summary.Global->Rss);
  QCOMPARE(shown->Comparison->F, engine.Summary.Comparison->F);

  // Written back as the engine writes them: the shared Hill, each set's own values.
  const sa::TData& after = *document->DataTable();
  QCOMPARE(after.LastParams, table.LastParams);
  QCOMPARE(after.SetParams, table.SetParams);
  QCOMPARE(document->ModelFormula().FindSymbol("Hill")->Value, shown->Global->Parameters[0].Value);
  // The grid's theoretical values are each row's own set's curve.
  const int column = document->DataGrid->ColCount() - 3;
  for (const int row : {1, 23}) {
    const double yth = shown->RowResults[static_cast<std::size_t>(row - 1)].Yth;
    QVERIFY(std::abs(document->DataGrid->Cell(column, row).toDouble() - yth) < 1e-6 * std::abs(yth));
  }
  QVERIFY(shown->RowResults[0].Yth != shown->RowResults[22].Yth);

  // The Results page: Hill once, each set's own three, the global figures and the test.
  sa::TResultsPage& results = *document->TShResults;
  QCOMPARE(results.SetsFit(), shown.get());
  QVERIFY(results.Statistics() == nullptr);
  QVERIFY(results.GrShared != nullptr && results.GrSharing != nullptr);
  QCOMPARE(results.GrShared->rowCount(), 1);
  QCOMPARE(results.GrShared->item(0, 0)->text(), QStringLiteral("Hill"));
  QCOMPARE(results.SetParameterTables.size(), std::size_t{4});
  for (QTableWidget* own : results.SetParameterTables) QCOMPARE(own->rowCount(), 3);
  QVERIFY(results.SetCaptions[1]->text().contains(QStringLiteral("Compound B")));
  QVERIFY(results.SetCaptions[1]->text().contains(QStringLiteral("22 rows")));
  QVERIFY(!results.BuProfile->isEnabled());

  // A set's own value changed after the fit makes its figures those of the last run.
  document->PageControl->setCurrentIndex(TFormData::ResultsPage);
  QVERIFY(!results.Stale());
  document->DataTable()->SetParams[2].Values[0].Value += 1.0;
  document->PageControl->setCurrentIndex(TFormData::ObjectivePage);
  document->PageControl->setCurrentIndex(TFormData::ResultsPage);
  QVERIFY(results.Stale());
}

void TestDataSetsWindow::fitsWithEachMethod_data() {
  QTest::addColumn<bool>("global");
  QTest::addColumn<int>("method");
  QTest::addColumn<int>("stepLimit");
  QTest::addColumn<double>("tolerance");
  struct TRow {
    const char* name;
    int method, stepLimit;
    double tolerance;
  };
  // As a one-set fit of a line takes them (UiTestSupport.h), with the schedule that suits
  // each annealing method.
  static const TRow rows[] = {
      {"standard annealing", sa::MethodStandardAnnealing, 0, 0.1},
      {"adaptive annealing", sa::MethodAdaptiveAnnealing, 4000, 0.2},
      {"gradient", sa::MethodGradient, 0, 1e-2},
      {"Hooke and Jeeves", sa::MethodHookeJeeves, 0, 1e-3},
      {"Fletcher and Reeves", sa::MethodFletcherReeves, 0, 1e-3},
      {"Levenberg-Marquardt", sa::MethodLevenbergMarquardt, 0, 1e-9},
      {"global search", sa::MethodGlobalSearch, 0, 1e-6},
      {"Nelder-Mead", sa::MethodNelderMead, 0, 1e-3},
  };
  for (const bool global : {false, true})
    for (const TRow& row : rows)
      QTest::newRow((std::string(global ? "global, " : "separate, ") + row.name).c_str())
          << global << row.method << row.stepLimit << row.tolerance;
}

void TestDataSetsWindow::fitsWithEachMethod() {
  QFETCH(bool, global);
  QFETCH(int, method);
  QFETCH(int, stepLimit);
  QFETCH(double, tolerance);
  TFormMain main;
  main.show();
  TMessageRecorder messages;
  TFormData* document = main.MnuNewClick();
  document->ImportTable(TwoLines(global ? sa::TSetFitMode::Global : sa::TSetFitMode::Separate));
  sa::TObjectivePage& page = *document->Objective;
  page.SetModelText(QStringLiteral("a*x+b"));
  sa::SeedRandom(2024);
  page.MethodButtons->button(method)->click();
  page.CbAnnRateForm->setCurrentIndex(method == sa::MethodStandardAnnealing ? sa::ScheduleGeometric
                                                                            : sa::ScheduleCauchy);
  sa::TRunLimits limits;
  if (stepLimit > 0) limits.MaxSteps = stepLimit;
  page.SetRunLimits(limits);
  page.BuCalcClick();
  QVERIFY(WaitForEnd(document));
  QCOMPARE(messages.Texts("error"), std::vector<std::string>{});
  const sa::TData& table = *document->DataTable();
  QVERIFY(std::abs(SetValue(table, 0, "a") - 2.0) < tolerance);
  QVERIFY(std::abs(SetValue(table, 1, "a") + 1.0) < tolerance);
  if (global) {
    // The shared intercept is the document's, and no set keeps one of its own.
    QVERIFY(std::abs(table.LastParams[1].Value - 1.0) < tolerance);
    QVERIFY(std::isnan(SetValue(table, 0, "b")));
  } else {
    QVERIFY(std::abs(SetValue(table, 0, "b") - 1.0) < tolerance);
    QVERIFY(std::abs(SetValue(table, 1, "b") - 1.0) < tolerance);
    QCOMPARE(table.LastParams, (std::vector<sa::TLastParam>{{"a", 1}, {"b", 0}}));
  }
  QVERIFY(document->LastSetsFit() != nullptr);
  QVERIFY(page.BuCalc->isEnabled());
  QVERIFY(document->DataGrid->isEnabled());
}

void TestDataSetsWindow::stopEndsAGlobalFitWithItsFiguresAndNoComparison() {
  TFormMain main;
  main.show();
  TMessageRecorder messages;
  TFormData* document = StopAnnealingOfTwoLines(main, sa::TSetFitMode::Global);
  QVERIFY(document != nullptr);
  sa::TObjectivePage& page = *document->Objective;
  const std::shared_ptr<const sa::TSetsFitSummary> shown = document->LastSetsFit();
  QVERIFY(shown != nullptr);
  QCOMPARE(shown->Run.EndReason, sa::TEndReason::Stopped);
  QVERIFY(shown->Global.has_value());
  QVERIFY(!shown->Comparison.has_value());
  QCOMPARE(shown->RowResults.size(), std::size_t{20});
  QVERIFY(page.BuCalc->isEnabled());
}

void TestDataSetsWindow::stopBetweenSeparateFitsSaysWhichSetsWereFitted() {
  TFormMain main;
  main.show();
  TMessageRecorder messages;
  // Annealing fits the sets one after the other; the first is stopped while it runs.
  TFormData* document = StopAnnealingOfTwoLines(main, sa::TSetFitMode::Separate);
  QVERIFY(document != nullptr);
  QCOMPARE(messages.Texts("info"),
           std::vector<std::string>{"Stopped after 1 of the 2 data sets: those have their fitted "
                                    "values, the others kept theirs"});
  const sa::TData& table = *document->DataTable();
  QVERIFY(!std::isnan(SetValue(table, 0, "a")));
  QVERIFY(table.SetParams.size() < 2 || table.SetParams[1].Values.empty());
  QVERIFY(document->LastSetsFit() == nullptr);
}

void TestDataSetsWindow::detectOutliersIsRefusedForSeveralSets() {
  TFormMain main;
  main.show();
  TMessageRecorder messages;
  TFormData* document = main.MnuNewClick();
  document->ImportTable(TwoLines(sa::TSetFitMode::Separate));
  document->Objective->SetModelText(QStringLiteral("a*x+b"));
  document->Objective->CbDetectOutliers->setChecked(true);
  document->Objective->BuCalcClick();
  QVERIFY(!document->Objective->Running());
  QCOMPARE(messages.Texts("error"),
           std::vector<std::string>{"Detect outliers tests the rows of one data set, and this "
                                    "table holds 2: clear Detect outliers to fit the sets"});
  QVERIFY(document->DataTable()->SetParams.empty());
}

void TestDataSetsWindow::theExportTheReportAndCopyHoldEachSet() {
  TFormMain main;
  TMessageRecorder messages;
  TFormData* document = OpenExample(main);
  QVERIFY(document != nullptr);
  document->Objective->BuCalcClick();
  QVERIFY(WaitForEnd(document));
  const std::shared_ptr<const sa::TSetsFitSummary> fit = document->LastSetsFit();
  QVERIFY(fit && fit->Comparison && fit->Comparison->Ok());
  const QString folder = env_->NewFolder();

  // The rows name their set first; the statistics follow the command line's order.
  document->ExportResults(folder + QStringLiteral("/fit.csv"));
  const QStringList rows = ReadText(folder + QStringLiteral("/fit.csv")).split(QStringLiteral("\r\n"));
  QVERIFY(rows[0].startsWith(QStringLiteral("set,logdose,Y,W,Yth,")));
  QVERIFY(rows[23].startsWith(QStringLiteral("Compound B,-9,")));
  const QString statistics = ReadText(folder + QStringLiteral("/fit-statistics.csv"));
  const QStringList order = {QStringLiteral("Data set Compound A: parameters\r\n"),
                             QStringLiteral("Data set Compound A: goodness of fit\r\n"),
                             QStringLiteral("Data set Compound D: parameters\r\n"),
                             QStringLiteral("Shared parameters\r\nParameter,"),
                             QStringLiteral("Goodness of fit\r\n"),
                             QStringLiteral("Comparison of shared and separate values\r\n"),
                             QStringLiteral("Verdict,the data are consistent with one shared value"),
                             QStringLiteral("Notes\r\n")};
  qsizetype at = 0;
  for (const QString& part : order) {
    const qsizetype next = statistics.indexOf(part, at);
    QVERIFY2(next >= 0, qPrintable(part));
    at = next;
  }
  QVERIFY(statistics.contains(QStringLiteral("\r\nF,") +
                              QString::fromStdString(ShortestText(fit->Comparison->F)) + "\r\n"));

  // The report: a section per set, the shared parameter, the test and the graph of the sets.
  QVERIFY(document->ExportReport(folder + QStringLiteral("/fit.html")));
  const QString report = ReadText(folder + QStringLiteral("/fit.html"));
  for (const char* part : {"<h2>Data set Compound A</h2>", "<h2>Data set Compound D</h2>",
                           "<h2>Shared parameters</h2>", "<h2>Shared against separate values</h2>",
                           "the data are consistent with one shared value", "<svg",
                           "Compound D orange"})
    QVERIFY2(report.contains(QString::fromUtf8(part)), part);
  const QString copied = document->TShResults->ClipboardText();
  QVERIFY(copied.contains(QStringLiteral("Shared parameters\nParameter\t")));
  QVERIFY(copied.contains(QStringLiteral("Compound C")));

  // Figures that no longer belong to the document make no report.
  document->DataTable()->SetParams[0].Values[0].Value += 1.0;
  messages.Clear();
  QVERIFY(!document->ExportReport(folder + QStringLiteral("/stale.html")));
  QCOMPARE(messages.Texts("error").size(), std::size_t{1});
}

void TestDataSetsWindow::pictures() {
  TFormMain main;
  TMessageRecorder messages;
  TFormData* document = OpenExample(main);
  QVERIFY(document != nullptr);
  QCOMPARE(sa::SetCount(*document->DataTable()), 4);
  QCOMPARE(document->DataGrid->Cell(4, 23), QStringLiteral("Compound B"));
  auto* frame = qobject_cast<QMdiSubWindow*>(document->parentWidget());
  QVERIFY(frame != nullptr);
  // The smallest the document can be, and a large window.
  const QSize least = document->minimumSizeHint().expandedTo(
      QSize(TFormData::MinimumWidth, TFormData::MinimumHeight));
  const auto resize = [&](bool large) {
    main.resize(large ? QSize(1500, 1000) : QSize(1000, 700));
    frame->showNormal();
    frame->resize(frame->size() - document->size() + (large ? QSize(1400, 880) : least));
    QApplication::processEvents();
  };
  for (const bool dark : {false, true}) {
    const QPalette before = QApplication::palette();
    if (dark) QApplication::setPalette(sa::test::DarkPalette());
    const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
    resize(false);
    document->PageControl->setCurrentIndex(TFormData::DataPage);
    QApplication::processEvents();
    sa::test::SaveScreenshot(document, QStringLiteral("sets_grid") + suffix);
    sa::TFormula& model = document->ModelFormula();
    QVERIFY(model.Compile(document->DataTable()->Formula));
    for (const sa::TLastParam& value : document->DataTable()->LastParams)
      model.SetValue(value.Name, value.Value);
    {
      TFormParam dialog(*document, model, sa::MethodLevenbergMarquardt, sa::LossSquares);
      dialog.show();
      QApplication::processEvents();
      sa::test::SaveScreenshot(&dialog, QStringLiteral("sets_parameters") + suffix);
      dialog.reject();
    }
    // The example's global fit with the Hill slope shared, then each set on its own.
    for (const sa::TSetFitMode mode : {sa::TSetFitMode::Global, sa::TSetFitMode::Separate}) {
      document->DataTable()->SetFitMode = mode;
      document->PageControl->setCurrentIndex(TFormData::ObjectivePage);
      document->Objective->BuCalcClick();
      QVERIFY(WaitForEnd(document));
      QVERIFY(document->LastSetsFit() != nullptr);
      const QString kind = mode == sa::TSetFitMode::Global ? QStringLiteral("global")
                                                           : QStringLiteral("separate");
      for (const bool large : {false, true}) {
        resize(large);
        const QString name = kind + (large ? QStringLiteral("_large") : QStringLiteral("_least")) + suffix;
        document->PageControl->setCurrentIndex(TFormData::ObjectivePage);
        QApplication::processEvents();
        sa::test::SaveScreenshot(document, QStringLiteral("sets_objective_") + name);
        document->PageControl->setCurrentIndex(TFormData::ResultsPage);
        QApplication::processEvents();
        QApplication::processEvents();
        sa::test::SaveScreenshot(document, QStringLiteral("sets_results_") + name);
      }
    }
    document->DataTable()->SetFitMode = sa::TSetFitMode::Global;
    QApplication::setPalette(before);
  }
}

QTEST_MAIN(TestDataSetsWindow)
#include "DataSetsWindowTest.moc"

// A whole fit through a document window: a pasted data set, the run started and stopped
// from the "Objective Function" page, the results in the grid and on the chart, the dialogs
// behind the page's buttons and the chart saved as a picture.
#include <QApplication>
#include <QButtonGroup>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QScatterSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "MessageRecorder.h"
#include "PageTestHost.h"
#include "base/NumberText.h"
#include "engine/run/CallQueue.h"
#include "engine/methods/Random.h"
#include "ui/DataGrid.h"
#include "ui/FileDialogs.h"
#include "ui/FmData.h"
#include "ui/FmInitSimAnnealingVars.h"
#include "ui/FmMain.h"
#include "ui/FmParam.h"
#include "ui/FormUserLossFunc.h"
#include "ui/GraphPage.h"
#include "ui/ObjectivePage.h"
#include "ui/QtMessageSink.h"

using sa::test::TMessageRecorder;

namespace {

// Drives real document windows as a user would and checks what a run leaves behind. NewDocument
// pastes rows through the clipboard and sets the model. A test then clicks the page's buttons and,
// where a run has to progress or finish by itself, turns the event loop in WaitForEnd or
// WaitForProgress. Results are read back from the labels, grid, chart and compiled formula, and
// messages from a recorder that stands in for the message boxes. The recorder has to exist before
// the first click that can raise a message.
constexpr int ObjectiveTab = 1;
constexpr int GraphTab = 2;

// The exact line y = 2x + 1 at x = 0..9, as a spreadsheet copies two columns.
QString LineData(double slope = 2.0, double offset = 1.0) {
  QString text;
  // Tab between the columns and CRLF after each row, the last included. With slope -3 and offset 5
  // the row for x = 2 is "2\t-1\r\n".
  for (int x = 0; x < 10; ++x) text += QStringLiteral("%1\t%2\r\n").arg(x).arg(slope * x + offset);
  return text;
}

// A new document in the main window holding the pasted rows and a model.
sa::TFormData* NewDocument(sa::TFormMain& main, const QString& data = LineData(),
                           const QString& model = QStringLiteral("a*Var1+b")) {
  sa::TFormData* doc = main.MnuNewClick();
  // The clipboard is shared by the whole process, so its text is set directly before each paste; a
  // second document would otherwise receive the first one's rows.
  QGuiApplication::clipboard()->setText(data);
  doc->MnuPasteExcelClick();
  doc->Objective->SetModelText(model);
  return doc;
}

// Also true at once when no run was started, as after a refused model, so a caller that cares
// about success has to check the messages or results too.
bool WaitForEnd(sa::TFormData* doc) {
  return sa::test::WaitUntil([doc] { return !doc->Objective->Running(); });
}

// Watches the step label rather than the run, so it returns only after a report has reached the
// page. It is used on a document's first run, where no step count of an earlier run can satisfy
// it.
bool WaitForProgress(sa::TFormData* doc) {
  return sa::test::WaitUntil(
      [doc] { return doc->Objective->LaStep->text() != QStringLiteral("0"); });
}

// Records, with each message, the step and loss labels of the page as they read when the
// message came.
class TLabelsAtMessages : public TMessageRecorder {
 public:
  explicit TLabelsAtMessages(sa::TObjectivePage& page) : page_(page) {}
  // The labels are read inside the call that delivers the message, before the page can change them
  // again. A later message overwrites them, so they belong to the last one; errors leave them
  // alone.
  void Info(const std::string& text) override {
    TMessageRecorder::Info(text);
    stepLabel = page_.LaStep->text();
    lossLabel = page_.LaCq->text();
  }
  QString stepLabel;
  QString lossLabel;

 private:
  sa::TObjectivePage& page_;
};

// Reads the parameter from the compiled model, not from a label. An unknown name gives NaN, which
// fails the comparisons made with it, so a missing symbol cannot pass as a good fit.
double Value(sa::TFormData* doc, const char* name) {
  const sa::TFormulaSymbol* symbol = doc->ModelFormula().FindSymbol(name);
  return symbol ? symbol->Value : std::nan("");
}

}  // namespace

// Qt Test calls the private slots by name: initTestCase once before everything, init before each
// test function and data row, and a slot ending in _data to supply the rows of its namesake.
class TestWindowRun : public QObject {
  Q_OBJECT
 private slots:
  void init() { sa::test::FailOnQtWarnings(); }
  // Runs hand work to the main thread through a queue. Without serving it from the event loop, the
  // waits in these tests would turn the loop without seeing progress.
  void initTestCase() { sa::ServeMainThreadQueueFromEventLoop(); }

  void pastedDataFitsWithEachMethod_data();
  void pastedDataFitsWithEachMethod();
  void failingModelsShowTheirMessagesAndStartNothing();
  void runDisablesTheGridAndTheEditingControls();
  void stopAndTheGraphPageDuringAnAnnealingRun();
  void labelsShowTheLastValuesBeforeTheEndReport_data();
  void labelsShowTheLastValuesBeforeTheEndReport();
  void twoDocumentsRunAtOnce();
  void sliderMovesTheRunningStepFactor();
  void dialogsBehindTheButtons();
  void chartIsSavedInEveryFormat();
  void chartIsDrawnWhenItsPageIsShown();
};

// The rows come from a shared helper. Its columns must match the names and types fetched below:
// int method, schedule and stepLimit, double tolerance.
void TestWindowRun::pastedDataFitsWithEachMethod_data() {
  sa::test::AddFitWithEachMethodRows(sa::MethodFletcherReeves);
}

void TestWindowRun::pastedDataFitsWithEachMethod() {
  QFETCH(int, method);
  QFETCH(int, schedule);
  QFETCH(int, stepLimit);
  QFETCH(double, tolerance);
  TMessageRecorder messages;
  sa::TFormMain main;
  sa::TFormData* doc = NewDocument(main);
  QCOMPARE(doc->PageControl->currentIndex(), ObjectiveTab);
  sa::TObjectivePage* page = doc->Objective;
  // Seeded before the click, so that the run's random draws do not start from wherever an earlier
  // test left the generator.
  sa::SeedRandom(2024);
  page->MethodButtons->button(method)->click();
  page->CbAnnRateForm->setCurrentIndex(schedule);
  // A limit of 0 keeps the page's own limits; such a row has to end by the method's own criterion,
  // or the wait below fails.
  if (stepLimit > 0) {
    sa::TRunLimits options;
    options.MaxSteps = stepLimit;
    page->SetRunLimits(options);
  }
  page->BuCalc->click();
  QVERIFY(WaitForEnd(doc));

  QCOMPARE(messages.Texts("error"), std::vector<std::string>{});
  QCOMPARE(messages.Texts("info").size(), std::size_t{1});
  // rfind with position 0 matches only at the start of the text, so this is a test for the prefix.
  QVERIFY(messages.Texts("info")[0].rfind("End of iterations after ", 0) == 0);
  QVERIFY(std::abs(Value(doc, "a") - 2.0) < tolerance);
  QVERIFY(std::abs(Value(doc, "b") - 1.0) < tolerance);
  // The result columns: theoretical values near the observations, small residuals.
  const int yth = doc->DataGrid->ColCount() - 3;
  // Grid row 0 is not data, so row r holds x = r - 1: row 4 is x = 3 and should come near 7.
  for (int row = 1; row <= 10; ++row) {
    bool ok = false;
    const double value = doc->DataGrid->Cell(yth, row).toDouble(&ok);
    QVERIFY(ok);
    // If a and b are each off by less than the tolerance, the value at x = 9 is off by less than 9
    // + 1 = 10 tolerances, the largest error over these rows.
    QVERIFY(std::abs(value - (2.0 * (row - 1) + 1.0)) < 10 * tolerance);
    QVERIFY(!doc->DataGrid->Cell(yth + 1, row).isEmpty());
  }
  doc->PageControl->setCurrentIndex(GraphTab);
  QCOMPARE(doc->TShGraph->GrSugFuncLine->count(), sa::TGraphPage::CurveSamples);
  QCOMPARE(doc->DataTable()->LastParams.size(), std::size_t{2});
  QVERIFY(doc->Modified());
  QVERIFY(page->BuCalc->isEnabled());
  QVERIFY(doc->DataGrid->isEnabled());
}

void TestWindowRun::failingModelsShowTheirMessagesAndStartNothing() {
  TMessageRecorder messages;
  sa::TFormMain main;
  sa::TFormData* doc = NewDocument(main, LineData(), QStringLiteral("a*Var1+*b"));
  // Building the document may already have marked it; clearing the flag makes the check below
  // speak for the refused click alone.
  doc->SetModified(false);
  doc->Objective->BuCalc->click();
  // The expected text is taken from the formula itself, so the test asks that the parser's message
  // is passed on unchanged, whatever its wording.
  QCOMPARE(messages.Texts("error"), std::vector<std::string>{doc->ModelFormula().ErrorText()});
  QVERIFY(!doc->Objective->Run());
  QVERIFY(!doc->Modified());

  messages.Clear();
  doc->Objective->SetModelText(QStringLiteral("3*Var1"));
  doc->Objective->BuCalc->click();
  QVERIFY(WaitForEnd(doc));
  QCOMPARE(messages.Texts("error"), std::vector<std::string>{"Function Model has no Parameters"});
  QVERIFY(messages.Texts("info").empty());
  // The results column and the curve are still empty, which shows that the refusal came before any
  // output was written.
  QCOMPARE(doc->DataGrid->Cell(doc->DataGrid->ColCount() - 3, 1), QString());
  QCOMPARE(doc->TShGraph->GrSugFuncLine->count(), 0);
  QVERIFY(doc->Objective->BuCalc->isEnabled());
}

void TestWindowRun::runDisablesTheGridAndTheEditingControls() {
  TMessageRecorder messages;
  sa::TFormMain main;
  sa::TFormData* doc = NewDocument(main);
  sa::TObjectivePage* page = doc->Objective;
  // The formula button is enabled only with this loss chosen. Without it, the checks could not
  // tell a button disabled by the run from one that was disabled anyway, nor see it enabled again.
  page->CbLossFuncForm->setCurrentIndex(sa::LossUserDefined);
  page->BuCalc->click();
  // The event loop does not turn between the click and these checks, so the controls must be
  // disabled within the click itself.
  QVERIFY(page->Running());
  for (QWidget* w : std::initializer_list<QWidget*>{
           page->MeSugFunc, page->BuInit, page->BuParams, page->RGOptMethode, page->BuCalc,
           page->CbLossFuncForm, page->BuUsrDefForm, page->CbAnnRateForm, doc->DataGrid})
    QVERIFY(!w->isEnabled());
  QVERIFY(page->BuStopThread->isEnabled());
  // The slider stays usable because it changes the step factor of a run in progress.
  QVERIFY(page->TbR->isEnabled());
  // isHidden() reads the widget's own flag, whereas isVisible() would also be false when the
  // window around it is not on screen.
  QVERIFY(!page->ImageRun->isHidden());
  QVERIFY(page->ImageStop->isHidden());
  page->BuStopThread->click();
  // No wait here: the stop button returns only after the run has ended and the controls are back.
  QVERIFY(!page->Running());
  for (QWidget* w : std::initializer_list<QWidget*>{page->MeSugFunc, page->BuInit, page->BuCalc,
                                                    page->BuUsrDefForm, doc->DataGrid})
    QVERIFY(w->isEnabled());
  QVERIFY(!page->BuStopThread->isEnabled());
  QVERIFY(!page->ImageStop->isHidden());
}

void TestWindowRun::stopAndTheGraphPageDuringAnAnnealingRun() {
  TMessageRecorder messages;
  sa::TFormMain main;
  sa::TFormData* doc = NewDocument(main);
  sa::SeedRandom(31);
  doc->Objective->BuCalc->click();  // Cauchy annealing: runs until it is stopped
  QVERIFY(WaitForProgress(doc));
  // Turning to the chart draws the run's current curve; the run goes on.
  doc->PageControl->setCurrentIndex(GraphTab);
  QCOMPARE(doc->TShGraph->GrSugFuncLine->count(), sa::TGraphPage::CurveSamples);
  QVERIFY(doc->Objective->Running());
  doc->PageControl->setCurrentIndex(ObjectiveTab);

  doc->Objective->BuStopThread->click();
  // The end report is delivered within the stop click, so it is counted without waiting. A stopped
  // run still writes its results to the grid, as checked below.
  QCOMPARE(messages.Texts("info").size(), std::size_t{1});
  QVERIFY(!doc->Objective->Run());
  QVERIFY(!doc->DataGrid->Cell(doc->DataGrid->ColCount() - 3, 1).isEmpty());
  QVERIFY(doc->Objective->BuCalc->isEnabled());
  QVERIFY(doc->DataGrid->isEnabled());
}

void TestWindowRun::labelsShowTheLastValuesBeforeTheEndReport_data() {
  QTest::addColumn<int>("method");
  QTest::addColumn<int>("stepLimit");  // 0: none
  QTest::addColumn<bool>("stop");      // pressed once the run reports
  // The method number is the id of its button in MethodButtons. Rows with stop set have no step
  // limit and end by the button; the others must end by themselves.
  QTest::newRow("annealing stopped") << 0 << 0 << true;
  QTest::newRow("annealing at its step limit") << 0 << 30000 << false;
  QTest::newRow("adaptive annealing stopped") << 1 << 0 << true;
  QTest::newRow("Hooke and Jeeves by its criterion") << 3 << 0 << false;
  QTest::newRow("gradient by its criterion") << 2 << 0 << false;
}

void TestWindowRun::labelsShowTheLastValuesBeforeTheEndReport() {
  QFETCH(int, method);
  QFETCH(int, stepLimit);
  QFETCH(bool, stop);
  sa::TFormMain main;
  // The eleventh point lies off the line, where x = 10 would give 21 instead of 22.5. No a and b
  // fit all the rows exactly, so the final loss is not simply zero.
  sa::TFormData* doc = NewDocument(main, LineData(2.0, 1.0) + QStringLiteral("10\t22.5\r\n"));
  sa::TObjectivePage* page = doc->Objective;
  // Built after the page it refers to and destroyed before the window that holds that page, so the
  // reference stays valid.
  TLabelsAtMessages messages(*page);
  sa::SeedRandom(77);
  page->MethodButtons->button(method)->click();
  sa::TRunLimits options;
  if (stepLimit > 0) options.MaxSteps = stepLimit;
  page->SetRunLimits(options);
  page->BuCalc->click();
  if (stop) {
    QVERIFY(WaitForProgress(doc));
    // Long enough for many steps past the last report the throttle let through.
    QTest::qWait(300);
    page->BuStopThread->click();
  }
  QVERIFY(WaitForEnd(doc));
  const std::vector<std::string> info = messages.Texts("info");
  QCOMPARE(info.size(), std::size_t{1});
  const std::string prefix = "End of iterations after ";
  QVERIFY(info[0].rfind(prefix, 0) == 0);
  // Cuts out the text between the prefix and the next space. The prefix has 24 characters, so for
  // a count of 1234 the space is found at 28 and 28 - 24 = 4 characters are taken.
  const QString steps = QString::fromStdString(
      info[0].substr(prefix.size(), info[0].find(' ', prefix.size()) - prefix.size()));
  // When the end report comes, the labels already show the run's last step and loss.
  QCOMPARE(messages.stepLabel, steps);
  // Both sides go through the same number format, so the texts agree when the label was written
  // from the final loss, not from an earlier report.
  QCOMPARE(messages.lossLabel.toStdString(), sa::FloatToText(doc->DataTable()->LossValue));
  QCOMPARE(page->LaStep->text(), steps);
}

void TestWindowRun::twoDocumentsRunAtOnce() {
  TMessageRecorder messages;
  sa::TFormMain main;
  sa::TFormData* first = NewDocument(main);
  sa::TFormData* second = NewDocument(main, LineData(-3.0, 5.0));
  sa::SeedRandom(5);
  first->Objective->BuCalc->click();
  second->Objective->BuCalc->click();
  QVERIFY(WaitForProgress(first));
  QVERIFY(WaitForProgress(second));
  QVERIFY(first->Objective->Running() && second->Objective->Running());
  // A third document's error reaches the boxes while the two work on.
  sa::TFormData* third = NewDocument(main, LineData(), QStringLiteral("a+b"));
  // This model has parameters but no variable, so it is refused with an error while the other two
  // runs keep the queue busy.
  third->Objective->BuCalc->click();
  QVERIFY(WaitForEnd(third));
  QCOMPARE(messages.Texts("error"), std::vector<std::string>{"Function Model has no Variables"});

  // StopRun ends the run before it returns, like the button, so both end reports are there to be
  // counted on the next line.
  first->Objective->StopRun();
  second->Objective->StopRun();
  QCOMPARE(messages.Texts("info").size(), std::size_t{2});
  // The accepted ranges, 1 to 3 and -4 to -2, do not overlap, so a run that had worked on the
  // other document's rows would fail here.
  QVERIFY(std::abs(Value(first, "a") - 2.0) < 1.0);
  QVERIFY(std::abs(Value(second, "a") + 3.0) < 1.0);
  QCOMPARE(first->Objective->LaCq->text().toStdString(),
           sa::FloatToText(first->DataTable()->LossValue));
  QCOMPARE(second->Objective->LaCq->text().toStdString(),
           sa::FloatToText(second->DataTable()->LossValue));
}

void TestWindowRun::sliderMovesTheRunningStepFactor() {
  TMessageRecorder messages;
  sa::TFormMain main;
  sa::TFormData* doc = NewDocument(main);
  sa::TObjectivePage* page = doc->Objective;
  page->TbR->setValue(3);
  page->BuCalc->click();
  // The value set before the start is taken over by the new run.
  QCOMPARE(page->Run()->StepFactor(), 3);
  QVERIFY(WaitForProgress(doc));
  // Moves the slider as a click beside its handle does, by one page step: 3 + 10 = 13. The running
  // fit must take the new value at once, without the event loop turning.
  page->TbR->triggerAction(QAbstractSlider::SliderPageStepAdd);
  QCOMPARE(page->TbR->value(), 13);
  QCOMPARE(page->Run()->StepFactor(), 13);
  page->BuStopThread->click();
}

void TestWindowRun::dialogsBehindTheButtons() {
  TMessageRecorder messages;
  sa::TFormMain main;
  sa::TFormData* doc = NewDocument(main);
  sa::TObjectivePage* page = doc->Objective;
  doc->SetModified(false);

  // Start values: a refused value keeps the dialog open, OK without changes marks nothing.
  const auto startValues = sa::test::AnswerNextModal([](QWidget* modal) {
    auto* dialog = qobject_cast<sa::TFormInitSimAnnealingVars*>(modal);
    if (!dialog) return;
    dialog->EdBeta->setText(QStringLiteral("1"));
    dialog->BuOkClick();
    // 0.5 has to be the value the new document already holds; any other accepted value would mark
    // the document as modified.
    dialog->EdBeta->setText(QStringLiteral("0.5"));
    dialog->BuOkClick();
  });
  page->BuInit->click();
  QCOMPARE(messages.Texts("error"), std::vector<std::string>{"0 < Beta < 1"});
  QVERIFY(!doc->Modified());

  // Method parameters: the parameters and Hooke and Jeeves' settings, checked bottom up.
  page->MethodButtons->button(3)->click();
  // Choosing a method may mark the document, so the flag is cleared again and the final check
  // shows that the dialog set it.
  doc->SetModified(false);
  messages.Clear();
  const auto methodParameters = sa::test::AnswerNextModal([](QWidget* modal) {
    auto* dialog = qobject_cast<sa::TFormParam*>(modal);
    if (!dialog) return;
    // Both values are out of range, yet the first OK reports only Gamma. With Gamma at 0.5 the
    // second OK reaches Epsilon and refuses 0.01. The third accepts 0.001, the limit itself,
    // together with 1.5 in row 0, which is parameter a.
    dialog->StrGrid->SetValueText(2, QStringLiteral("0.01"));  // [Epsilon]
    dialog->StrGrid->SetValueText(4, QStringLiteral("2"));     // [Gamma]
    dialog->BuOkClick();
    dialog->StrGrid->SetValueText(4, QStringLiteral("0.5"));
    dialog->BuOkClick();
    dialog->StrGrid->SetValueText(2, QStringLiteral("0.001"));
    dialog->StrGrid->SetValueText(0, QStringLiteral("1.5"));
    dialog->BuOkClick();
  });
  page->BuParams->click();
  QCOMPARE(messages.Texts("error"),
           (std::vector<std::string>{"Gamma must be >0 and <1", "Epsilon must be <=1E-3"}));
  QCOMPARE(doc->DataTable()->Epsilon, 0.001);
  QCOMPARE(doc->DataTable()->LastParams.size(), std::size_t{0});  // no run has written any
  QCOMPARE(Value(doc, "a"), 1.5);
  QVERIFY(doc->Modified());

  // The user loss formula: a refusal, then an accepted formula compiled into the document.
  page->CbLossFuncForm->setCurrentIndex(sa::LossUserDefined);
  QVERIFY(page->BuUsrDefForm->isEnabled());
  messages.Clear();
  const auto lossFormula = sa::test::AnswerNextModal([](QWidget* modal) {
    auto* dialog = qobject_cast<sa::TFormUserLossFunc*>(modal);
    if (!dialog) return;
    // z does not occur in the model a*Var1+b, so this formula is refused and the dialog stays open
    // for the second attempt.
    dialog->MeUserFormel->setPlainText(QStringLiteral("Obs_Pred^2+z"));
    dialog->BuOkClick();
    dialog->MeUserFormel->setPlainText(QStringLiteral("Obs_Pred^2"));
    dialog->BuOkClick();
  });
  page->BuUsrDefForm->click();
  QCOMPARE(messages.Texts("error"),
           std::vector<std::string>{
               "you must only use the variable, which the function model contains"});
  // The accepted text must arrive in two places, the stored settings and the compiled formula; the
  // refused one must be in neither.
  QCOMPARE(doc->DataTable()->LossFormula, std::string("Obs_Pred^2"));
  QCOMPARE(doc->LossFormula().Text(), std::string("Obs_Pred^2"));
}

void TestWindowRun::chartIsSavedInEveryFormat() {
  TMessageRecorder messages;
  sa::TFormMain main;
  sa::TFormData* doc = NewDocument(main);
  // This method ends by its own criterion, so the test can wait for a finished fit without a stop
  // or a step limit.
  doc->Objective->MethodButtons->button(3)->click();
  doc->Objective->BuCalc->click();
  QVERIFY(WaitForEnd(doc));
  QTemporaryDir dir;
  // The order must follow the save dialog's filters, since the index serves for both: filter 2
  // goes with "fit.png".
  const QStringList names = {"fit.svg", "fit.pdf", "fit.png", "fit.bmp"};
  for (int filter = 0; filter < names.size(); ++filter) {
    sa::TScopedFileDialogs dialogs([&](QWidget*, const sa::TFileDialogRequest& request) {
      *request.SelectedFilter = filter;
      return std::optional<QString>(dir.filePath(names[filter]));
    });
    doc->MnuSaveGraphClick();
  }
  QVERIFY(QSvgRenderer(dir.filePath("fit.svg")).isValid());
  QFile pdf(dir.filePath("fit.pdf"));
  QVERIFY(pdf.open(QIODevice::ReadOnly));
  // Every PDF file starts with these four bytes; reading them shows the format without parsing the
  // document.
  QCOMPARE(pdf.read(4), QByteArray("%PDF"));
  for (const char* name : {"fit.png", "fit.bmp"}) {
    QImage image(dir.filePath(name));
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), doc->TShGraph->ChartView->size());
  }
  // The one message is the run's end report, so the four saves reported nothing.
  QCOMPARE(messages.Texts("info").size(), std::size_t{1});
  QCOMPARE(messages.Texts("error").size(), std::size_t{0});
}

void TestWindowRun::chartIsDrawnWhenItsPageIsShown() {
  TMessageRecorder messages;
  sa::TFormMain main;
  sa::TFormData* doc = NewDocument(main);
  sa::TGraphPage* graph = doc->TShGraph;
  doc->Objective->MethodButtons->button(sa::MethodHookeJeeves)->click();
  doc->Objective->BuCalc->click();
  QVERIFY(WaitForEnd(doc));
  // The run ended on the objective page: the chart waits for its page.
  QCOMPARE(graph->GrData->count(), 0);
  QVERIFY(graph->DrawingWaits());
  doc->PageControl->setCurrentIndex(GraphTab);
  QVERIFY(!graph->DrawingWaits());
  QCOMPARE(graph->GrData->count(), 10);
  QCOMPARE(graph->GrSugFuncLine->count(), sa::TGraphPage::CurveSamples);
  // Kept as a copy, because the series is redrawn for other rows before this point is compared
  // again.
  const QPointF fittedEnd = graph->GrSugFuncLine->points().back();

  // A table pasted while the chart is hidden: showing the page draws the fitted curve over
  // the new rows, never the old points; so does an undo.
  doc->PageControl->setCurrentIndex(0);
  QGuiApplication::clipboard()->setText(QStringLiteral("0\t1\r\n1\t3\r\n2\t5\r\n"));
  doc->MnuPasteExcelClick();
  QVERIFY(graph->DrawingWaits());
  doc->PageControl->setCurrentIndex(GraphTab);
  QCOMPARE(graph->GrData->count(), 3);
  QCOMPARE(graph->GrSugFuncLine->count(), sa::TGraphPage::CurveSamples);
  // The curve ends at the largest x of the new rows, 2 instead of 9, and its height there is 2 * 2
  // + 1 = 5. The y tolerance is wider because a and b come from a fit.
  QVERIFY(std::abs(graph->GrSugFuncLine->points().back().x() - 2.0) < 1e-9);
  QVERIFY(std::abs(graph->GrSugFuncLine->points().back().y() - 5.0) < 1e-2);
  doc->PageControl->setCurrentIndex(0);
  // Undo brings back the ten rows, and the unchanged parameters must then give the same curve end
  // as before the paste.
  doc->MnuUndoClick();
  doc->PageControl->setCurrentIndex(GraphTab);
  QCOMPARE(graph->GrData->count(), 10);
  QCOMPARE(graph->GrSugFuncLine->points().back(), fittedEnd);

  // A run that ends while the chart is shown draws it at once; one that ends behind another
  // page is drawn before its picture is saved.
  doc->Objective->BuCalc->click();
  QVERIFY(WaitForEnd(doc));
  QVERIFY(!graph->DrawingWaits());
  QCOMPARE(graph->GrSugFuncLine->count(), sa::TGraphPage::CurveSamples);
  doc->PageControl->setCurrentIndex(ObjectiveTab);
  doc->Objective->BuCalc->click();
  QVERIFY(WaitForEnd(doc));
  QVERIFY(graph->DrawingWaits());
  QTemporaryDir dir;
  // Saving carries out the waiting drawing first, so the flag clears without the chart page being
  // shown.
  QVERIFY(graph->SavePicture(dir.filePath("fit.png"), sa::TPictureFormat::Png));
  QVERIFY(!graph->DrawingWaits());
  QCOMPARE(graph->GrData->count(), 10);
  QCOMPARE(graph->GrSugFuncLine->count(), sa::TGraphPage::CurveSamples);
  QCOMPARE(messages.Texts("error").size(), std::size_t{0});
}

// Supplies main() with a QApplication, which widgets need. The class is declared in a .cpp file,
// so its generated moc code has to be included after it.
QTEST_MAIN(TestWindowRun)
#include "WindowRunTest.moc"

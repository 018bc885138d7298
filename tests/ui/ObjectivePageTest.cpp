// The "Objective Function" page: its lists and control states, the run it starts and
// stops, the progress display, and the dialogs its buttons open.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScatterSeries>
#include <QSlider>
#include <QtTest>
#include <cmath>

#include "MessageRecorder.h"
#include "PageTestHost.h"
#include "base/NumberText.h"
#include "engine/run/CallQueue.h"
#include "engine/methods/Random.h"
#include "ui/EquationPictures.h"
#include "ui/FmInitSimAnnealingVars.h"
#include "ui/FmParam.h"
#include "ui/FormUserLossFunc.h"
#include "ui/GraphPage.h"
#include "ui/ObjectivePage.h"
#include "ui/QtMessageSink.h"

using sa::test::TMessageRecorder;
using sa::test::TPageTestHost;

namespace {

// A page over a host that holds the exact line y = 2x + 1 and the model a*Var1+b.
struct TFixture {
  // The graph is handed to the host in the body, when all members exist. The host keeps its
  // address, so a fixture should not be copied. A fit of the fixture's model to its line should
  // end near a = 2 and b = 1.
  TFixture() : page(host) {
    host.SetLine(2.0, 1.0);
    host.graph = &graph;
    page.SetModelText(QStringLiteral("a*Var1+b"));
  }
  // Declaration order matters: page and graph are both built from host, so host has to come first.
  // Destruction runs in reverse, so host outlives them both.
  TPageTestHost host;
  sa::TObjectivePage page;
  sa::TGraphPage graph{host};
};

// The method is the button's id in the group, counted from 0, while the captions count from 1:
// method 3 is "&4 Hooke and Jeeves Method." A click on the button already checked is no change.
void ChooseMethod(sa::TObjectivePage& page, int method) {
  page.MethodButtons->button(method)->click();
}

// Calling the handler directly makes it run even if the index is the one already set, a case in
// which the combo box reports no index change.
void ChooseSchedule(sa::TObjectivePage& page, int index) {
  page.CbAnnRateForm->setCurrentIndex(index);
  page.CbAnnRateFormChange();
}

// Works like ChooseSchedule. Since the handler is called in any case, choosing loss 0 on a new
// page also counts as a choice and marks the document modified.
void ChooseLoss(sa::TObjectivePage& page, int index) {
  page.CbLossFuncForm->setCurrentIndex(index);
  page.CbLossFuncFormChange();
}

// Hands on the result of the wait, so callers wrap it in QVERIFY; otherwise a run that does not
// end would go unnoticed here.
bool WaitForEnd(sa::TObjectivePage& page) {
  return sa::test::WaitUntil([&page] { return !page.Running(); });
}

// isVisible() would be false for every child of a page that is not on screen. isHidden() asks
// about the child's own state, so it works without showing the page.
bool Shown(const QWidget* w) {
  return !w->isHidden();
}

// Reads the colour from the label's palette, so the red and black checks hold only while the page
// colours its labels through WindowText and not through a style sheet.
QColor TextColour(const QLabel* label) {
  return label->palette().color(QPalette::WindowText);
}

// A missing symbol gives NaN instead of a null access. Comparisons such as abs(NaN - 2) <
// tolerance are false, so the calling check fails as it should.
double Value(sa::TFormula& formula, const char* name) {
  const sa::TFormulaSymbol* symbol = formula.FindSymbol(name);
  return symbol ? symbol->Value : std::nan("");
}

}  // namespace

class TestObjectivePage : public QObject {
  Q_OBJECT
 private slots:
  void init() { sa::test::FailOnQtWarnings(); }
  // Runs once before the first test, so the queue is being served before any page starts a run;
  // the tests then wait while events are processed.
  void initTestCase() { sa::ServeMainThreadQueueFromEventLoop(); }

  void listsHoldTheirItemsInIndexOrder();
  void helpContextsFollowTheControls();
  void idleAndRunningStates();
  void methodChoiceEnablesTheAnnealingControls_data();
  void methodChoiceEnablesTheAnnealingControls();
  void userDefinedLossEnablesItsButton();
  void applyIndexesTakesValidIndexesOnly();
  void scheduleChoiceShowsItsPicture();
  void progressLabelsShowStepPlusOneAndColourSmallValuesRed();
  void calculateFitsWithEachMethod_data();
  void calculateFitsWithEachMethod();
  void hookeJeevesFitsAnExponentialDecay();
  void modelThatDoesNotCompileStartsNothing();
  void modelWithoutParametersEndsIdleWithoutResults();
  void stopDuringAnnealingEndsInsideTheStop();
  void calculateAfterAFinishedRunDiscardsIt();
  void sliderReachesTheRunningStepFactor();
  void twoPagesRunAtOnceEachWithItsOwnReports();
  void initializationSizesTemperaturesForAdaptiveAnnealing();
  void parametersButtonRoundTripsTheLastValues();
  void lossFunctionButtonStoresAndCompilesTheFormula();
};

void TestObjectivePage::listsHoldTheirItemsInIndexOrder() {
  TFixture f;
  // The position is the stored index, so order matters as much as wording. "User defined" sits at
  // 6, the index that applyIndexesTakesValidIndexesOnly uses to enable the formula button.
  const QStringList losses = {"Minimize the sum of squared deviations",
                              "Minimize the sum of absolute deviations",
                              "Minimize the sum of weighted squared deviations",
                              "Minimize the sum of weighted absolute deviations",
                              "Maximize the likelihood function",
                              "Normalization method",
                              "User defined",
                              "Minimize the Huber loss of the scaled residuals",
                              "Minimize the soft L1 loss of the scaled residuals",
                              "Minimize the Cauchy loss of the scaled residuals",
                              "Minimize the arctan loss of the scaled residuals"};
  // The ampersand marks the digit as the keyboard shortcut. It belongs to the text that
  // button->text() returns and has to be part of the expected string.
  const QStringList methods = {"&1 Standard Simulated Annealing.",
                               "&2 Adaptive Simulated Annealing.",
                               "&3 Gradient Method.",
                               "&4 Hooke and Jeeves Method.",
                               "&5 Fletcher and Reeves method.",
                               "&6 Levenberg-Marquardt method.",
                               "&7 Global search.",
                               "&8 Nelder-Mead simplex."};
  const QStringList schedules = {"Cauchy annealing",       "Boltzmann annealing",
                                 "Exponetial annealing 1", "Geometric annealing",
                                 "Decreasing annealing 1", "Power annealing",
                                 "Decreasing annealing 2", "Exponetial annealing 2"};
  // Comparing the count first catches surplus entries, which the loop over the expected texts
  // would not see.
  QCOMPARE(f.page.CbLossFuncForm->count(), losses.size());
  for (int i = 0; i < losses.size(); ++i) QCOMPARE(f.page.CbLossFuncForm->itemText(i), losses[i]);
  QCOMPARE(f.page.MethodButtons->buttons().size(), methods.size());
  // Buttons are looked up by id and not by position in the list, so the group's ids have to run
  // from 0 to 7 without a gap.
  for (int i = 0; i < methods.size(); ++i)
    QCOMPARE(f.page.MethodButtons->button(i)->text(), methods[i]);
  QCOMPARE(f.page.CbAnnRateForm->count(), schedules.size());
  for (int i = 0; i < schedules.size(); ++i)
    QCOMPARE(f.page.CbAnnRateForm->itemText(i), schedules[i]);
  QCOMPARE(f.page.LossIndex(), 0);
  QCOMPARE(f.page.MethodIndex(), 0);
  QCOMPARE(f.page.ScheduleIndex(), 0);
  // Other tests set the slider to 5, 12 and 37 and read 5 and 37 back from a run. Values outside 1
  // to 100 would be clamped by the slider.
  QCOMPARE(f.page.TbR->minimum(), 1);
  QCOMPARE(f.page.TbR->maximum(), 100);
  QCOMPARE(f.page.TbR->value(), 1);
  QCOMPARE(f.page.TbR->orientation(), Qt::Vertical);
}

void TestObjectivePage::helpContextsFollowTheControls() {
  TFixture f;
  const char* key = sa::HelpContextProperty;
  QCOMPARE(f.page.MeSugFunc->property(key).toInt(), 80);
  QCOMPARE(f.page.CbAnnRateForm->property(key).toInt(), 90);
  QCOMPARE(f.page.CbLossFuncForm->property(key).toInt(), 100);
  // Each change of the method gives the group that method's topic.
  const int expected[] = {30, 40, 50, 20, 60, 130, 140, 150};
  // Method 0 comes last because a new page already has it, and clicking it first would change
  // nothing. The expected topics are indexed by method and not by loop position: m = 3 gives 20, m
  // = 0 gives 30.
  for (int m : {1, 2, 3, 4, 5, 6, 7, 0}) {
    ChooseMethod(f.page, m);
    QCOMPARE(f.page.RGOptMethode->property(key).toInt(), expected[m]);
    QCOMPARE(f.page.MethodButtons->button(m)->property(key).toInt(), expected[m]);
  }
}

void TestObjectivePage::idleAndRunningStates() {
  TFixture f;
  auto& p = f.page;
  // These controls are locked and released together. The schedule list and the user formula button
  // are checked apart, since their state also depends on the chosen method and loss.
  const QList<QWidget*> editing = {p.MeSugFunc,    p.BuInit, p.BuParams,
                                   p.RGOptMethode, p.BuCalc, p.CbLossFuncForm};
  // A new page is idle and leaves the document unchanged: Stop disabled, the stop picture
  // shown, the first schedule's picture in place, the method group without its own topic.
  QVERIFY(!f.host.modified);
  QVERIFY(!p.EqImage->pixmap().isNull());
  // An invalid QVariant means the property was not set at all, which differs from a topic of 0.
  // The group gets its topic with the first change of method.
  QVERIFY(!p.RGOptMethode->property(sa::HelpContextProperty).isValid());
  for (QWidget* w : editing) QVERIFY(w->isEnabled());
  QVERIFY(!p.BuStopThread->isEnabled());
  QVERIFY(!p.BuUsrDefForm->isEnabled());
  QVERIFY(Shown(p.ImageStop));
  QVERIFY(!Shown(p.ImageRun));

  // Without this choice the formula button would be disabled anyway, and finding it disabled
  // during the run would prove nothing about the run state.
  ChooseLoss(p, sa::LossUserDefined);
  // The state is switched by hand, with no run behind it, so only the controls are tested and
  // there is nothing to wait for.
  p.SetRunState(true);
  for (QWidget* w : editing) QVERIFY(!w->isEnabled());
  QVERIFY(!f.host.gridEnabled);
  QVERIFY(!p.BuUsrDefForm->isEnabled());
  QVERIFY(!p.CbAnnRateForm->isEnabled());
  QVERIFY(p.BuStopThread->isEnabled());
  QVERIFY(p.TbR->isEnabled());  // the slider stays usable during a run
  QVERIFY(Shown(p.ImageRun));
  QVERIFY(!Shown(p.ImageStop));

  p.SetRunState(false);
  for (QWidget* w : editing) QVERIFY(w->isEnabled());
  QVERIFY(f.host.gridEnabled);
  // Release must follow the loss still selected, here the user defined one, and must not simply
  // return to the state of a new page.
  QVERIFY(p.BuUsrDefForm->isEnabled());
  QVERIFY(p.CbAnnRateForm->isEnabled());
  QVERIFY(!p.BuStopThread->isEnabled());
  QVERIFY(Shown(p.ImageStop));
  QVERIFY(!Shown(p.ImageRun));
}

void TestObjectivePage::methodChoiceEnablesTheAnnealingControls_data() {
  QTest::addColumn<int>("method");
  QTest::addColumn<bool>("annealing");
  // Rows are listed by method index. Only 0 and 1 anneal, and only 5 and 6 rename the third
  // figure; the others must show "Alpha:" again.
  QTest::addColumn<QString>("thirdFigure");  // the caption of the third progress figure
  QTest::newRow("standard annealing") << 0 << true << "Alpha:";
  QTest::newRow("adaptive annealing") << 1 << true << "Alpha:";
  QTest::newRow("gradient") << 2 << false << "Alpha:";
  QTest::newRow("Hooke and Jeeves") << 3 << false << "Alpha:";
  QTest::newRow("Fletcher and Reeves") << 4 << false << "Alpha:";
  QTest::newRow("Levenberg-Marquardt") << 5 << false << "Trust region:";
  QTest::newRow("global search") << 6 << false << "Chains done:";
  QTest::newRow("Nelder-Mead") << 7 << false << "Alpha:";
}

void TestObjectivePage::methodChoiceEnablesTheAnnealingControls() {
  QFETCH(int, method);
  QFETCH(bool, annealing);
  QFETCH(QString, thirdFigure);
  TFixture f;
  // Choosing the method already chosen changes nothing; from another one it is a change.
  ChooseMethod(f.page, 0);
  QVERIFY(!f.host.modified);
  // A new page starts on method 0, so the row for standard annealing needs a detour through
  // another method. Without it the click would be no change and the modified check below would
  // fail.
  if (method == sa::MethodStandardAnnealing) ChooseMethod(f.page, sa::MethodFletcherReeves);
  // The detour itself marks the document modified; clearing the flag ties the later check to the
  // choice under test.
  f.host.modified = false;
  ChooseMethod(f.page, method);
  QCOMPARE(f.page.MethodIndex(), method);
  QCOMPARE(f.page.BuInit->isEnabled(), annealing);
  QCOMPARE(f.page.TbR->isEnabled(), annealing);
  QCOMPARE(f.page.CbAnnRateForm->isEnabled(), annealing);
  QCOMPARE(f.page.LaAlphaCaption->text(), thirdFigure);
  QVERIFY(f.host.modified);
  // After a run the idle state enables "&Initialization" whatever the method; the slider and
  // the schedule list keep the method's rule.
  f.page.SetRunState(true);
  f.page.SetRunState(false);
  QVERIFY(f.page.BuInit->isEnabled());
  QCOMPARE(f.page.TbR->isEnabled(), annealing);
  QCOMPARE(f.page.CbAnnRateForm->isEnabled(), annealing);
}

void TestObjectivePage::userDefinedLossEnablesItsButton() {
  TFixture f;
  // Walking through every index also checks the way back: the button enabled at the user defined
  // loss has to be disabled again at the next one.
  for (int i = 0; i < sa::LossCount; ++i) {
    f.host.modified = false;
    ChooseLoss(f.page, i);
    QCOMPARE(f.page.BuUsrDefForm->isEnabled(), i == sa::LossUserDefined);
    QVERIFY(f.host.modified);
  }
}

void TestObjectivePage::applyIndexesTakesValidIndexesOnly() {
  TFixture f;
  // The arguments are loss, method and schedule, in that order. None of the three is 0, so a later
  // fall back to 0 can be told from keeping the old value.
  f.page.ApplyIndexes(6, 3, 7);
  QCOMPARE(f.page.LossIndex(), 6);
  QCOMPARE(f.page.MethodIndex(), 3);
  QCOMPARE(f.page.ScheduleIndex(), 7);
  QVERIFY(f.page.BuUsrDefForm->isEnabled());
  QVERIFY(!f.page.BuInit->isEnabled());
  // Valid indexes end one below each count, so the first two are just past the end and -1 is just
  // before the start. Each falls back to 0 on its own, and the dependent buttons follow.
  f.page.ApplyIndexes(sa::LossCount, sa::MethodCount, -1);
  QCOMPARE(f.page.LossIndex(), 0);
  QCOMPARE(f.page.MethodIndex(), 0);
  QCOMPARE(f.page.ScheduleIndex(), 0);
  QVERIFY(!f.page.BuUsrDefForm->isEnabled());
  QVERIFY(f.page.BuInit->isEnabled());
}

void TestObjectivePage::scheduleChoiceShowsItsPicture() {
  TFixture f;
  for (int i = 0; i < sa::ScheduleCount; ++i) {
    f.page.CbAnnRateForm->setCurrentIndex(i);
    // Cleared after the index is set, so that the flag found below comes from the handler call
    // itself.
    f.host.modified = false;
    f.page.CbAnnRateFormChange();
    QVERIFY(f.host.modified);
    // QImage equality also depends on the pixel format, and the trip through a pixmap may change
    // it. Converting both sides to RGB32 leaves only the picture to compare.
    QCOMPARE(
        f.page.EqImage->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
        sa::ImageEquationList()[static_cast<std::size_t>(i)].convertToFormat(QImage::Format_RGB32));
  }
}

void TestObjectivePage::progressLabelsShowStepPlusOneAndColourSmallValuesRed() {
  TFixture f;
  sa::TProgress progress;
  // Steps arrive counted from 0 and are shown counted from 1, so 0 appears as "1" and 41 below as
  // "42".
  progress.Step = 0;
  progress.LossValue = 0.0009;
  // Shown in the LaAlpha label. Together with the loss of 0.0009 it brackets the limit: 0.0009 is
  // red, while 0.001 is already black.
  progress.Temperature = 0.001;
  // NaN has to come out red. A plain "value < limit" is false for NaN and would leave the label
  // black, so the condition in the page must keep treating NaN as small.
  progress.StdErr = std::nan("");
  progress.RSquared = 0.98;
  f.page.RunProgress(progress);
  QCOMPARE(f.page.LaStep->text(), QStringLiteral("1"));
  QCOMPARE(f.page.LaCq->text(), QStringLiteral("0.0009"));
  QCOMPARE(TextColour(f.page.LaCq), QColor(Qt::red));
  QCOMPARE(f.page.LaAlpha->text(), QStringLiteral("0.001"));
  QCOMPARE(TextColour(f.page.LaAlpha), QColor(Qt::black));
  QCOMPARE(TextColour(f.page.LaSterror), QColor(Qt::red));
  QCOMPARE(f.page.LaCurrCoef->text(), QStringLiteral("0.98"));
  QCOMPARE(TextColour(f.page.LaCurrCoef), QColor(Qt::black));

  progress.Step = 41;
  // Ten significant digits make the text switch to exponent form while keeping every digit that
  // counts: 1.23456789e+09.
  progress.LossValue = 1234567890.0;
  // The comparison is by signed value: -5 is red although its magnitude is far above the limit.
  progress.Temperature = -5;
  f.page.RunProgress(progress);
  QCOMPARE(f.page.LaStep->text(), QStringLiteral("42"));
  QCOMPARE(f.page.LaCq->text(), QStringLiteral("1.23456789e+09"));
  QCOMPARE(TextColour(f.page.LaCq), QColor(Qt::black));
  QCOMPARE(TextColour(f.page.LaAlpha), QColor(Qt::red));
}

void TestObjectivePage::calculateFitsWithEachMethod_data() {
  // The shared helper has to supply the columns method, schedule, stepLimit and tolerance, with
  // the types that the QFETCH lines below ask for.
  sa::test::AddFitWithEachMethodRows(sa::MethodNelderMead);
}

void TestObjectivePage::calculateFitsWithEachMethod() {
  QFETCH(int, method);
  QFETCH(int, schedule);
  QFETCH(int, stepLimit);
  QFETCH(double, tolerance);
  TMessageRecorder messages;
  TFixture f;
  // A fixed seed makes the random draws start from the same point each time, so the tolerance of a
  // row is not tested against a different sequence on every execution.
  sa::SeedRandom(12345);
  ChooseMethod(f.page, method);
  ChooseSchedule(f.page, schedule);
  // A limit of 0 means that the row leaves the page's own limits alone. Any other value has to be
  // set before Calculate, which starts the run.
  if (stepLimit > 0) {
    sa::TRunLimits options;
    options.MaxSteps = stepLimit;
    f.page.SetRunLimits(options);
  }
  // Choosing the method and schedule may already have set the flag. Clearing it here shows that
  // Calculate marks the document by itself.
  f.host.modified = false;
  f.page.BuCalcClick();
  QVERIFY(f.page.Run());
  QVERIFY(f.host.modified);
  // Checked before any waiting, so the page must lock its controls inside the click and not only
  // when the first report arrives.
  QVERIFY(!f.page.BuCalc->isEnabled());
  QVERIFY(WaitForEnd(f.page));

  QCOMPARE(messages.Texts("error"), std::vector<std::string>{});
  const auto infos = messages.Texts("info");
  QCOMPARE(infos.size(), std::size_t{1});
  // rfind with start position 0 can match only at the beginning, so this is a prefix test; the
  // number of steps that follows differs between methods.
  QVERIFY(infos[0].rfind("End of iterations after ", 0) == 0);
  const double a = Value(f.host.model, "a");
  const double b = Value(f.host.model, "b");
  // Built only for the failure message, so that a miss shows how far the fitted values were off.
  const QByteArray fitted =
      QByteArray("a = ") + QByteArray::number(a) + ", b = " + QByteArray::number(b);
  QVERIFY2(std::abs(a - 2.0) < tolerance && std::abs(b - 1.0) < tolerance, fitted.constData());
  QCOMPARE(f.host.drawGraphCalls, 1);
  QCOMPARE(f.host.resultColumnCalls, 1);
  // One point for each of the ten rows, whereas the fitted curve has a fixed number of samples
  // that does not depend on the data.
  QCOMPARE(f.graph.GrData->count(), 10);
  QCOMPARE(f.graph.GrSugFuncLine->count(), sa::TGraphPage::CurveSamples);
  QCOMPARE(f.host.table->LastParams.size(), std::size_t{2});
  // Idle again, the finished run kept until the next stop.
  QVERIFY(f.page.BuCalc->isEnabled());
  QVERIFY(!f.page.BuStopThread->isEnabled());
  // A run that ends by itself stays available to the page. Stopping it discards it, as
  // stopDuringAnnealingEndsInsideTheStop shows.
  QVERIFY(f.page.Run());
  QVERIFY(f.page.LaStep->text().toInt() > 1);
  sa::test::SaveScreenshot(&f.page, QStringLiteral("objective_method%1").arg(method));
}

void TestObjectivePage::hookeJeevesFitsAnExponentialDecay() {
  TMessageRecorder messages;
  TFixture f;
  // y = 5 e^(-0.3 x) + 1 with a small deterministic scatter.
  std::vector<std::pair<double, double>> rows;
  // x goes from 0 to 10 in steps of 0.5, which makes 21 rows. The first is exactly 6.0; at x = 0.5
  // the curve gives 5.304 and the scatter takes off 0.028, leaving about 5.275.
  for (int i = 0; i <= 20; ++i) {
    const double x = 0.5 * i;
    rows.emplace_back(x, 5.0 * std::exp(-0.3 * x) + 1.0 + 0.08 * std::sin(7.0 * x));
  }
  f.host.SetRows(rows);
  // These values lie well away from the expected 5, 0.3 and 1, so ending near those takes real
  // progress by the search.
  f.host.table->LastParams = {{"a", 1.0}, {"b", 0.1}, {"c", 0.0}};
  f.page.SetModelText(QStringLiteral("a*exp(-b*Var1)+c"));
  ChooseMethod(f.page, 3);
  f.page.BuCalcClick();
  QVERIFY(WaitForEnd(f.page));
  QCOMPARE(messages.Texts("info").size(), std::size_t{1});
  // The sine scatter of up to 0.08 shifts the best fit slightly, so the tolerances are wider than
  // an exact curve would need and are scaled to each parameter.
  QVERIFY(std::abs(Value(f.host.model, "a") - 5.0) < 0.2);
  QVERIFY(std::abs(Value(f.host.model, "b") - 0.3) < 0.03);
  QVERIFY(std::abs(Value(f.host.model, "c") - 1.0) < 0.1);
  QCOMPARE(f.graph.GrSugFuncLine->count(), sa::TGraphPage::CurveSamples);
  f.graph.resize(640, 420);
  sa::test::SaveScreenshot(&f.graph, QStringLiteral("chart"));
  f.page.resize(720, 500);
  sa::test::SaveScreenshot(&f.page, QStringLiteral("objective_page"));
}

void TestObjectivePage::modelThatDoesNotCompileStartsNothing() {
  TMessageRecorder messages;
  TFixture f;
  // The dangling plus makes the compile fail. Setting the text does not mark the document
  // modified, which the check on the flag below relies on.
  f.page.SetModelText(QStringLiteral("a*Var1+"));
  f.page.BuCalcClick();
  QCOMPARE(messages.Texts("error").size(), std::size_t{1});
  QCOMPARE(messages.Texts("error")[0], f.host.model.ErrorText());
  // Compiling has to come before a run is created and before the document is marked; otherwise a
  // typing error would leave traces of a run that did not happen.
  QVERIFY(!f.page.Run());
  QVERIFY(!f.host.modified);
  QVERIFY(f.page.BuCalc->isEnabled());
}

void TestObjectivePage::modelWithoutParametersEndsIdleWithoutResults() {
  TMessageRecorder messages;
  TFixture f;
  // This formula compiles, so the refusal is about the missing parameters and not about syntax.
  // The page must still return to idle, with no end report and no results.
  f.page.SetModelText(QStringLiteral("2*Var1"));
  f.page.BuCalcClick();
  QVERIFY(WaitForEnd(f.page));
  QCOMPARE(messages.Texts("error"), std::vector<std::string>{"Function Model has no Parameters"});
  QVERIFY(messages.Texts("info").empty());
  QCOMPARE(f.host.resultColumnCalls, 0);
  QCOMPARE(f.host.drawGraphCalls, 0);
  QVERIFY(f.page.BuCalc->isEnabled());
  QVERIFY(Shown(f.page.ImageStop));
}

void TestObjectivePage::stopDuringAnnealingEndsInsideTheStop() {
  TMessageRecorder messages;
  TFixture f;
  sa::SeedRandom(777);
  f.page.BuCalcClick();  // Cauchy annealing: runs until it is stopped
  // The label starts at "0" and reports show the step plus one, so any other text means that the
  // first report has arrived and the run is really working.
  QVERIFY(sa::test::WaitUntil([&f] { return f.page.LaStep->text() != QStringLiteral("0"); }));
  QVERIFY(f.page.Running());
  // Drawing the curve from a run still at work must neither stop it nor wait for it, which is why
  // Running() is checked again after the screenshot.
  f.graph.PageActivated(f.page.Run());  // turning to the chart during the run
  QCOMPARE(f.graph.GrSugFuncLine->count(), sa::TGraphPage::CurveSamples);
  sa::test::SaveScreenshot(&f.graph, QStringLiteral("chart_during_run"));
  QVERIFY(f.page.Running());

  // Nothing waits after this call, so all checks below require the stop to be synchronous: when it
  // returns, the end report has been handled and the run is gone.
  f.page.BuStopThreadClick();
  // The end report, its information box and the results came inside the stop.
  QCOMPARE(messages.Texts("info").size(), std::size_t{1});
  QCOMPARE(f.host.resultColumnCalls, 1);
  QVERIFY(!f.page.Run());
  QVERIFY(!f.page.Running());
  QVERIFY(Shown(f.page.ImageStop));
  QVERIFY(!f.page.BuStopThread->isEnabled());
  QVERIFY(f.page.BuCalc->isEnabled());
  QVERIFY(f.page.MeSugFunc->isEnabled());
  QVERIFY(f.host.gridEnabled);
}

void TestObjectivePage::calculateAfterAFinishedRunDiscardsIt() {
  TMessageRecorder messages;
  TFixture f;
  ChooseMethod(f.page, 3);
  f.page.BuCalcClick();
  QVERIFY(WaitForEnd(f.page));
  // Only tested for null. The next Calculate discards this run, so the pointer must not be used
  // after that click.
  const sa::TFitRun* first = f.page.Run();
  QVERIFY(first);
  f.page.BuCalcClick();
  QVERIFY(f.page.Run());
  QVERIFY(WaitForEnd(f.page));
  // One report for each run: discarding the finished one must not announce its end or fill the
  // result column a second time.
  QCOMPARE(messages.Texts("info").size(), std::size_t{2});
  QCOMPARE(f.host.resultColumnCalls, 2);
}

void TestObjectivePage::sliderReachesTheRunningStepFactor() {
  TMessageRecorder messages;
  TFixture f;
  // Between runs the position only changes what the next Calculate passes.
  f.page.TbR->setValue(5);
  f.page.BuCalcClick();
  QVERIFY(f.page.Run());
  // Calculate passes the slider's position to the new run, so the value set beforehand is there at
  // once.
  QCOMPARE(f.page.Run()->StepFactor(), 5);
  // Waiting until the run is no longer idle makes sure that the next move of the slider reaches it
  // at work and not just before its start.
  QVERIFY(sa::test::WaitUntil([&f] { return !f.page.Run()->Idle(); }));
  f.page.TbR->setValue(37);
  QCOMPARE(f.page.Run()->StepFactor(), 37);
  f.page.StopRun();
  // The run is gone after StopRun. Moving the slider now must cope with having no run and must not
  // create one.
  f.page.TbR->setValue(12);
  QVERIFY(!f.page.Run());
}

void TestObjectivePage::twoPagesRunAtOnceEachWithItsOwnReports() {
  TMessageRecorder messages;
  TFixture first;
  TFixture second;
  // Other coefficients and only six rows give the second page a loss of its own, so reports
  // delivered to the wrong page would show in the labels compared at the end.
  second.host.SetLine(-3.0, 5.0, 6);
  sa::SeedRandom(99);
  first.page.BuCalcClick();
  second.page.BuCalcClick();
  // Both labels have to leave "0", which shows that each page receives reports while the other run
  // is active too.
  QVERIFY(sa::test::WaitUntil([&] {
    return first.page.LaStep->text() != QStringLiteral("0") &&
           second.page.LaStep->text() != QStringLiteral("0");
  }));
  QVERIFY(first.page.Running());
  QVERIFY(second.page.Running());

  // A third document's failing run reports its own message while the two work on.
  TFixture third;
  // Two parameters and no variable: the formula compiles, and the run then ends with its own
  // error. That message must not disturb the two runs still working.
  third.page.SetModelText(QStringLiteral("a+b"));
  third.page.BuCalcClick();
  QVERIFY(WaitForEnd(third.page));
  QCOMPARE(messages.Texts("error"), std::vector<std::string>{"Function Model has no Variables"});
  QVERIFY(first.page.Running());
  QVERIFY(second.page.Running());

  first.page.StopRun();
  second.page.StopRun();
  // Two end reports for three runs: the failed one adds an error but no information box and no
  // result column.
  QCOMPARE(messages.Texts("info").size(), std::size_t{2});
  QCOMPARE(first.host.resultColumnCalls, 1);
  QCOMPARE(second.host.resultColumnCalls, 1);
  QCOMPARE(third.host.resultColumnCalls, 0);
  // Each page shows the loss of its own data: the second table's line has other values.
  QVERIFY(first.host.table->LossValue != second.host.table->LossValue);
  // The label has to match the table's final loss, formatted by the same function, so the last
  // report must have been shown before the stop returned.
  QCOMPARE(first.page.LaCq->text().toStdString(), sa::FloatToText(first.host.table->LossValue));
  QCOMPARE(second.page.LaCq->text().toStdString(), sa::FloatToText(second.host.table->LossValue));
}

void TestObjectivePage::initializationSizesTemperaturesForAdaptiveAnnealing() {
  TMessageRecorder messages;
  TFixture f;
  ChooseMethod(f.page, 1);
  bool cShown = false;
  const auto answer = sa::test::AnswerNextModal([&cShown](QWidget* modal) {
    auto* dialog = qobject_cast<sa::TFormInitSimAnnealingVars*>(modal);
    // Recorded inside the callback because the dialog is only at hand while it is open. The flag
    // starts as false, so a dialog of another type makes the check after the click fail.
    if (dialog) cShown = !dialog->EdC->isHidden();
    // Whatever modal appears is rejected, so the click returns even if it is not the expected
    // dialog.
    static_cast<QDialog*>(modal)->reject();
  });
  f.page.BuInitClick();
  QVERIFY(cShown);
  // The dialog was cancelled and the table still has its two temperatures, one for each of a and
  // b. The sizing therefore does not depend on OK.
  QCOMPARE(f.host.table->nTi, 2);
  QCOMPARE(f.host.table->Ti[0], 1.0);

  // A model that does not compile opens nothing.
  f.page.SetModelText(QStringLiteral("a*("));
  f.page.BuInitClick();
  // A single error for both clicks also shows that the first, with a valid model, reported none.
  QCOMPARE(messages.Texts("error").size(), std::size_t{1});
}

void TestObjectivePage::parametersButtonRoundTripsTheLastValues() {
  TMessageRecorder messages;
  TFixture f;
  f.host.table->LastParams = {{"a", 3.0}, {"b", -1.5}};
  // Loss 5 is the normalization method. It adds the rows [Sigma] and [Etta] after the model's
  // parameters, and those are expected below with 1 and 10.
  ChooseLoss(f.page, 5);
  QStringList rows;
  const auto answer = sa::test::AnswerNextModal([&rows](QWidget* modal) {
    auto* dialog = qobject_cast<sa::TFormParam*>(modal);
    if (!dialog) return;
    // All rows are read before the edit, so the list holds what the dialog was given and not what
    // the test typed.
    for (int r = 0; r < dialog->StrGrid->rowCount(); ++r)
      rows << dialog->StrGrid->Name(r) + "=" + dialog->StrGrid->ValueText(r);
    dialog->StrGrid->SetValueText(0, QStringLiteral("4"));
    dialog->BuOkClick();
  });
  f.page.BuParamsClick();
  QCOMPARE(rows, (QStringList{"a=3", "b=-1.5", "[Sigma]=1", "[Etta]=10"}));
  // The edited text "4" comes back as the number 4.0, and the row left untouched keeps its value
  // of -1.5.
  QCOMPARE(f.host.table->LastParams[0].Value, 4.0);
  QCOMPARE(f.host.table->LastParams[1].Value, -1.5);

  // A loss formula that does not compile is reported when the model compiles.
  f.host.table->LossFormula = "Obs_Pred*(";
  // The loss chosen is still the normalization method, yet the stored user formula is compiled
  // along with the model. A broken one is therefore reported even when it is not in use.
  f.page.BuParamsClick();
  QCOMPARE(messages.Texts("error").size(), std::size_t{1});
  QCOMPARE(messages.Texts("error")[0], f.host.loss.ErrorText());
}

void TestObjectivePage::lossFunctionButtonStoresAndCompilesTheFormula() {
  TMessageRecorder messages;
  TFixture f;
  ChooseLoss(f.page, sa::LossUserDefined);
  // Choosing the loss set the flag. Clearing it shows that accepting the formula marks the
  // document modified by itself.
  f.host.modified = false;
  const auto answer = sa::test::AnswerNextModal([](QWidget* modal) {
    auto* dialog = qobject_cast<sa::TFormUserLossFunc*>(modal);
    if (!dialog) return;
    // The formula uses a, a parameter of the model, next to Obs_Pred and Weight, so compiling the
    // loss has to accept the model's parameter names as well.
    dialog->MeUserFormel->setPlainText(QStringLiteral("Obs_Pred^2*Weight+a"));
    dialog->BuOkClick();
  });
  f.page.BuUsrDefFormClick();
  QCOMPARE(f.host.table->LossFormula, std::string("Obs_Pred^2*Weight+a"));
  // The table keeps the text and the host's formula object the compiled form. Both have to be
  // updated, or the next run would use another loss than the one stored.
  QCOMPARE(f.host.loss.Text(), std::string("Obs_Pred^2*Weight+a"));
  QVERIFY(f.host.modified);
  // Looks at entries of every kind, so an information box would fail the test just as an error
  // would.
  QVERIFY(messages.entries.empty());
}

QTEST_MAIN(TestObjectivePage)
#include "ObjectivePageTest.moc"

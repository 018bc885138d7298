// The document windows under load, offscreen: two documents whose runs are started and
// stopped again and again at moments drawn from a fixed seed (at once, after some events,
// after some progress, after the run's own end, with the graph page looking on), one
// document closed while its run works, and the program closed while both run. Nothing may
// hang or crash, every stop must leave its window idle, and the program's exit must end
// every run before the windows go.

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <memory>
#include <random>

#include "MessageRecorder.h"
#include "PageTestHost.h"
#include "engine/run/CallQueue.h"
#include "engine/run/FitRun.h"
#include "ui/FmData.h"
#include "ui/FmMain.h"
#include "ui/ObjectivePage.h"
#include "ui/QtMessageSink.h"

namespace {

// Calculate and Stop this many times per document, unless the bounds below come first.
constexpr int kCycles = 50;
// The loop ends after this many rounds or this long (ms) in any case, so that a loaded
// machine slows the test down instead of holding it; by then each document must have been
// stopped while working at least kMinStops times, or the test tested nothing.
constexpr int kMaxRounds = 8 * kCycles;
constexpr int kLoopBudgetMs = 90000;
constexpr int kMinStops = 5;
constexpr std::uint32_t kSeed = 20240917;
// The moments of a stop; the last one lets the run end by itself first.
constexpr int kMoments = 5;
constexpr int kOwnEnd = kMoments - 1;

// y = 2x + 1 with small deviations at x = 0..39, and the model a*x+b.
QString WriteProject(const QTemporaryDir& dir, const QString& name) {
  QString text = QStringLiteral("Formel=a*x+b\\n\r\nVars=x\r\nData=\r\n");
  for (int i = 0; i < 40; ++i) {
    text += QStringLiteral("%1\t%2\t1\r\n").arg(i).arg(2.0 * i + 1.0 + ((i % 5) - 2) * 0.05);
  }
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toLatin1()) < 0) return {};
  return path;
}

bool Shown(const QWidget* w) {
  return w->isVisibleTo(w->parentWidget());
}

// The page's idle state, as SetRunState leaves it.
bool Idle(const sa::TObjectivePage& page) {
  return !page.Running() && page.BuCalc->isEnabled() && !page.BuStopThread->isEnabled() &&
         page.MeSugFunc->isEnabled() && Shown(page.ImageStop) && !Shown(page.ImageRun);
}

bool Working(const sa::TObjectivePage& page) {
  return page.Running() && !page.BuCalc->isEnabled() && page.BuStopThread->isEnabled() &&
         Shown(page.ImageRun);
}

}  // namespace

class TestStress : public QObject {
  Q_OBJECT

 private slots:
  void init() { sa::test::FailOnQtWarnings(); }
  void initTestCase();
  void calculateAndStopInTwoDocumentsAtVaryingMoments();
  void closingADocumentWhileItRunsStopsItFirst();
  void closingTheProgramWhileBothRunEndsBothRuns();

 private:
  sa::TFormData* OpenDocument(sa::TFormMain& main, const QString& name);
  sa::TObjectivePage& Page(sa::TFormData* document) { return *document->Objective; }
  int Draw(int below) { return static_cast<int>(random_() % static_cast<std::uint32_t>(below)); }
  // Calculate with settings drawn for a run that will meet the given stop moment: a short
  // run of any method for the moment that waits for its end, else a long annealing run that
  // is still working when Stop comes. The run is working afterwards.
  void Calculate(sa::TFormData* document, int moment);

  QTemporaryDir dir_;
  std::mt19937 random_{kSeed};
};

void TestStress::initTestCase() {
  // The recent-files store must not touch the settings of the user who runs the tests.
  QStandardPaths::setTestModeEnabled(true);
  sa::ServeMainThreadQueueFromEventLoop();
  QVERIFY(dir_.isValid());
}

sa::TFormData* TestStress::OpenDocument(sa::TFormMain& main, const QString& name) {
  const QString path = WriteProject(dir_, name);
  if (path.isEmpty()) return nullptr;
  sa::TFormData* document = main.MnuNewClick();
  return document->OpenDataFile(path) ? document : nullptr;
}

void TestStress::Calculate(sa::TFormData* document, int moment) {
  sa::TObjectivePage& page = Page(document);
  const bool ownEnd = moment == kOwnEnd;
  page.MethodButtons->button(Draw(ownEnd ? sa::MethodCount : 2))->click();
  sa::TRunLimits options;
  options.MaxSteps = ownEnd ? 1 + Draw(300) : 100000000;
  options.ProgressIntervalMs = Draw(2) == 0 ? 0 : 40;
  page.SetRunLimits(options);
  page.BuCalc->click();
}

void TestStress::calculateAndStopInTwoDocumentsAtVaryingMoments() {
  sa::test::TMessageRecorder messages;
  sa::TFormMain main;
  main.show();
  std::array<QPointer<sa::TFormData>, 2> documents = {OpenDocument(main, "a.txt"),
                                                      OpenDocument(main, "b.txt")};
  QVERIFY(documents[0] && documents[1]);

  std::array<int, 2> calculates{};
  std::array<int, 2> stops{};
  std::array<int, kMoments> byMoment{};
  std::array<int, 2> planned{};
  for (std::size_t k = 0; k < 2; ++k) {
    planned[k] = Draw(kMoments);
    Calculate(documents[k], planned[k]);
    QVERIFY(Working(Page(documents[k])));
    ++calculates[k];
  }
  const QDeadlineTimer budget(kLoopBudgetMs);
  int rounds = 0;
  while ((std::min(calculates[0], calculates[1]) < kCycles ||
          std::min(stops[0], stops[1]) < kCycles) &&
         rounds < kMaxRounds && !budget.hasExpired()) {
    ++rounds;
    const int which = Draw(2);
    sa::TFormData* d = documents[static_cast<std::size_t>(which)];
    sa::TObjectivePage& page = Page(d);
    const int moment = planned[static_cast<std::size_t>(which)];
    ++byMoment[static_cast<std::size_t>(moment)];
    switch (moment) {
      case 0:  // Stop at once: the run's first reports wait in the queue
        break;
      case 1:  // after some events of both documents
        for (int i = Draw(40); i > 0; --i) QCoreApplication::processEvents();
        break;
      case 2: {  // after some progress (or a while without any), the trackbar moved meanwhile
        const int step = 1 + Draw(30);
        page.TbR->setValue(1 + Draw(100));
        for (int round = 0; round < 200 && page.Running() && page.LaStep->text().toInt() < step;
             ++round) {
          QTest::qWait(1);
        }
        break;
      }
      case 3:  // the graph page looks at the working run
        d->PageControl->setCurrentIndex(2);
        for (int i = Draw(20); i > 0; --i) QCoreApplication::processEvents();
        d->PageControl->setCurrentIndex(1);
        break;
      case kOwnEnd:  // the run ends by itself; Stop is then disabled and does nothing
        QVERIFY(sa::test::WaitUntil([&] { return !page.Running(); }));
        break;
    }
    if (page.BuStopThread->isEnabled()) {
      page.BuStopThread->click();
      ++stops[static_cast<std::size_t>(which)];
    }
    QVERIFY2(Idle(page), "a window not idle after Stop");
    QVERIFY(page.BuStopThread->isEnabled() == false);
    planned[static_cast<std::size_t>(which)] = Draw(kMoments);
    Calculate(d, planned[static_cast<std::size_t>(which)]);
    QVERIFY2(Working(page), "Calculate started no run");
    ++calculates[static_cast<std::size_t>(which)];
  }
  for (sa::TFormData* d : documents) {
    Page(d).BuStopThread->click();
    QVERIFY(Idle(Page(d)));
  }
  QVERIFY2(std::min(stops[0], stops[1]) >= kMinStops, "too few runs stopped while working");
  // Every run that ended well showed its box; nothing else was shown.
  QVERIFY(messages.Texts("error").empty());
  QVERIFY(messages.Texts("exception").empty());
  QVERIFY(!messages.Texts("info").empty());
  qInfo("%d rounds, %d and %d runs started, %d and %d stopped while working; moments "
        "%d/%d/%d/%d/%d",
        rounds, calculates[0], calculates[1], stops[0], stops[1], byMoment[0], byMoment[1],
        byMoment[2], byMoment[3], byMoment[4]);
}

void TestStress::closingADocumentWhileItRunsStopsItFirst() {
  sa::test::TMessageRecorder messages;
  sa::TFormMain main;
  main.show();
  QPointer<sa::TFormData> closing = OpenDocument(main, "c.txt");
  QPointer<sa::TFormData> staying = OpenDocument(main, "d.txt");
  QVERIFY(closing && staying);
  for (int round = 0; round < 10; ++round) {
    if (!closing) closing = OpenDocument(main, "c.txt");
    QVERIFY(closing);
    Calculate(closing, 0);
    if (!Page(staying).Running()) Calculate(staying, 0);
    for (int i = Draw(30); i > 0; --i) QCoreApplication::processEvents();
    // Calculate marked the document changed: the close asks, and No discards.
    messages.answers = {sa::TAnswer::No};
    closing->MnuCloseClick();
    QVERIFY(sa::test::WaitUntil([&] { return closing.isNull(); }));
    QCOMPARE(main.Documents().size(), 1);
    QVERIFY(Page(staying).Running() || Idle(Page(staying)));
  }
  QCOMPARE(messages.Texts("ask").size(), 10);
  Page(staying).BuStopThread->click();
  QVERIFY(Idle(Page(staying)));
}

void TestStress::closingTheProgramWhileBothRunEndsBothRuns() {
  sa::test::TMessageRecorder messages;
  for (int round = 0; round < 5; ++round) {
    auto main = std::make_unique<sa::TFormMain>();
    main->show();
    QPointer<sa::TFormData> a = OpenDocument(*main, "e.txt");
    QPointer<sa::TFormData> b = OpenDocument(*main, "f.txt");
    QVERIFY(a && b);
    Calculate(a, 0);
    Calculate(b, 0);
    for (int i = Draw(30); i > 0; --i) QCoreApplication::processEvents();
    // Exit, as the File menu does: every document is asked, both say No.
    messages.answers = {sa::TAnswer::No, sa::TAnswer::No};
    QVERIFY(main->close());
    QVERIFY(Idle(Page(a)) && Idle(Page(b)));
    QVERIFY(Page(a).Run() == nullptr && Page(b).Run() == nullptr);
    main.reset();
    QVERIFY(a.isNull() && b.isNull());
  }
  QCOMPARE(messages.Texts("ask").size(), 10);
  // A run ended during the close leaves nothing for the event loop to carry out later.
  QCoreApplication::processEvents();
  QCOMPARE(sa::MainThreadQueue().RunPending(), 0);
}

QTEST_MAIN(TestStress)
#include "StressTest.moc"

// Where the keyboard focus and the active document are after a run started from the keys,
// on a real X display: the controls a run disables must not hand the focus to another
// document, which the end-of-run box would then bring forward when it closes.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "PageTestHost.h"
#include "UiTestSupport.h"
#include "base/Messages.h"
#include "engine/settings/RunSettings.h"
#include "ui/FmData.h"
#include "ui/FmMain.h"
#include "ui/ObjectivePage.h"
#include "ui/QtMessageSink.h"

namespace {

// The exact line y = 2x + 1 at x = 0..9, as a spreadsheet copies two columns.
QString LineData() {
  QString text;
  for (int x = 0; x < 10; ++x) text += QStringLiteral("%1\t%2\r\n").arg(x).arg(2 * x + 1);
  return text;
}

sa::TFormData* NewDocument(sa::TFormMain& main) {
  sa::TFormData* doc = main.MnuNewClick();
  QGuiApplication::clipboard()->setText(LineData());
  doc->MnuPasteExcelClick();
  doc->Objective->SetModelText(QStringLiteral("a*Var1+b"));
  return doc;
}

bool Inside(const QWidget* widget, const QWidget* container) {
  return widget != nullptr && (widget == container || container->isAncestorOf(widget));
}

}  // namespace

class TestRunFocus : public QObject {
  Q_OBJECT
  // The end-of-run box is a real message box, as in the program.
  sa::TQtMessageSink sink_;

 private slots:
  void initTestCase() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "runs on an X display under the xcb platform");
    sa::SetUpApplication();
    sa::SetMessageSink(&sink_);
    sa::ServeMainThreadQueueFromEventLoop();
  }
  void cleanupTestCase() { sa::SetMessageSink(nullptr); }
  void theDocumentThatRanStaysActive_data();
  void theDocumentThatRanStaysActive();
};

void TestRunFocus::theDocumentThatRanStaysActive_data() {
  QTest::addColumn<int>("methodKey");
  QTest::addColumn<bool>("maximised");
  QTest::newRow("Alt+6") << int(Qt::Key_6) << false;
  QTest::newRow("Alt+7") << int(Qt::Key_7) << false;
  QTest::newRow("Alt+6, maximised") << int(Qt::Key_6) << true;
}

void TestRunFocus::theDocumentThatRanStaysActive() {
  QFETCH(int, methodKey);
  QFETCH(bool, maximised);
  sa::TFormMain main;
  main.resize(1200, 900);
  main.show();
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  // No window manager gives the virtual display's only window the focus: it takes it.
  main.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&main));
  NewDocument(main);
  sa::TFormData* second = NewDocument(main);
  NewDocument(main);
  // The middle one runs: focus handed on along the chain could reach either neighbour.
  auto* frame = qobject_cast<QMdiSubWindow*>(second->parentWidget());
  main.MdiArea->setActiveSubWindow(frame);
  if (maximised) frame->showMaximized();
  QCoreApplication::processEvents();
  QCOMPARE(main.ActiveDocument(), second);
  QVERIFY(Inside(QApplication::focusWidget(), second));

  // The method by its access key (which focuses its button), then Calculate by its own.
  QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(methodKey), Qt::AltModifier);
  // An access key clicks its button a moment later, as a click shown on the button.
  const int method = methodKey - Qt::Key_1;
  QTRY_COMPARE(second->Objective->MethodButtons->checkedId(), method);
  QVERIFY(Inside(QApplication::focusWidget(), second));
  bool boxSeen = false;
  const auto answer = sa::test::AnswerNextModal([&boxSeen](QWidget* modal) {
    if (qobject_cast<QMessageBox*>(modal) == nullptr) return;
    boxSeen = true;
    QTest::keyClick(modal, Qt::Key_Return);
  });
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
  QVERIFY(sa::test::WaitUntil([&] { return boxSeen && !second->Objective->Running(); }));
  QVERIFY(sa::test::WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
  // A window manager gives the focus back to the main window when the box closes; the
  // bare server leaves it nowhere, so the test does what the manager would.
  main.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&main));
  QCoreApplication::processEvents();

  QCOMPARE(main.ActiveDocument(), second);
  // The main window's own focus, which its next activation restores, and the application's:
  // on Calculate, enabled again, in the document that ran.
  QVERIFY(Inside(main.focusWidget(), second));
  QCOMPARE(QApplication::focusWidget(), second->Objective->BuCalc);
}

QTEST_MAIN(TestRunFocus)
#include "RunFocusTest.moc"

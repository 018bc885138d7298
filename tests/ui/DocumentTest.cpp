// The document window: a new document, open and save in both formats with the caption and
// its modified mark, Save As, the close question with each answer, the menus' enabling, the
// page cycle, and paste and save while a run works.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QtTest>
#include <memory>

#include "MessageRecorder.h"
#include "WindowTestSupport.h"
#include "base/NumberText.h"
#include "engine/methods/Random.h"
#include "files/Register.h"
#include "ui/FmData.h"
#include "ui/FmMain.h"
#include "ui/ObjectivePage.h"

using sa::TAnswer;
using sa::TFormData;
using sa::TFormMain;
using sa::test::TFileDialogScript;
using sa::test::TMessageRecorder;

namespace {

// Page numbers in the tab order of PageControl. The tests compare them with currentIndex() and
// pass them to setCurrentIndex(), so a page moved or inserted in the window needs the same change
// here.
constexpr int DataPage = 0;
constexpr int ObjectivePage = 1;
constexpr int GraphPage = 2;
constexpr int ResultsPage = 3;

// A shown main window and a new folder for one test. Each test declares it before its recorder and
// dialog script, so the window is destroyed after them. The environment is used only while
// constructing and is not kept.
struct TFixture {
  explicit TFixture(sa::test::TWindowTestEnvironment& env)
      : main(std::make_unique<TFormMain>()), folder(env.NewFolder()) {
    main->resize(1100, 800);
    main->show();
  }
  // A file of the folder with the given content, opened into a new document window.
  TFormData* Open(const QString& name, const QByteArray& content) {
    // The path is later compared as text with DataFileName(), so the window has to keep the name
    // exactly as it was passed, including its case.
    const QString path = folder + '/' + name;
    sa::test::WriteTextFile(path, content);
    main->OpenFile(path);
    TFormData* document = main->FormData();
    // A failed open may leave another document current. Null is returned then, so a test stops at
    // its first check instead of working on the wrong window.
    return document != nullptr && document->DataFileName() == path ? document : nullptr;
  }
  QString Path(const QString& name) const { return folder + '/' + name; }

  std::unique_ptr<TFormMain> main;
  QString folder;
};

// The list holds non-const pointers, hence the cast. Only the address is compared and the document
// is not read, so a pointer to a closed one does no harm here.
bool IsOpen(const TFixture& f, const TFormData* document) {
  return f.main->Documents().contains(const_cast<TFormData*>(document));
}

// A run of standard annealing that goes on until it is stopped.
void StartLongRun(TFormData* document) {
  // Seeded before the start, so that the run begins from a fixed state of the random generator.
  sa::SeedRandom(4242);
  // button(0) looks up the button by its id in the group. click() goes through the button's own
  // signals, as a user's choice would, and has no effect on a disabled button.
  document->Objective->MethodButtons->button(0)->click();
  document->Objective->BuCalcClick();
}

}  // namespace

// Qt Test runs the private slots: initTestCase() once, then init() before each test and again
// before each row of a test with data. A slot ending in _data fills the rows for the test of the
// same name.
class TestDocument : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { env_ = std::make_unique<sa::test::TWindowTestEnvironment>(); }
  // Settings left by one test, such as the last folder used, must not reach the next, so they are
  // cleared before each test and row.
  void init() {
    env_->ClearSettings();
    sa::test::FailOnQtWarnings();
  }

  void newDocumentIsEmptyAndClosesWithoutAQuestion();
  void openReadsBothFormats_data();
  void openReadsBothFormats();
  void storedIndexesOutsideTheListsFallBackToTheFirst_data();
  void storedIndexesOutsideTheListsFallBackToTheFirst();
  void typingIntoTheModelAsksOnCloseWithoutAStar();
  void saveKeepsTheFormatOfTheName();
  void saveAsAsksForANameAndWritesByItsExtension();
  void theCaptionCarriesTheModifiedMark();
  void closeQuestionActsOnEachAnswer_data();
  void closeQuestionActsOnEachAnswer();
  void untitledDocumentSavesThroughSaveAsOnClose();
  void aFailedWriteKeepsTheDocumentChanged();
  void menusEnableTheirItemsWhenOpened();
  void functionKeysCycleThroughThePages();
  void pasteWaitsAndSaveWritesWhileARunWorks();

 private:
  // Shared by the tests, which borrow it by reference for their fixtures. It lives as long as the
  // test object.
  std::unique_ptr<sa::test::TWindowTestEnvironment> env_;
};

void TestDocument::newDocumentIsEmptyAndClosesWithoutAQuestion() {
  TFixture f(*env_);
  TMessageRecorder messages;
  TFileDialogScript dialogs;
  TFormData* document = f.main->MnuNewClick();
  QCOMPARE(document->windowTitle(), QStringLiteral("Untitled"));
  QCOMPARE(document->DataFileName(), QStringLiteral("Untitled"));
  QVERIFY(document->DataTable() == nullptr);
  QVERIFY(!document->Modified());
  QVERIFY(!document->Changed());
  QCOMPARE(document->PageControl->currentIndex(), DataPage);
  QVERIFY(document->PageControl->isTabEnabled(DataPage));
  QVERIFY(!document->PageControl->isTabEnabled(ObjectivePage));
  QVERIFY(!document->PageControl->isTabEnabled(GraphPage));
  QCOMPARE(document->PageControl->tabText(ObjectivePage), QStringLiteral("Objective Function"));
  QCOMPARE(document->PageControl->tabText(GraphPage), QStringLiteral("Graph"));
  // Start values of a document without a file. The sample files bring an Alpha of 0.01, so
  // openReadsBothFormats() can tell a value that was read from this default of 100.
  const sa::TAnnealStart start = document->AnnealStart();
  QCOMPARE(start.Alpha, 100.0);
  QCOMPARE(start.Beta, 0.5);
  QCOMPARE(start.R, 0.1);
  QCOMPARE(start.C, 0.5);
  // The document is the widget inside an MDI sub-window, so its parent is the frame, which has a
  // caption of its own to check.
  auto* frame = qobject_cast<QMdiSubWindow*>(document->parentWidget());
  QVERIFY(frame != nullptr);
  QCOMPARE(frame->minimumSize(), QSize(619, 437));
  QCOMPARE(frame->windowTitle(), QStringLiteral("Untitled"));

  // Save, Ctrl+S and the toolbar do nothing without a table.
  document->MnuSaveDataClick();
  f.main->TbSaveClick();
  // An untitled document could have gone on to Save As; no request shows that it stopped before
  // the dialog.
  QVERIFY(dialogs.requests.empty());

  // QPointer becomes null when the object is destroyed. The close may leave the deletion to the
  // event loop, so the pointer is tested only after ProcessDeletes(), and the plain pointer must
  // not be used from then on.
  QPointer<TFormData> watched(document);
  document->MnuCloseClick();
  sa::test::ProcessDeletes();
  QVERIFY(watched.isNull());
  QVERIFY(messages.entries.empty());
}

// The project rows use indexes other than 0, so a reader that ignored them and kept the first
// entries would fail. The upper-case name checks that the extension is recognised in either case.
// Plain text stores no choices, hence its three zeros.
void TestDocument::openReadsBothFormats_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<int>("loss");
  QTest::addColumn<int>("method");
  QTest::addColumn<int>("schedule");
  QTest::newRow("project") << "fit.sa" << sa::test::SaProject(2, 3, 5) << 2 << 3 << 5;
  QTest::newRow("project, upper case") << "FIT.SA" << sa::test::SaProject(1, 1, 7) << 1 << 1 << 7;
  QTest::newRow("plain text") << "fit.txt" << sa::test::PlainTextProject() << 0 << 0 << 0;
}

void TestDocument::openReadsBothFormats() {
  QFETCH(QString, name);
  QFETCH(QByteArray, content);
  QFETCH(int, loss);
  QFETCH(int, method);
  QFETCH(int, schedule);
  TFixture f(*env_);
  TMessageRecorder messages;
  TFormData* document = f.Open(name, content);
  QVERIFY(document != nullptr);
  QVERIFY(messages.entries.empty());
  QCOMPARE(document->windowTitle(), name);
  QVERIFY(!document->Changed());
  QVERIFY(document->PageControl->isTabEnabled(ObjectivePage));
  QVERIFY(document->PageControl->isTabEnabled(GraphPage));
  // A document with data starts on the objective page, while a new one starts on the data page.
  QCOMPARE(document->PageControl->currentIndex(), ObjectivePage);
  QCOMPARE(document->Objective->LossIndex(), loss);
  QCOMPARE(document->Objective->MethodIndex(), method);
  QCOMPARE(document->Objective->ScheduleIndex(), schedule);
  QCOMPARE(document->Objective->ModelText().trimmed(), QStringLiteral("a*x+b"));
  QCOMPARE(document->AnnealStart().Alpha, 0.01);
  // The three symbols of a*x+b are a, x and b.
  QCOMPARE(document->ModelFormula().SymbolCount(), 3);
  QCOMPARE(document->LossFormula().Text(), std::string("Obs_Pred"));
  QCOMPARE(document->DataTable()->RowCount, 3);
  // The grid has one row more than the table: 4 for 3 rows of data.
  QCOMPARE(document->DataGrid->RowCount(), 4);
  QCOMPARE(document->DataGrid->Cell(2, 2), QStringLiteral("4.5"));
}

void TestDocument::storedIndexesOutsideTheListsFallBackToTheFirst_data() {
  QTest::addColumn<int>("loss");
  QTest::addColumn<int>("method");
  QTest::addColumn<int>("schedule");
  // The counts are the first indexes past the end of lists that start at 0. Schedule 7 is still
  // accepted in openReadsBothFormats_data(), so 8 is the first one outside. The braces turn the
  // constants into int, which must match the column type exactly.
  QTest::newRow("beyond the lists") << int{sa::LossCount} << int{sa::MethodCount} << 8;
  QTest::newRow("negative") << -1 << -2 << -3;
}

// All three indexes are outside at once and each must become 0. The correction does not count as a
// change by the user: the document stays unmodified and gets no star.
void TestDocument::storedIndexesOutsideTheListsFallBackToTheFirst() {
  QFETCH(int, loss);
  QFETCH(int, method);
  QFETCH(int, schedule);
  TFixture f(*env_);
  TMessageRecorder messages;
  TFormData* document = f.Open("odd.sa", sa::test::SaProject(loss, method, schedule));
  QVERIFY(document != nullptr);
  QCOMPARE(document->Objective->LossIndex(), 0);
  QCOMPARE(document->Objective->MethodIndex(), 0);
  QCOMPARE(document->Objective->ScheduleIndex(), 0);
  QVERIFY(!document->Modified());
  QCOMPARE(document->windowTitle(), QStringLiteral("odd.sa"));
}

// Two states are kept apart here. Typing makes Changed() true, which is enough for the question on
// close, but leaves Modified() false, and the star follows Modified().
void TestDocument::typingIntoTheModelAsksOnCloseWithoutAStar() {
  TFixture f(*env_);
  TFormData* document = f.Open("fit.sa", sa::test::SaProject(0, 0, 0));
  QVERIFY(document != nullptr);
  QPlainTextEdit* memo = document->Objective->MeSugFunc;
  memo->setFocus();
  QTest::keyClicks(memo, "+c");
  QCOMPARE(document->windowTitle(), QStringLiteral("fit.sa"));
  QVERIFY(!document->Modified());
  QVERIFY(document->Changed());

  TMessageRecorder messages;
  messages.answers = {TAnswer::Cancel};
  document->MnuCloseClick();
  // Run even though the window should stay: a deletion posted by mistake would otherwise still be
  // pending and the next checks would pass.
  sa::test::ProcessDeletes();
  QCOMPARE(messages.Texts("ask"), std::vector<std::string>({"Save Data File?"}));
  QVERIFY(IsOpen(f, document));
}

void TestDocument::saveKeepsTheFormatOfTheName() {
  TFixture f(*env_);
  TFileDialogScript dialogs;
  TFormData* document = f.Open("a.txt", sa::test::PlainTextProject());
  QVERIFY(document != nullptr);
  // Choices that a plain text file does not keep.
  document->Objective->CbLossFuncForm->setCurrentIndex(2);
  // The handler is called directly, so the test does not depend on whether a selection made from
  // code raises the signal it is connected to.
  document->Objective->CbLossFuncFormChange();
  // Two lines, because the line break has to survive the plain text format; the reopened document
  // is compared with exactly this text.
  document->Objective->SetModelText(QStringLiteral("a*x+b\n+c"));
  QVERIFY(document->Modified());
  document->MnuSaveData->trigger();
  QVERIFY(dialogs.requests.empty());
  QVERIFY(!document->Changed());
  QCOMPARE(document->windowTitle(), QStringLiteral("a.txt"));
  const QByteArray written = sa::test::ReadTextFile(f.Path("a.txt"));
  // The first words tell the formats apart: plain text begins with "Formel=", a project with
  // "[Suggested Function]".
  QVERIFY2(written.startsWith("Formel="), written.constData());
  QVERIFY(!written.contains("[Suggested Function]"));

  // The same path opens in a second window while the first is still there. Loss index 2 was chosen
  // and saved, yet 0 comes back, since this format has no place for it.
  f.main->OpenFile(f.Path("a.txt"));
  TFormData* reopened = f.main->FormData();
  QVERIFY(reopened != document);
  QCOMPARE(reopened->Objective->LossIndex(), 0);
  QCOMPARE(reopened->Objective->MethodIndex(), 0);
  QCOMPARE(reopened->Objective->ScheduleIndex(), 0);
  QCOMPARE(reopened->Objective->ModelText(), QStringLiteral("a*x+b\n+c"));
  QCOMPARE(reopened->DataTable()->RowCount, 3);
}

void TestDocument::saveAsAsksForANameAndWritesByItsExtension() {
  TFixture f(*env_);
  TFormData* document = f.Open("a.txt", sa::test::PlainTextProject());
  QVERIFY(document != nullptr);
  // Taken after the file was opened and before Save As, so the comparison below shows that saving
  // under a new name leaves the reopen list alone.
  const QStringList reopenBefore = [&] {
    QStringList items;
    for (QAction* item : f.main->MnuReopen->actions()) items << item->text();
    return items;
  }();
  const QString other = env_->NewFolder();
  document->Objective->CbLossFuncForm->setCurrentIndex(3);
  document->Objective->CbLossFuncFormChange();

  TFileDialogScript dialogs;
  // Another folder and another extension in one step: the folder shows up in LastOpenDir, and the
  // extension, again in upper case, changes the format from plain text to project.
  dialogs.answers = {other + "/b.SA"};
  document->MnuSaveDataAs->trigger();
  QCOMPARE(dialogs.requests.size(), std::size_t{1});
  const sa::TFileDialogRequest& request = dialogs.requests[0];
  QCOMPARE(request.Mode, sa::TFileDialogRequest::TMode::Save);
  QCOMPARE(request.Title, QStringLiteral("Save Data File"));
  QCOMPARE(request.Filters, QStringList({"Simulated Annealing (*.sa)", "All Files (*)"}));
  QCOMPARE(request.DefaultSuffix, QStringLiteral("sa"));
  QVERIFY(request.ConfirmOverwrite);
  // The dialog starts in the folder of the present file, with a closing slash, and proposes the
  // full present name.
  QCOMPARE(request.Directory, f.folder + '/');
  QCOMPARE(request.FileName, f.Path("a.txt"));

  QCOMPARE(document->DataFileName(), other + "/b.SA");
  QCOMPARE(document->windowTitle(), QStringLiteral("b.SA"));
  QVERIFY(!document->Changed());
  QVERIFY(sa::test::ReadTextFile(other + "/b.SA").startsWith("[Suggested Function]"));
  QCOMPARE(f.main->Options()->LastOpenDir, other + '/');
  QStringList reopenAfter;
  for (QAction* item : f.main->MnuReopen->actions()) reopenAfter << item->text();
  QCOMPARE(reopenAfter, reopenBefore);

  // The project keeps the choices: reopened, the loss index is back.
  f.main->OpenFile(other + "/b.SA");
  QCOMPARE(f.main->FormData()->Objective->LossIndex(), 3);

  // Cancel writes nothing and keeps the name.
  dialogs.answers = {std::nullopt};
  // This is still the first window, not the one just reopened. It is marked first, so that finding
  // the mark afterwards proves the cancel did not clear it.
  document->SetModified(true);
  QVERIFY(!document->SaveDataFileAs());
  QCOMPARE(document->DataFileName(), other + "/b.SA");
  QVERIFY(document->Modified());
}

void TestDocument::theCaptionCarriesTheModifiedMark() {
  TFixture f(*env_);
  TFormData* document = f.Open("fit.sa", sa::test::SaProject(0, 0, 0));
  QVERIFY(document != nullptr);
  auto* frame = qobject_cast<QMdiSubWindow*>(document->parentWidget());
  document->SetModified(true);
  QCOMPARE(document->windowTitle(), QStringLiteral("*fit.sa"));
  QCOMPARE(frame->windowTitle(), QStringLiteral("*fit.sa"));
  // The toolbar belongs to the main window and saves the current document. The name is known, so
  // the file is written without a dialog and the star goes from both captions.
  f.main->TbSaveClick();
  QCOMPARE(document->windowTitle(), QStringLiteral("fit.sa"));
  QCOMPARE(frame->windowTitle(), QStringLiteral("fit.sa"));
  QVERIFY(!document->Modified());
}

// Only Cancel keeps the window and only Yes writes the file. The answers are passed as int, a type
// the data table knows without registration, and the test casts them back.
void TestDocument::closeQuestionActsOnEachAnswer_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("closes");
  QTest::addColumn<bool>("saved");
  QTest::newRow("yes") << int(TAnswer::Yes) << true << true;
  QTest::newRow("no") << int(TAnswer::No) << true << false;
  QTest::newRow("cancel") << int(TAnswer::Cancel) << false << false;
}

// The document is closed in the middle of a run, so besides the answer this checks that the run is
// ended before the window goes, and also when the close is refused.
void TestDocument::closeQuestionActsOnEachAnswer() {
  QFETCH(int, answer);
  QFETCH(bool, closes);
  QFETCH(bool, saved);
  TFixture f(*env_);
  TMessageRecorder messages;
  TFormData* document = f.Open("fit.sa", sa::test::SaProject(0, 0, 0));
  QVERIFY(document != nullptr);
  // The content before the change. After No and Cancel the file must still match it byte for byte.
  const QByteArray before = sa::test::ReadTextFile(f.Path("fit.sa"));
  document->Objective->SetModelText(QStringLiteral("a*x+b+c*x^2"));
  document->SetModified(true);
  StartLongRun(document);
  QVERIFY(document->Objective->Running());

  messages.answers = {static_cast<TAnswer>(answer)};
  QPointer<TFormData> watched(document);
  document->MnuCloseClick();
  sa::test::ProcessDeletes();
  QCOMPARE(messages.Texts("ask"), std::vector<std::string>({"Save Data File?"}));
  QCOMPARE(watched.isNull(), closes);
  // The document may be used only in this branch; after Yes and No it has been deleted.
  if (!closes) {
    // Refused, but the run is over.
    QVERIFY(!document->Objective->Running());
    QVERIFY(document->Objective->Run() == nullptr);
    QVERIFY(document->Modified());
  }
  const QByteArray after = sa::test::ReadTextFile(f.Path("fit.sa"));
  QCOMPARE(after != before, saved);
  if (saved) QVERIFY(after.contains("a*x+b+c*x^2"));
}

void TestDocument::untitledDocumentSavesThroughSaveAsOnClose() {
  TFixture f(*env_);
  TMessageRecorder messages;
  TFormData* document = f.main->MnuNewClick();
  // Three lines of two columns parted by tabs, the form in which a spreadsheet copies its cells.
  QGuiApplication::clipboard()->setText(QStringLiteral("1\t2\n3\t4\n5\t6\n"));
  document->MnuPasteExcelClick();
  QVERIFY(document->DataTable() != nullptr);
  QCOMPARE(document->windowTitle(), QStringLiteral("*Untitled"));

  // Yes, then Cancel in the Save As dialog: the window stays.
  TFileDialogScript dialogs;
  // The answers are used up in order over two closes: the first pairs Yes with a cancelled dialog,
  // the second pairs Yes with a name. A changed order would close the window at once.
  dialogs.answers = {std::nullopt, f.Path("pasted")};
  messages.answers = {TAnswer::Yes, TAnswer::Yes};
  QPointer<TFormData> watched(document);
  document->MnuCloseClick();
  sa::test::ProcessDeletes();
  QVERIFY(!watched.isNull());
  QCOMPARE(dialogs.requests.size(), std::size_t{1});

  // Yes and a name: saved there, and closed. The dialog adds the suffix; the seam does not.
  document->MnuCloseClick();
  sa::test::ProcessDeletes();
  QVERIFY(watched.isNull());
  // The name has no extension, and such a file is written as plain text.
  QVERIFY(sa::test::ReadTextFile(f.Path("pasted")).startsWith("Formel="));
}

void TestDocument::aFailedWriteKeepsTheDocumentChanged() {
  TFixture f(*env_);
  TMessageRecorder messages;
  TFormData* document = f.Open("fit.sa", sa::test::SaProject(0, 0, 0));
  QVERIFY(document != nullptr);
  TFileDialogScript dialogs;
  // The folder does not exist, so the write fails whatever rights the user running the tests has.
  const QString unwritable = f.Path("no such folder/fit.sa");
  dialogs.answers = {unwritable};
  document->SetModified(true);
  document->MnuSaveDataAs->trigger();
  QCOMPARE(messages.Texts("exception"),
           std::vector<std::string>({"Unable to write to " + unwritable.toStdString() + "."}));
  QVERIFY(document->Modified());
  // The old and the refused path both end in fit.sa, so this line checks the star and cannot tell
  // which of the two names is kept.
  QCOMPARE(document->windowTitle(), QStringLiteral("*fit.sa"));

  // Saving in the close question fails the same way: the window stays with its changes.
  messages.Clear();
  messages.answers = {TAnswer::Yes};
  QPointer<TFormData> watched(document);
  document->MnuCloseClick();
  sa::test::ProcessDeletes();
  QVERIFY(!watched.isNull());
  QCOMPARE(messages.Texts("exception").size(), std::size_t{1});
  QVERIFY(document->Modified());
}

void TestDocument::menusEnableTheirItemsWhenOpened() {
  TFixture f(*env_);
  TFormData* empty = f.main->MnuNewClick();
  // The items are brought up to date on aboutToShow, so the signal is emitted by hand and no menu
  // has to open. Without it the items would keep their earlier state.
  emit empty->MnuFile->aboutToShow();
  for (QAction* item :
       {empty->MnuSaveData, empty->MnuSaveDataAs, empty->MnuSaveGraph, empty->MnuPrint}) {
    QVERIFY(!item->isEnabled());
  }
  QVERIFY(empty->MnuNew->isEnabled());
  QVERIFY(empty->MnuClose->isEnabled());

  QGuiApplication::clipboard()->setText(QStringLiteral("1 2"));
  emit empty->MnuEdit->aboutToShow();
  // A new document is on its data page, so paste depends only on the clipboard here.
  QVERIFY(empty->MnuPasteExcel->isEnabled());
  QVERIFY(empty->CopyAllData->isEnabled());
  QGuiApplication::clipboard()->clear();
  // The signal is needed again after each change of the clipboard or page, as the items are
  // checked as of the last opening.
  emit empty->MnuEdit->aboutToShow();
  QVERIFY(!empty->MnuPasteExcel->isEnabled());
  QVERIFY(empty->CopyAllData->isEnabled());

  TFormData* loaded = f.Open("fit.sa", sa::test::SaProject(0, 0, 0));
  QVERIFY(loaded != nullptr);
  emit loaded->MnuFile->aboutToShow();
  for (QAction* item :
       {loaded->MnuSaveData, loaded->MnuSaveDataAs, loaded->MnuSaveGraph, loaded->MnuPrint}) {
    QVERIFY(item->isEnabled());
  }
  // Paste needs the "Data" page.
  QGuiApplication::clipboard()->setText(QStringLiteral("1 2"));
  // Makes sure that the page is what holds paste back: the clipboard has text, and the same check
  // passes once the data page is shown.
  QCOMPARE(loaded->PageControl->currentIndex(), ObjectivePage);
  emit loaded->MnuEdit->aboutToShow();
  QVERIFY(!loaded->MnuPasteExcel->isEnabled());
  loaded->PageControl->setCurrentIndex(DataPage);
  emit loaded->MnuEdit->aboutToShow();
  QVERIFY(loaded->MnuPasteExcel->isEnabled());
}

void TestDocument::functionKeysCycleThroughThePages() {
  TFixture f(*env_);
  TFormData* document = f.main->MnuNewClick();
  // Focus widgets exist only in an active window, and the keys below are sent to the one with
  // focus.
  QApplication::setActiveWindow(f.main.get());
  document->DataGrid->setFocus();
  QTabWidget* pages = document->PageControl;
  // The target is looked up for each key, because changing the page can move the focus or leave no
  // widget with it; the grid then takes the key. keyClick() delivers before it returns, so the
  // index is already the new one.
  const auto press = [&](Qt::Key key) {
    QWidget* target =
        QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : document->DataGrid;
    QTest::keyClick(target, key);
    return pages->currentIndex();
  };
  // The disabled pages are reached too, and the cycle wraps both ways.
  QCOMPARE(press(Qt::Key_F12), ObjectivePage);
  QVERIFY(!pages->currentWidget()->isEnabled());
  QCOMPARE(press(Qt::Key_F12), GraphPage);
  QCOMPARE(press(Qt::Key_F12), ResultsPage);
  QCOMPARE(press(Qt::Key_F12), DataPage);
  QCOMPARE(press(Qt::Key_F11), ResultsPage);
  QCOMPARE(press(Qt::Key_F11), GraphPage);
  QCOMPARE(press(Qt::Key_F11), ObjectivePage);
  QCOMPARE(press(Qt::Key_F11), DataPage);
}

void TestDocument::pasteWaitsAndSaveWritesWhileARunWorks() {
  TFixture f(*env_);
  TMessageRecorder messages;
  TFormData* document = f.Open("fit.sa", sa::test::SaProject(0, 0, 0));
  QVERIFY(document != nullptr);
  StartLongRun(document);
  QVERIFY(document->Objective->Running());
  QVERIFY(!document->DataGrid->isEnabled());

  // Paste would replace the table the run reads: refused, also through its shortcut.
  const sa::TData* table = document->DataTable();
  // Paste is also disabled on the other pages, so the data page is shown first and only the run
  // can be the reason below.
  document->PageControl->setCurrentIndex(DataPage);
  QGuiApplication::clipboard()->setText(QStringLiteral("1\t2\n3\t4\n5\t6\n"));
  emit document->MnuEdit->aboutToShow();
  QVERIFY(!document->MnuPasteExcel->isEnabled());
  // Calls the handler past the disabled item, so the handler itself must refuse as well.
  document->MnuPasteExcelClick();
  QCOMPARE(document->DataTable(), table);
  QCOMPARE(document->DataTable()->RowCount, 3);

  // Save writes what the run has reached so far, and the run goes on.
  QTRY_VERIFY_WITH_TIMEOUT(document->Objective->LaStep->text() != QStringLiteral("0"), 20000);
  document->MnuSaveData->trigger();
  QVERIFY(messages.Texts("exception").empty());
  QVERIFY(!document->Modified());
  QVERIFY(document->Objective->Running());
  const QByteArray written = sa::test::ReadTextFile(f.Path("fit.sa"));
  QVERIFY(written.contains("[Last Parameters]"));
  QVERIFY(written.contains("Row2=3"));

  // The run is over when StopRun() returns: the next checks follow without waiting for events.
  document->Objective->StopRun();
  QVERIFY(!document->Objective->Running());
  QVERIFY(document->DataGrid->isEnabled());
  emit document->MnuEdit->aboutToShow();
  QVERIFY(document->MnuPasteExcel->isEnabled());
  document->MnuPasteExcelClick();
  QVERIFY(document->DataTable() != nullptr);
  // The pasted text also has three lines, so the row count could not show that the table is new;
  // the variable name given by the paste does.
  QCOMPARE(document->DataTable()->VarNames, std::vector<std::string>({"Var1"}));
}

// The test class with Q_OBJECT is defined in this source file, so the code moc generates for it
// has to be included after the class.
QTEST_MAIN(TestDocument)
#include "DocumentTest.moc"

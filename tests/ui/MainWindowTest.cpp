// The main window: its menus and their merging with a document's, the toolbar, the Enter
// direction, the recent files across opens and program runs, exit with changed documents,
// the message boxes, the About box and the help.
#include <sys/stat.h>
#include <QAbstractButton>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolBar>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

#include "MessageRecorder.h"
#include "WindowTestSupport.h"
#include "base/FileNames.h"
#include "files/Register.h"
#include "ui/FmAbout.h"
#include "ui/FmData.h"
#include "ui/FmMain.h"
#include "ui/HelpWindow.h"
#include "ui/ObjectivePage.h"
#include "ui/QtMessageSink.h"

using sa::TFormData;
using sa::TFormMain;
using sa::test::TFileDialogScript;
using sa::test::TMessageRecorder;

namespace {

// Gives the caller a new main window of its own, shown at a fixed size. A test plays one run of
// the program by letting this pointer go and calling here again; whatever the second window still
// knows has come through the stored settings.
std::unique_ptr<TFormMain> ShownMainWindow() {
  auto main = std::make_unique<TFormMain>();
  main->resize(1000, 760);
  main->show();
  return main;
}

// Titles in the order of the bar, with the "&" of their access keys, so expected lists have to
// spell it too: "&File", but "Reopen".
QStringList MenuBarTitles(const TFormMain& main) {
  QStringList titles;
  for (const QAction* menu : main.menuBar()->actions()) titles << menu->text();
  return titles;
}

// Reads the path from the item's data and not from its text, because the text has each "&" doubled
// for display. The order is that of the menu from top to bottom.
QStringList ReopenPaths(const TFormMain& main) {
  QStringList paths;
  for (const QAction* item : main.MnuReopen->actions()) paths << item->data().toString();
  return paths;
}

// The captions of a menu's items, separators as "-", with their shortcuts after a tab.
QStringList MenuItems(const QMenu* menu) {
  QStringList items;
  for (const QAction* item : menu->actions()) {
    if (item->isSeparator()) {
      items << QStringLiteral("-");
    } else if (item->shortcut().isEmpty()) {
      items << item->text();
    } else {
      // shortcut() is the first of an item's keys. Open has several, F3 in front, and so appears
      // as "F3" here. toString() gives the portable form, "Ctrl+N", whatever the platform draws in
      // the menu.
      items << item->text() + '\t' + item->shortcut().toString();
    }
  }
  return items;
}

// Null when there is no document and also when there are two or more, so callers check the result
// before they use it.
TFormData* OnlyDocument(const TFormMain& main) {
  const QList<TFormData*> documents = main.Documents();
  return documents.size() == 1 ? documents.front() : nullptr;
}

}  // namespace

// QtTest runs the private slots in the order declared here, with init() before and cleanup() after
// each test and each data row. A slot ending in _data fills the table for the test of the same
// name. A failed check returns from its test at once, so work that has to follow a failed test as
// well belongs in cleanup().
class TestMainWindow : public QObject {
  Q_OBJECT
 private slots:
  // Runs once, ahead of the first init(), which already reaches through env_.
  void initTestCase() { env_ = std::make_unique<sa::test::TWindowTestEnvironment>(); }
  void init() {
    // Main windows keep the recent files and the last directory from one to the next. Without this
    // the list left by one test would turn up in the Reopen menu of a later one, which expects it
    // to start empty.
    env_->ClearSettings();
    sa::test::FailOnQtWarnings();
  }
  // Placed here and not at the end of the help tests, so that a help window left open by a failed
  // check does not reach the next test.
  void cleanup() { sa::QuitHelp(); }

  void framePartsAndCaption();
  void menusHoldTheirItems();
  void menuBarMergesTheActiveDocument();
  void shortcutsActOnTheMenusInTheBar();
  void openHasF3AndThePlatformsKeysWhereNoneWasSet();
  void windowMenuArrangesTheDocuments();
  void newDocumentsOpenInsideTheAreaAndTheWindowMenuListsThem();
  void enterDirectionTogglesCaptionAndPicture();
  void toolbarButtonsDoWhatTheySay();
  void openDialogStartsInTheLastDirectory();
  void recentFilesFollowOpensAndLaterRuns();
  void tenFilesKeepNineInTheListAndTenInTheMenu();
  void reopenOpensAPathWithAmpersandAsItIs();
  void aPipeOrADeviceIsRefusedAtOnce();
  void exitAsksEveryChangedDocument();
  void messageBoxesShowCaptionIconAndButtons_data();
  void messageBoxesShowCaptionIconAndButtons();
  void aWorkersMessageIsShownInTheMainThread();
  void errorsEscapingACommandGoToTheErrorBox();
  void aboutBoxShowsVersionAndClosesWithOk();
  void helpOpensPagesByContext();
  void helpKeyOpensTheFocusedControlsTopic();

 private:
  // One environment for all tests of the class; it clears the settings and hands out the folders
  // the files are written to.
  std::unique_ptr<sa::test::TWindowTestEnvironment> env_;
};

// The window's help context is 10, the number behind the page 10.html that F1 opens for it.
// Options() is there as long as the window is open; after a completed exit it is null.
void TestMainWindow::framePartsAndCaption() {
  auto main = ShownMainWindow();
  QCOMPARE(main->windowTitle(), QStringLiteral("Simulated Annealing"));
  QCOMPARE(sa::HelpContextOf(main.get()), 10);
  QVERIFY(main->centralWidget() == main->MdiArea);
  QVERIFY(main->statusBar() != nullptr);
  QVERIFY(main->Options() != nullptr);
  QVERIFY(main->Documents().isEmpty());
  // A picture that could not be loaded still makes a QIcon, but one whose pixmap is null; asking
  // for 16x16 pixels tells the two apart.
  for (const QIcon& picture : main->ImageList) {
    QVERIFY(!picture.pixmap(16, 16).isNull());
  }
  sa::test::SaveScreenshot(main.get(), QStringLiteral("main_window"));
}

// Compares whole lists, so an item added, moved or given another key fails here as surely as a
// missing one. A change to a menu needs the same change in these lists, separators included.
void TestMainWindow::menusHoldTheirItems() {
  auto main = ShownMainWindow();
  QCOMPARE(MenuItems(main->MnuFile), QStringList({"&New\tCtrl+N", "&Open Data File ...\tF3",
                                                  "&Import Data ...\tCtrl+I", "-", "E&xit"}));
  QCOMPARE(MenuItems(main->MnuOptions), QStringList({"Enter goto down\tCtrl+D"}));
  QCOMPARE(MenuItems(main->MnuWindow), QStringList({"&Tile", "&Cascade"}));
  QCOMPARE(MenuItems(main->MnuHelp), QStringList({"Contents", "Mathematical signs",
                                                  "Reserved words and functions", "-", "About"}));
  // A document brings a File menu of its own. It repeats the frame's New, Open, Import and Exit
  // with the same captions and keys, and puts the commands for saving, exporting, printing and
  // closing between them.
  TFormData* document = main->MnuNewClick();
  QCOMPARE(MenuItems(document->MnuFile),
           QStringList({"&New\tCtrl+N", "&Open Data File ...\tF3", "&Import Data ...\tCtrl+I", "-",
                        "Save Data\tCtrl+S", "Save &Data As ...", "&Export Results ...\tCtrl+E",
                        "Export Re&port ...", "Save &Graph As\tCtrl+G", "-", "&Print Graph\tCtrl+P", "-",
                        "&Close\tCtrl+W", "-", "E&xit"}));
  // The texts are compared to the character: "Choose Mo&del" ends in the single ellipsis
  // character, while the items of the File menu end in a space and three dots.
  QCOMPARE(MenuItems(document->MnuEdit),
           QStringList({"&Undo\tCtrl+Z", "&Redo\tCtrl+Y", "-", "&Paste Data\tCtrl+Shift+V",
                        "Copy all data\tCtrl+Shift+C", "-", "Choose Mo&del\u2026",
                        "&Guess Start Values", "-", "&Exclude Rows", "&Include Rows"}));
}

// With a document active its File menu takes the place of the frame's and its Edit menu comes in
// after it; Options, Reopen, Window and Help stay. Both File menus have the same title, so the
// titles alone cannot tell whose is in the bar, and the test also compares the menu's action.
void TestMainWindow::menuBarMergesTheActiveDocument() {
  auto main = ShownMainWindow();
  const QStringList frameBar({"&File", "&Options", "Reopen", "&Window", "&Help"});
  QCOMPARE(MenuBarTitles(*main), frameBar);
  QCOMPARE(main->menuBar()->actions().front(), main->MnuFile->menuAction());

  TFormData* first = main->MnuNewClick();
  TFormData* second = main->MnuNewClick();
  const QStringList documentBar({"&File", "&Edit", "&Options", "Reopen", "&Window", "&Help"});
  QCOMPARE(MenuBarTitles(*main), documentBar);
  QCOMPARE(main->menuBar()->actions().front(), second->MnuFile->menuAction());

  // Two documents give the same titles, so only the first action shows the change: it has to go
  // from the second document's File menu to the first's.
  main->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(first->parentWidget()));
  QCOMPARE(main->ActiveDocument(), first);
  QCOMPARE(main->menuBar()->actions().front(), first->MnuFile->menuAction());

  // Closing both (unchanged, so without a question) gives the frame's bar back.
  TMessageRecorder messages;
  first->MnuCloseClick();
  second->MnuCloseClick();
  sa::test::ProcessDeletes();
  QVERIFY(main->Documents().isEmpty());
  QVERIFY(messages.entries.empty());
  QCOMPARE(MenuBarTitles(*main), frameBar);
  QCOMPARE(main->menuBar()->actions().front(), main->MnuFile->menuAction());
}

void TestMainWindow::shortcutsActOnTheMenusInTheBar() {
  auto main = ShownMainWindow();
  // Qt matches a shortcut against the active window, so the window is made active before keys are
  // sent to it.
  QApplication::setActiveWindow(main.get());
  // Without a document the frame's Ctrl+N is live; with one, the document's (the same
  // command), and the frame's, now out of the bar, does not make it ambiguous.
  QTest::keyClick(main.get(), Qt::Key_N, Qt::ControlModifier);
  QCOMPARE(main->Documents().size(), 1);
  QTest::keyClick(main.get(), Qt::Key_N, Qt::ControlModifier);
  QCOMPARE(main->Documents().size(), 2);
  // The Options menu belongs to the frame and stays in the bar beside a document's menus. The
  // direction starts as down, so a single press must give right.
  QTest::keyClick(main.get(), Qt::Key_D, Qt::ControlModifier);
  QVERIFY(main->EnterGoesRight());
}

void TestMainWindow::openHasF3AndThePlatformsKeysWhereNoneWasSet() {
  auto main = ShownMainWindow();
  QApplication::setActiveWindow(main.get());
  // True when the item has all the given keys; others besides them are allowed. An empty list
  // gives true, so a platform without a standard key for Quit or Save As passes.
  const auto holdsAll = [](const QAction* item, const QList<QKeySequence>& keys) {
    for (const QKeySequence& key : keys)
      if (!item->shortcuts().contains(key)) return false;
    return true;
  };
  const QList<QKeySequence> open = QKeySequence::keyBindings(QKeySequence::Open);
  // Makes sure the platform's list for Open is not empty and holds Ctrl+O; with an empty list the
  // holdsAll() checks below would prove nothing, and the key presses further down rely on this
  // key.
  QVERIFY(open.contains(QKeySequence(Qt::CTRL | Qt::Key_O)));
  TFormData* document = main->MnuNewClick();
  for (const QAction* item : {main->MnuOpenFile, document->MnuOpenFile}) {
    // F3 has to stay in front: the first key is the one shortcut() returns. The platform's keys
    // come after it.
    QCOMPARE(item->shortcuts().front(), QKeySequence(Qt::Key_F3));
    QVERIFY(holdsAll(item, open));
  }
  for (const QAction* item : {main->MnuExit, document->MnuExit})
    QVERIFY(holdsAll(item, QKeySequence::keyBindings(QKeySequence::Quit)));
  QVERIFY(holdsAll(document->MnuSaveDataAs, QKeySequence::keyBindings(QKeySequence::SaveAs)));
  // The keys that were set stay as they were.
  QCOMPARE(document->MnuSaveData->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
  // Redo keeps Ctrl+Y as its first key, also where the platform's usual key for it is another.
  QCOMPARE(document->MnuRedo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y));

  // Ctrl+O opens the dialog, with a document in the bar and without one.
  TFileDialogScript dialogs;
  // The script records the request in place of a real dialog and, with no answer given, counts as
  // cancelled. Exactly one request shows that the key reached one Open item, though the frame and
  // the document both have one.
  QTest::keyClick(main.get(), Qt::Key_O, Qt::ControlModifier);
  QCOMPARE(dialogs.requests.size(), std::size_t{1});
  QCOMPARE(dialogs.requests[0].Title, QStringLiteral("Open Data File"));
  // With the document gone the frame's own File menu is back in the bar, so the next Ctrl+O has to
  // act through the frame's item and bring the count to two.
  document->MnuClose->trigger();
  sa::test::ProcessDeletes();
  QVERIFY(main->Documents().isEmpty());
  QTest::keyClick(main.get(), Qt::Key_O, Qt::ControlModifier);
  QCOMPARE(dialogs.requests.size(), std::size_t{2});
}

// Tiled windows may not overlap; cascaded ones must, but with different corners. Both frames are
// children of the same MDI area, so their geometries share one coordinate system and can be
// compared directly.
void TestMainWindow::windowMenuArrangesTheDocuments() {
  auto main = ShownMainWindow();
  main->resize(1400, 900);
  TFormData* first = main->MnuNewClick();
  TFormData* second = main->MnuNewClick();
  QWidget* a = first->parentWidget();
  QWidget* b = second->parentWidget();
  main->MnuTile->trigger();
  QVERIFY(!a->geometry().intersects(b->geometry()));
  main->MnuCascade->trigger();
  QVERIFY(a->geometry().intersects(b->geometry()));
  QVERIFY(a->geometry().topLeft() != b->geometry().topLeft());
}

void TestMainWindow::newDocumentsOpenInsideTheAreaAndTheWindowMenuListsThem() {
  auto main = ShownMainWindow();
  const QString folder = env_->NewFolder();
  // Each new window inside the visible area, whatever came before it.
  QList<TFormData*> documents;
  // Twelve windows, because a placement that simply moved each one further down and right would
  // sooner or later leave the area. The check takes the whole frame, not only its corner.
  for (int i = 0; i < 12; ++i) {
    documents << main->MnuNewClick();
    QWidget* frame = documents.back()->parentWidget();
    QVERIFY2(main->MdiArea->viewport()->rect().contains(frame->geometry()), qPrintable(QString::number(i)));
  }
  QVERIFY(documents[0]->parentWidget()->pos() != documents[1]->parentWidget()->pos());
  sa::test::SaveScreenshot(main.get(), QStringLiteral("new_documents"));
  // Keeps the first two, so that the menu below has two entries "Untitled" and, after the file is
  // opened, a third with the file's name.
  for (TFormData* document : documents.mid(2)) {
    document->MnuCloseClick();
  }
  sa::test::ProcessDeletes();
  const QString file = folder + "/fit.txt";
  sa::test::WriteTextFile(file, sa::test::PlainTextProject());
  main->OpenFile(file);

  // Tile, Cascade, then the documents by their captions, the active one checked.
  emit main->MnuWindow->aboutToShow();
  QStringList items;
  for (const QAction* item : main->MnuWindow->actions())
    items << (item->isSeparator() ? QStringLiteral("-") : item->text() + (item->isChecked() ? "*" : ""));
  QCOMPARE(items, QStringList({"&Tile", "&Cascade", "-", "&1 Untitled", "&2 Untitled", "&3 fit.txt*"}));
  // Index 3 is the first document: 0 is Tile, 1 is Cascade, 2 the separator. The item activates
  // its document, and the mark has to follow when the menu is about to show again.
  main->MnuWindow->actions().at(3)->trigger();
  QCOMPARE(main->ActiveDocument(), documents[0]);
  emit main->MnuWindow->aboutToShow();
  QVERIFY(main->MnuWindow->actions().at(3)->isChecked());
  // The menu has been filled twice by now. Two commands, one separator and three documents make 6;
  // entries added without removing the old ones would make more.
  QCOMPARE(main->MnuWindow->actions().size(), 6);
}

// Caption and picture name the direction in force, not the one a click would change to: a new
// window says "Enter goto down" and moves down. The menu item and the toolbar button share the one
// state, so each has to undo what the other did.
void TestMainWindow::enterDirectionTogglesCaptionAndPicture() {
  auto main = ShownMainWindow();
  QVERIFY(!main->EnterGoesRight());
  QCOMPARE(main->MnuEnterGotoRight->text(), QStringLiteral("Enter goto down"));
  QCOMPARE(main->TbDownPicture(), TFormMain::PictureDown);

  main->MnuEnterGotoRight->trigger();
  QVERIFY(main->EnterGoesRight());
  QCOMPARE(main->MnuEnterGotoRight->text(), QStringLiteral("Enter goto right"));
  QCOMPARE(main->TbDownPicture(), TFormMain::PictureRight);

  // The toolbar button is the same command.
  main->TbDown->trigger();
  QVERIFY(!main->EnterGoesRight());
  QCOMPARE(main->MnuEnterGotoRight->text(), QStringLiteral("Enter goto down"));
  QCOMPARE(main->TbDownPicture(), TFormMain::PictureDown);

  // A new main window starts moving down again: the direction is never stored.
  main->MnuEnterGotoRight->trigger();
  main.reset();
  // The window made here is a temporary and lives until the end of the statement. The first one is
  // destroyed before it, while its direction was right, so a stored direction would show.
  QVERIFY(!ShownMainWindow()->EnterGoesRight());
}

void TestMainWindow::toolbarButtonsDoWhatTheySay() {
  auto main = ShownMainWindow();
  const QList<QAction*> buttons = main->ToolBar1->actions();
  // Separators count as actions: four buttons and two separators make 6.
  QCOMPARE(buttons.size(), 6);
  QCOMPARE(buttons[0], main->TbNewFile);
  QCOMPARE(buttons[1], main->TbOpenFile);
  QVERIFY(buttons[2]->isSeparator());
  QCOMPARE(buttons[3], main->TbSave);
  QVERIFY(buttons[4]->isSeparator());
  QCOMPARE(buttons[5], main->TbDown);

  TFileDialogScript dialogs;
  TMessageRecorder messages;
  // Save with no document does nothing.
  main->TbSave->trigger();
  QVERIFY(dialogs.requests.empty());
  QVERIFY(messages.entries.empty());

  // TbNewFile opens (here: cancelled), TbOpenFile makes a new document.
  main->TbNewFile->trigger();
  QCOMPARE(dialogs.requests.size(), std::size_t{1});
  QCOMPARE(dialogs.requests[0].Mode, sa::TFileDialogRequest::TMode::Open);
  QVERIFY(main->Documents().isEmpty());
  // The number of requests stays at one afterwards, which shows that this button makes its
  // document without asking for a file.
  main->TbOpenFile->trigger();
  QCOMPARE(main->Documents().size(), 1);
  QCOMPARE(main->FormData(), main->Documents().front());
  QCOMPARE(dialogs.requests.size(), std::size_t{1});
}

void TestMainWindow::openDialogStartsInTheLastDirectory() {
  const QString folder = env_->NewFolder();
  const QString file = folder + "/fit.txt";
  sa::test::WriteTextFile(file, sa::test::PlainTextProject());
  auto main = ShownMainWindow();
  TFileDialogScript dialogs;
  // The answers are used in order: the first dialog returns the file, the second is cancelled. The
  // second is opened just to see in which directory it starts.
  dialogs.answers = {file, std::nullopt};
  main->MnuOpenFile->trigger();
  main->MnuOpenFile->trigger();
  QCOMPARE(dialogs.requests.size(), std::size_t{2});
  // A reference into the script's list of requests; it holds because no further dialog is opened
  // after this point.
  const sa::TFileDialogRequest& first = dialogs.requests[0];
  QCOMPARE(first.Filters,
           QStringList({"Simulated Annealing (*.sa)", "Text Files (*.txt)", "All Files (*)"}));
  QCOMPARE(first.Directory, QString());
  // The directory is the file's path up to and including the last slash: "<folder>/fit.txt" leaves
  // "<folder>/". The first request had none, as the settings were cleared before the test.
  QCOMPARE(dialogs.requests[1].Directory, folder + '/');
  QCOMPARE(main->Options()->LastOpenDir, folder + '/');
  // One document from two dialogs: the cancelled one opens nothing.
  QCOMPARE(main->Documents().size(), 1);
}

void TestMainWindow::recentFilesFollowOpensAndLaterRuns() {
  const QString folder = env_->NewFolder();
  const QString a = folder + "/a.sa";
  const QString b = folder + "/b.txt";
  const QString broken = folder + "/broken.txt";
  sa::test::WriteTextFile(a, sa::test::SaProject(0, 0, 0));
  sa::test::WriteTextFile(b, sa::test::PlainTextProject());
  // In the file the first line ends in a backslash and an "n" as two characters, followed by a
  // real line break. Where the data should be there are words, so loading fails.
  sa::test::WriteTextFile(broken, "Formel=a*x\\n\nData=\nnot numbers\n");

  TMessageRecorder messages;
  {
    auto main = ShownMainWindow();
    QVERIFY(ReopenPaths(*main).isEmpty());
    main->OpenFile(a);
    main->OpenFile(b);
    QCOMPARE(main->Documents().size(), 2);
    QCOMPARE(ReopenPaths(*main), QStringList({a, b}));

    // The same file again: a second window, the list and the menu unchanged.
    main->OpenFile(a);
    QCOMPARE(main->Documents().size(), 3);
    QCOMPARE(ReopenPaths(*main), QStringList({a, b}));
    // The stored list runs the other way from this run's menu: slot 0 is the newest. Opening a
    // again does not move it to the front, so b stays in slot 0 and a in slot 1.
    QCOMPARE(main->Options()->LastFile[0], b);
    QCOMPARE(main->Options()->LastFile[1], a);

    // A file that fails to load leaves no window but enters the list and the menu.
    messages.Clear();
    main->OpenFile(broken);
    QVERIFY(!messages.entries.empty());
    QCOMPARE(main->Documents().size(), 3);
    QCOMPARE(ReopenPaths(*main), QStringList({a, b, broken}));
    QCOMPARE(main->Options()->LastOpenDir, folder + '/');

    // Reopen from the menu opens the item's file.
    main->MnuReopen->actions()[1]->trigger();
    // Index 1 is b, as the menu reads a, b, broken. It opens in a window of its own although b is
    // already open, which makes the fourth document.
    QCOMPARE(main->Documents().size(), 4);
    QCOMPARE(main->FormData()->DataFileName(), b);
    // No document was changed, so closing has to succeed. The end of the block then destroys the
    // window before the next run starts.
    QVERIFY(main->close());
  }
  // The next run of the program shows the stored list, newest first.
  auto next = ShownMainWindow();
  // The new menu is built from the slots: broken was opened last and is in slot 0, then come b and
  // a. Within the first run the same three stood in the order of their opening.
  QCOMPARE(ReopenPaths(*next), QStringList({broken, b, a}));
  QCOMPARE(next->Options()->LastOpenDir, folder + '/');
}

void TestMainWindow::tenFilesKeepNineInTheListAndTenInTheMenu() {
  const QString folder = env_->NewFolder();
  QStringList files;
  for (int i = 0; i < 10; ++i) {
    files << QStringLiteral("%1/f%2.txt").arg(folder).arg(i);
    sa::test::WriteTextFile(files.back(), sa::test::PlainTextProject());
  }
  auto main = ShownMainWindow();
  for (const QString& file : files) main->OpenFile(file);
  QCOMPARE(ReopenPaths(*main), files);
  // Slot 0 has the newest file, files[9], and slot 8 has files[1]. The tenth open pushed files[0]
  // out of the list, so the search for it gives a negative index, while this run's menu still
  // shows all ten.
  for (int slot = 0; slot < sa::TOptionsClass::SlotCount; ++slot) {
    QCOMPARE(main->Options()->LastFile[static_cast<std::size_t>(slot)], files[9 - slot]);
  }
  QVERIFY(main->Options()->FindRecentFile(files[0]) < 0);
}

void TestMainWindow::reopenOpensAPathWithAmpersandAsItIs() {
  const QString folder = env_->NewFolder() + "/R&D";
  QVERIFY(QDir().mkpath(folder));
  const QString file = folder + "/fit & test.txt";
  sa::test::WriteTextFile(file, sa::test::PlainTextProject());
  {
    // The first window only stores the path. The item tested below is then one made from the
    // stored list at the start of a run, not one added by an open.
    auto main = ShownMainWindow();
    main->OpenFile(file);
    QVERIFY(main->close());
  }
  auto main = ShownMainWindow();
  QCOMPARE(main->MnuReopen->actions().size(), 1);
  QAction* item = main->MnuReopen->actions().front();
  // "&&" shows one "&" and makes no access key.
  QCOMPARE(item->text(), QString(file).replace("&", "&&"));
  TMessageRecorder messages;
  item->trigger();
  QVERIFY(messages.entries.empty());
  TFormData* document = OnlyDocument(*main);
  QVERIFY(document != nullptr);
  QCOMPARE(document->DataFileName(), file);
  QCOMPARE(document->windowTitle(), QStringLiteral("fit & test.txt"));
}

// A reader that opened a named pipe would wait for a writer (and the window with it); a
// device would feed it without end. Both are refused with the reader's message, as on the
// command line, and leave no document.
void TestMainWindow::aPipeOrADeviceIsRefusedAtOnce() {
  const QString folder = env_->NewFolder();
  const QString pipe = folder + "/pipe.sa";
  // Nobody writes to this pipe, so a reader that opened it and waited would hang the test instead
  // of failing it. The name is passed in the encoding of the file system, as mkfifo is not a Qt
  // function.
  QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
  const QString zero = folder + "/zero.txt";
  // A link with an ordinary .txt name: neither the name nor the link shows the device, only the
  // target does.
  QVERIFY(QFile::link(QStringLiteral("/dev/zero"), zero));
  auto main = ShownMainWindow();
  for (const QString& file : {pipe, zero}) {
    // A recorder for each file, so that the comparison sees just that file's message.
    TMessageRecorder messages;
    main->OpenFile(file);
    QCOMPARE(messages.Texts(),
             std::vector<std::string>{"Cannot open file " + file.toStdString() + "."});
    QVERIFY(main->Documents().isEmpty());
  }
}

void TestMainWindow::exitAsksEveryChangedDocument() {
  auto main = ShownMainWindow();
  TFormData* first = main->MnuNewClick();
  TFormData* second = main->MnuNewClick();
  first->SetModified(true);
  second->SetModified(true);

  TMessageRecorder messages;
  // Answers are used in the order of the questions. The No for one document must not close it yet:
  // the Cancel for the other stops the whole exit, and both documents remain.
  messages.answers = {sa::TAnswer::No, sa::TAnswer::Cancel};
  main->MnuExit->trigger();
  QCOMPARE(messages.Texts("ask"), std::vector<std::string>({"Save Data File?", "Save Data File?"}));
  QVERIFY(main->isVisible());
  QCOMPARE(main->Documents().size(), 2);
  QVERIFY(main->Options() != nullptr);

  // The document's own "E&xit" goes the same way; this time both may go.
  messages.Clear();
  messages.answers = {sa::TAnswer::No, sa::TAnswer::No};
  second->MnuExit->trigger();
  QCOMPARE(messages.Texts("ask").size(), std::size_t{2});
  QVERIFY(!main->isVisible());
  // The exit hides the window and gives up its options, but the object still belongs to the
  // pointer here, so it can be asked after it has closed.
  QVERIFY(main->Options() == nullptr);
}

// Each row names the sink's method, what the box must show, the button to press and the answer
// expected. The answer is -1 for the kinds that return none. QtTest compares a value's type with
// its column, so the enum values are turned into int.
void TestMainWindow::messageBoxesShowCaptionIconAndButtons_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<int>("icon");
  QTest::addColumn<int>("buttons");
  QTest::addColumn<int>("press");
  QTest::addColumn<int>("answer");
  using B = QMessageBox::StandardButton;
  const int ok = B::Ok;
  const int yesNoCancel = B::Yes | B::No | B::Cancel;
  QTest::newRow("error") << "error"
                         << "Error" << int(QMessageBox::Critical) << ok << ok << -1;
  QTest::newRow("info") << "info"
                        << "" << int(QMessageBox::Information) << ok << ok << -1;
  QTest::newRow("exception") << "exception"
                             << "Simulated Annealing" << int(QMessageBox::Critical) << ok << ok
                             << -1;
  QTest::newRow("ask yes") << "ask"
                           << "Ask" << int(QMessageBox::Question) << yesNoCancel << int(B::Yes)
                           << int(sa::TAnswer::Yes);
  QTest::newRow("ask no") << "ask"
                          << "Ask" << int(QMessageBox::Question) << yesNoCancel << int(B::No)
                          << int(sa::TAnswer::No);
  QTest::newRow("ask cancel") << "ask"
                              << "Ask" << int(QMessageBox::Question) << yesNoCancel
                              << int(B::Cancel) << int(sa::TAnswer::Cancel);
}

void TestMainWindow::messageBoxesShowCaptionIconAndButtons() {
  QFETCH(QString, kind);
  QFETCH(QString, caption);
  QFETCH(int, icon);
  QFETCH(int, buttons);
  QFETCH(int, press);
  QFETCH(int, answer);

  sa::TQtMessageSink sink;
  QString seenCaption;
  QString seenText;
  // No message box has the icon -1, so a box that never appeared fails the comparison below.
  int seenIcon = -1;
  int seenButtons = 0;
  // Set up before the sink is called: the box is modal, and the call comes back only after a
  // button has been pressed.
  const auto pressButton = sa::test::AnswerNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return;
    seenCaption = box->windowTitle();
    seenText = box->text();
    seenIcon = box->icon();
    seenButtons = int(box->standardButtons());
    box->button(static_cast<QMessageBox::StandardButton>(press))->click();
  });
  // Has markup and an "&" in it, so that any escaping or rewriting on the way to the box would
  // show in the comparison.
  const std::string text = "a <b>formula</b> & text";
  int got = -1;
  if (kind == "error") sink.Error(text);
  if (kind == "info") sink.Info(text);
  if (kind == "exception") sink.Exception(text);
  if (kind == "ask") got = int(sink.Ask(text, sa::TAskButtons::YesNoCancel));
  QCOMPARE(seenCaption, caption);
  QCOMPARE(seenText, QString::fromStdString(text));
  QCOMPARE(seenIcon, icon);
  QCOMPARE(seenButtons, buttons);
  QCOMPARE(got, answer);
}

void TestMainWindow::aWorkersMessageIsShownInTheMainThread() {
  sa::TQtMessageSink sink;
  QThread* boxThread = nullptr;
  QString text;
  // The handler notes the thread it runs in while the box is open; that has to be the
  // application's thread although the message comes from another.
  const auto answer = sa::test::AnswerNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return;
    boxThread = QThread::currentThread();
    text = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  // Written by the worker and read by the main thread while both run, hence atomic. It is set
  // after Error() has returned.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    sink.Error("Function Model has no Parameters");
    done = true;
  });
  // Waits while handling events, which the box needs in order to appear and be answered in this
  // thread. A join() in its place would stop those events, and a worker waiting for its box would
  // never finish.
  QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
  worker.join();
  QCOMPARE(boxThread, qApp->thread());
  QCOMPARE(text, QStringLiteral("Function Model has no Parameters"));
}

// RunCommand() returns false when the command threw and true when it ran through. The error's text
// goes to the sink as an exception, not as an error, and gets a full stop: "Invalid Data" becomes
// "Invalid Data.".
void TestMainWindow::errorsEscapingACommandGoToTheErrorBox() {
  TMessageRecorder messages;
  QVERIFY(!sa::RunCommand([] { throw sa::TError("Unable to write to /x/y.sa"); }));
  QVERIFY(!sa::RunCommand([] { throw sa::TError("Invalid Data"); }));
  QVERIFY(sa::RunCommand([] {}));
  QCOMPARE(messages.Texts("exception"),
           std::vector<std::string>({"Unable to write to /x/y.sa.", "Invalid Data."}));
}

void TestMainWindow::aboutBoxShowsVersionAndClosesWithOk() {
  {
    sa::TFormAbout about;
    QCOMPARE(about.LaTitle->text(), QStringLiteral("Simulated Annealing"));
    QCOMPARE(about.LaVersion->text(), QString::fromStdString(sa::VersionText()));
    QVERIFY(!about.LaVersion->text().isEmpty());
    QVERIFY(about.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(about.BuOk->isDefault());
    QVERIFY(!about.ProgramIcon->pixmap().isNull());
    about.show();
    sa::test::SaveScreenshot(&about, QStringLiteral("about"));
    // The same window serves as the splash, which has no button to close it.
    about.HideOkButton();
    QVERIFY(about.BuOk->isHidden());
    sa::test::SaveScreenshot(&about, QStringLiteral("splash"));
  }
  auto main = ShownMainWindow();
  bool wasAbout = false;
  bool okShown = false;
  // Installed before the menu item is triggered, as trigger() does not return until the modal box
  // is closed. The results are kept in variables and checked afterwards, outside the box's own
  // event loop.
  const auto answer = sa::test::AnswerNextModal([&](QWidget* modal) {
    auto* about = qobject_cast<sa::TFormAbout*>(modal);
    wasAbout = about != nullptr;
    if (!about) return;
    okShown = about->BuOk->isVisible();
    about->BuOk->click();
  });
  main->MnuAbout->trigger();
  QVERIFY(wasAbout);
  QVERIFY(okShown);
  QVERIFY(QApplication::activeModalWidget() == nullptr);

  // The splash comes and goes by itself.
  sa::ShowSplash(0);
  // The main window is still open, so the list cannot be empty and the loop below has something to
  // look at. About boxes that exist but are hidden are allowed.
  QVERIFY(QApplication::topLevelWidgets().size() > 0);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    QVERIFY(!(qobject_cast<sa::TFormAbout*>(w) && w->isVisible()));
  }
}

// Help pages are files named by their context number, so 70 is 70.html; the contents are
// index.html. All commands use one help window, whose history lets Back go from 80.html to
// 70.html.
void TestMainWindow::helpOpensPagesByContext() {
  auto main = ShownMainWindow();
  main->MnuContents->trigger();
  QVERIFY(sa::HelpWindow() != nullptr);
  QVERIFY(sa::HelpWindow()->isVisible());
  QCOMPARE(sa::HelpWindow()->CurrentPage(), QStringLiteral("index.html"));
  main->MnuMathematicalSign->trigger();
  QCOMPARE(sa::HelpWindow()->CurrentPage(), QStringLiteral("70.html"));
  QVERIFY(sa::HelpWindow()->Browser->toPlainText().contains("precedence", Qt::CaseInsensitive));
  main->MnuReservedwords_Functions->trigger();
  QCOMPARE(sa::HelpWindow()->CurrentPage(), QStringLiteral("80.html"));
  QVERIFY(sa::HelpWindow()->Browser->toPlainText().contains("log10"));
  sa::HelpWindow()->BuBack->trigger();
  QCOMPARE(sa::HelpWindow()->CurrentPage(), QStringLiteral("70.html"));
  sa::test::SaveScreenshot(sa::HelpWindow(), QStringLiteral("help"));

  // Every page the contents link to exists.
  const QDir help(sa::HelpDirectory());
  for (const char* page : {"index.html", "10.html", "70.html", "80.html"}) {
    QVERIFY2(help.exists(QString::fromLatin1(page)), page);
  }

  // A missing page says so in the window.
  sa::SetHelpDirectory(env_->NewFolder());
  sa::ShowHelpContext(10);
  // Set back before the checks, not after them: a failed check leaves the test at once, and later
  // tests would then look for their pages in the empty folder.
  sa::SetHelpDirectory(QStringLiteral(SA_SOURCE_DIR "/help"));
  QVERIFY(sa::HelpWindow()->CurrentPage().isEmpty());
  QVERIFY(sa::HelpWindow()->Browser->toPlainText().contains("10.html"));

  // The main window takes its help along as it goes.
  main.reset();
  // Destroying the main window has to close the help too; left open, it would keep the program
  // running without its main window.
  QVERIFY(sa::HelpWindow() == nullptr);
}

void TestMainWindow::helpKeyOpensTheFocusedControlsTopic() {
  // Declared before the window and so destroyed after it. Installed on the application, the filter
  // sees key presses for every control, which therefore need no F1 handling of their own.
  sa::THelpKey key;
  qApp->installEventFilter(&key);
  auto main = ShownMainWindow();
  QApplication::setActiveWindow(main.get());
  main->setFocus();
  QTest::keyClick(main.get(), Qt::Key_F1);
  QVERIFY(sa::HelpWindow() != nullptr);
  QCOMPARE(sa::HelpWindow()->CurrentPage(), QStringLiteral("10.html"));

  // A control with a context of its own: the model memo of a document.
  TFormData* document = main->MnuNewClick();
  // The grid answers with the same context as the main window, 10, while the memo has 80. F1 sent
  // to the memo must therefore change the page from 10.html to 80.html.
  QCOMPARE(sa::HelpContextOf(document->DataGrid), 10);
  QCOMPARE(sa::HelpContextOf(document->Objective->MeSugFunc), 80);
  QTest::keyClick(document->Objective->MeSugFunc, Qt::Key_F1);
  QCOMPARE(sa::HelpWindow()->CurrentPage(), QStringLiteral("80.html"));
  qApp->removeEventFilter(&key);
}

// Supplies main() with a QApplication and runs the class above. The moc include has to follow
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "MainWindowTest.moc"

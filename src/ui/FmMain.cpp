// The main window. Qt has no MDI menu merging, so the bar is rebuilt whenever another
// document becomes active: the document's File and Edit menus take the place of the
// frame's File menu, and only the menus in the bar have live shortcuts.

#include "ui/FmMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>
#include <algorithm>

#include "base/FileNames.h"
#include "base/Messages.h"
#include "files/Register.h"
#include "files/TableFile.h"
#include "ui/DocumentHost.h"
#include "ui/FileDialogs.h"
#include "ui/FileProgress.h"
#include "ui/FmAbout.h"
#include "ui/FmData.h"
#include "ui/FmImport.h"
#include "ui/HelpWindow.h"
#include "ui/QtMessageSink.h"

// Q_INIT_RESOURCE declares a function of the global namespace, so it cannot be used inside
// namespace sa; this wrapper stands outside it for the code below to call.
static void InitFrameResources() {
  Q_INIT_RESOURCE(frame);
}

namespace sa {
namespace {

constexpr char EnterDownCaption[] = "Enter goto down";
constexpr char EnterRightCaption[] = "Enter goto right";
// The share of the frame's document area, in each direction, a new document window takes.
constexpr int NewDocumentShareNumerator = 3;
constexpr int NewDocumentShareDenominator = 4;
// Each new document window starts this many pixels right of and below the one before, in
// the area's top left corner again after as many windows as fit.
constexpr int NewDocumentStep = 24;
// The Window menu numbers its first nine documents as their access keys.
constexpr int NumberedDocuments = 9;

// A menu caption that shows the text as it is: "&" marks no access key there.
QString LiteralCaption(QString text) {
  // Doubling the sign keeps it visible in a menu: "R&D.sa" becomes "R&&D.sa" and is shown as
  // "R&D.sa". Left single, it would vanish and underline the D.
  return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

QList<QKeySequence> OpenFileShortcuts() {
  QList<QKeySequence> keys{QKeySequence(Qt::Key_F3)};
  for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Open))
    if (!keys.contains(key)) keys.push_back(key);
  return keys;
}

// The resources are loaded first because the window icon is read from them. The constructor loads
// them too, so a window made without this call still finds its pictures.
void SetUpApplication() {
  InitFrameResources();
  QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
  // Qt expects the desktop entry's name without its ".desktop" ending.
  QApplication::setDesktopFileName(QStringLiteral("simann"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/frame/icons/simann.svg")));
}

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
  InitFrameResources();
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(QStringLiteral("Simulated Annealing"));
  setWindowIcon(QIcon(QStringLiteral(":/frame/icons/simann.svg")));
  setProperty(HelpContextProperty, HelpContext);
  // The order is fixed by the Picture constants, which are used as indexes here: right 0, down 1,
  // save 2, open 3, new 4. The list must be filled before BuildToolBar takes icons from it.
  ImageList = {QIcon(QStringLiteral(":/frame/icons/right.svg")),
               QIcon(QStringLiteral(":/frame/icons/down.svg")),
               QIcon(QStringLiteral(":/frame/icons/save.svg")),
               QIcon(QStringLiteral(":/frame/icons/open.svg")),
               QIcon(QStringLiteral(":/frame/icons/new.svg"))};

  // Without this Qt sends the window no drag or drop events, and the two handlers below would not
  // run.
  setAcceptDrops(true);
  MdiArea = new QMdiArea(this);
  MdiArea->setObjectName(QStringLiteral("MdiArea"));
  setCentralWidget(MdiArea);
  statusBar()->setObjectName(QStringLiteral("StatusBar"));

  // The order matters: the menus are made of the actions, and the bar is made of the menus.
  // BuildMenus puts nothing into the bar itself; that is left to UpdateMenus.
  BuildActions();
  BuildMenus();
  BuildToolBar();
  // The signal also comes when no window is left active, which brings the frame's own File menu
  // back.
  connect(MdiArea, &QMdiArea::subWindowActivated, this, [this] { UpdateMenus(); });
  // No document has been activated yet, so the first bar is filled by a direct call.
  UpdateMenus();
}

TFormMain::~TFormMain() {
  // Destroyed without having been closed: the list is still written, as a hide would.
  FormHide();
  // Taking the windows out below changes which one is active. Without the disconnect that would
  // call UpdateMenus on a frame that is being taken down.
  disconnect(MdiArea, nullptr, this, nullptr);
  QuitHelp();
  // Each document ends its run as it goes, before the frame around it is taken apart.
  for (QMdiSubWindow* frame : MdiArea->subWindowList()) {
    // removeSubWindow leaves the subwindow without a parent, so it must be deleted here. The
    // document is its child and goes with it. The loop runs over a copy of the list, which the
    // removal does not disturb.
    MdiArea->removeSubWindow(frame);
    delete frame;
  }
}

void TFormMain::BuildActions() {
  MnuNew = new QAction(QStringLiteral("&New"), this);
  MnuNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  MnuOpenFile = new QAction(QStringLiteral("&Open Data File ..."), this);
  MnuOpenFile->setShortcuts(OpenFileShortcuts());
  MnuImportData = new QAction(QStringLiteral("&Import Data ..."), this);
  MnuImportData->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
  MnuExit = new QAction(QStringLiteral("E&xit"), this);
  MnuExit->setShortcuts(QKeySequence::Quit);
  MnuEnterGotoRight = new QAction(QString::fromLatin1(EnterDownCaption), this);
  MnuEnterGotoRight->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  MnuTile = new QAction(QStringLiteral("&Tile"), this);
  MnuCascade = new QAction(QStringLiteral("&Cascade"), this);
  MnuContents = new QAction(QStringLiteral("Contents"), this);
  MnuMathematicalSign = new QAction(QStringLiteral("Mathematical signs"), this);
  MnuReservedwords_Functions = new QAction(QStringLiteral("Reserved words and functions"), this);
  MnuAbout = new QAction(QStringLiteral("About"), this);

  connect(MnuNew, &QAction::triggered, this, [this] { RunCommand([this] { MnuNewClick(); }); });
  connect(MnuOpenFile, &QAction::triggered, this,
          [this] { RunCommand([this] { MnuOpenFileClick(); }); });
  connect(MnuImportData, &QAction::triggered, this,
          [this] { RunCommand([this] { MnuImportDataClick(); }); });
  connect(MnuExit, &QAction::triggered, this, &TFormMain::MnuExitClick);
  connect(MnuEnterGotoRight, &QAction::triggered, this, &TFormMain::MnuEnterGotoRightClick);
  connect(MnuTile, &QAction::triggered, this, &TFormMain::MnuTileClick);
  connect(MnuCascade, &QAction::triggered, this, &TFormMain::MnuCascadeClick);
  connect(MnuContents, &QAction::triggered, this, &TFormMain::MnuContentsClick);
  connect(MnuMathematicalSign, &QAction::triggered, this, &TFormMain::MnuMathematicalSignClick);
  connect(MnuReservedwords_Functions, &QAction::triggered, this,
          &TFormMain::MnuReservedwords_FunctionsClick);
  connect(MnuAbout, &QAction::triggered, this, &TFormMain::MnuAboutClick);
}

void TFormMain::BuildMenus() {
  MnuFile = new QMenu(QStringLiteral("&File"), this);
  MnuFile->addAction(MnuNew);
  MnuFile->addAction(MnuOpenFile);
  MnuFile->addAction(MnuImportData);
  MnuFile->addSeparator();
  MnuFile->addAction(MnuExit);

  MnuOptions = new QMenu(QStringLiteral("&Options"), this);
  MnuOptions->addAction(MnuEnterGotoRight);

  MnuReopen = new QMenu(QStringLiteral("Reopen"), this);

  MnuWindow = new QMenu(QStringLiteral("&Window"), this);
  MnuWindow->addAction(MnuTile);
  MnuWindow->addAction(MnuCascade);
  connect(MnuWindow, &QMenu::aboutToShow, this, &TFormMain::UpdateWindowMenu);

  MnuHelp = new QMenu(QStringLiteral("&Help"), this);
  MnuHelp->addAction(MnuContents);
  MnuHelp->addAction(MnuMathematicalSign);
  MnuHelp->addAction(MnuReservedwords_Functions);
  MnuHelp->addSeparator();
  MnuHelp->addAction(MnuAbout);
}

void TFormMain::BuildToolBar() {
  ToolBar1 = addToolBar(QStringLiteral("Tools"));
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setIconSize(QSize(16, 16));
  ToolBar1->setMovable(false);
  // The names are historical: TbNewFile opens a file and TbOpenFile makes a new document.
  TbNewFile = ToolBar1->addAction(ImageList[PictureOpen], QStringLiteral("Open"));
  TbNewFile->setToolTip(
      QStringLiteral("Open a data file (F3, Ctrl+O); a CSV or other table: File, Import Data (Ctrl+I)"));
  TbOpenFile = ToolBar1->addAction(ImageList[PictureNew], QStringLiteral("New"));
  TbOpenFile->setToolTip(QStringLiteral("New empty document (Ctrl+N)"));
  ToolBar1->addSeparator();
  TbSave = ToolBar1->addAction(ImageList[PictureSave], QStringLiteral("Save"));
  TbSave->setToolTip(QStringLiteral("Save the active document (Ctrl+S)"));
  ToolBar1->addSeparator();
  TbDown = ToolBar1->addAction(ImageList[PictureDown], QStringLiteral("Enter direction"));
  TbDown->setToolTip(QStringLiteral("Enter in a data grid moves down; click to move right"));

  connect(TbNewFile, &QAction::triggered, this,
          [this] { RunCommand([this] { MnuOpenFileClick(); }); });
  connect(TbOpenFile, &QAction::triggered, this, [this] { RunCommand([this] { MnuNewClick(); }); });
  connect(TbSave, &QAction::triggered, this, &TFormMain::TbSaveClick);
  connect(TbDown, &QAction::triggered, this, &TFormMain::MnuEnterGotoRightClick);
}

void TFormMain::UpdateMenus() {
  QMenuBar* bar = menuBar();
  // Clearing takes the menus out of the bar but does not delete them, since addMenu does not give
  // the bar ownership of a menu.
  bar->clear();
  if (TFormData* document = ActiveDocument()) {
    bar->addMenu(document->MnuFile);
    bar->addMenu(document->MnuEdit);
  } else {
    bar->addMenu(MnuFile);
  }
  bar->addMenu(MnuOptions);
  bar->addMenu(MnuReopen);
  bar->addMenu(MnuWindow);
  bar->addMenu(MnuHelp);
}

void TFormMain::UpdateWindowMenu() {
  for (QAction* item : MnuWindow->actions())
    if (item != MnuTile && item != MnuCascade) {
      MnuWindow->removeAction(item);
      item->deleteLater();
    }
  const QList<TFormData*> documents = Documents();
  if (documents.isEmpty()) return;
  MnuWindow->addSeparator();
  const TFormData* active = ActiveDocument();
  for (qsizetype i = 0; i < documents.size(); ++i) {
    TFormData* document = documents[i];
    const QString name = LiteralCaption(document->windowTitle());
    QAction* item = MnuWindow->addAction(
        i < NumberedDocuments ? QStringLiteral("&%1 %2").arg(i + 1).arg(name) : name);
    item->setCheckable(true);
    item->setChecked(document == active);
    QPointer<TFormData> target(document);
    connect(item, &QAction::triggered, this, [this, target] {
      if (target) MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(target->parentWidget()));
    });
  }
}

QList<TFormData*> TFormMain::Documents() const {
  QList<TFormData*> documents;
  for (QMdiSubWindow* frame : MdiArea->subWindowList(QMdiArea::CreationOrder)) {
    // A subwindow that holds something other than a document is passed over, so callers get no
    // null entries.
    if (auto* document = qobject_cast<TFormData*>(frame->widget())) documents.push_back(document);
  }
  return documents;
}

TFormData* TFormMain::ActiveDocument() const {
  // The current window stays current while a dialog or another program has the focus.
  QMdiSubWindow* frame = MdiArea->currentSubWindow();
  // Both an empty area and a current window that holds no document give nullptr.
  return frame != nullptr ? qobject_cast<TFormData*>(frame->widget()) : nullptr;
}

TFormData* TFormMain::FormData() const {
  return formData_.data();
}

TFormData* TFormMain::MnuNewClick() {
  auto* document = new TFormData(*this);
  QMdiSubWindow* frame = MdiArea->addSubWindow(document);
  frame->setMinimumSize(TFormData::MinimumWidth, TFormData::MinimumHeight);
  // A sensible share of the area on any screen, never below the window's least size.
  const QSize area = MdiArea->viewport()->size();
  frame->resize(QSize(area.width() * NewDocumentShareNumerator / NewDocumentShareDenominator,
                      area.height() * NewDocumentShareNumerator / NewDocumentShareDenominator)
                    .expandedTo(frame->minimumSize()));
  frame->setWindowIcon(windowIcon());
  // Inside the visible area, stepped from the windows before it as a cascade is: the area
  // has no scroll bars, so a window placed beyond it could not be reached.
  const QSize free = (area - frame->size()).expandedTo(QSize(0, 0));
  const int steps = static_cast<int>(MdiArea->subWindowList().size()) - 1;
  const int fit = std::max(1, std::min(free.width(), free.height()) / NewDocumentStep + 1);
  const int offset = (steps % fit) * NewDocumentStep;
  frame->move(std::min(offset, free.width()), std::min(offset, free.height()));
  connect(
      document, &QObject::destroyed, this, [this] { UpdateMenus(); }, Qt::QueuedConnection);
  frame->show();
  MdiArea->setActiveSubWindow(frame);
  formData_ = document;
  UpdateMenus();
  return document;
}

void TFormMain::MnuOpenFileClick() {
  TFileDialogRequest request;
  request.Mode = TFileDialogRequest::TMode::Open;
  request.Title = QStringLiteral("Open Data File");
  // The order of OpenDataFilters is kept, as the dialog starts with the first.
  for (const char* filter : OpenDataFilters) request.Filters.push_back(QString::fromLatin1(filter));
  if (options_) request.Directory = options_->LastOpenDir;
  const std::optional<QString> chosen = RunFileDialog(this, request);
  if (!chosen) return;
  OpenFile(*chosen);
}

void TFormMain::OpenFile(const QString& fileName) {
  // The window is made before the file is read, because the document does the loading itself; a
  // failed load therefore has a window to take away.
  TFormData* document = MnuNewClick();
  if (!document->OpenDataFile(fileName)) {
    // The window holds no changes: it goes without a question.
    QMdiSubWindow* frame = qobject_cast<QMdiSubWindow*>(document->parentWidget());
    // As in the destructor, the removed subwindow has no parent any more and must be deleted by
    // hand, together with its document.
    MdiArea->removeSubWindow(frame);
    delete frame;
    // The queued rebuild from MnuNewClick comes only later; this call takes the dead document's
    // menus out of account at once.
    UpdateMenus();
  }
  // Before the first show there is no settings object: the file is still opened, but neither its
  // name nor its directory is remembered.
  if (options_) {
    options_->AddRecentFile(fileName);
    options_->LastOpenDir = QString::fromStdString(DirectoryPart(fileName.toStdString()));
  }
}

void TFormMain::MnuImportDataClick() {
  TFileDialogRequest request;
  request.Mode = TFileDialogRequest::TMode::Open;
  request.Title = QStringLiteral("Import Data");
  request.Filters = {QStringLiteral("Text Tables (*.csv *.txt *.tsv *.dat)"),
                     QStringLiteral("All Files (*)")};
  if (options_) request.Directory = options_->LastOpenDir;
  const std::optional<QString> chosen = RunFileDialog(this, request);
  if (!chosen) return;
  ImportFile(*chosen);
  // The directory is remembered even when the import was cancelled or failed. The file itself does
  // not enter the recent list, whose entries are reopened through OpenFile and not through the
  // import dialog.
  if (options_) {
    options_->LastOpenDir = QString::fromStdString(DirectoryPart(chosen->toStdString()));
  }
}

TFormData* TFormMain::ImportFile(const QString& fileName) {
  // One progress for reading the file and its first split into cells, the parts that grow
  // with the file; a cancel in either opens no import dialog.
  std::unique_ptr<TFormImport> dialog;
  try {
    TFileProgress progress(this, FileWorkLabel("Reading", fileName));
    progress.Progress()->Stage(0.0, 0.3);
    std::string text =
        ReadTableText(QFile::encodeName(fileName).toStdString(), progress.Progress());
    if (!progress.Cancelled()) {
      progress.Progress()->Stage(0.3, 1.0);
      dialog = std::make_unique<TFormImport>(std::move(text), fileName, this, progress.Progress());
    }
  } catch (const TError& e) {
    ShowError(e.what());
    return nullptr;
  } catch (const TWorkCancelled&) {
    dialog.reset();  // cancelled in the split: never made
  }
  if (!dialog) {
    statusBar()->showMessage(QStringLiteral("Import cancelled"), kStatusMilliseconds);
    return nullptr;
  }
  if (dialog->exec() != QDialog::Accepted) return nullptr;
  std::unique_ptr<TData> table = dialog->TakeTable();
  if (!table) return nullptr;
  // The document is named after the table but has no file: saving it must never write
  // over the table file.
  TFormData* document = MnuNewClick();
  document->NameAfterImportedFile(fileName);
  document->ImportTable(std::move(table));
  return document;
}

void TFormMain::OpenFiles(const QStringList& fileNames) {
  // Opened one after another in the order given; a file that fails loses its window and the next
  // is still tried.
  for (const QString& name : fileNames) OpenFile(name);
}

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  if (data == nullptr || !data->hasUrls()) return;
  for (const QUrl& url : data->urls()) {
    // One local file among the dragged items is enough. Otherwise the event is not accepted, and
    // Qt then delivers no drop.
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
  }
}

void TFormMain::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  if (data == nullptr) return;
  QStringList names;
  for (const QUrl& url : data->urls()) {
    // A mixed drop keeps its local files and leaves out other addresses, such as web links.
    if (url.isLocalFile()) names.push_back(url.toLocalFile());
  }
  if (names.isEmpty()) return;
  event->acceptProposedAction();
  OpenFiles(names);
}

void TFormMain::MnuLastFileClick(QAction* item) {
  // The item's data is the path itself; its caption only shows it.
  OpenFile(item->data().toString());
}

void TFormMain::AddReopenItem(const QString& path) {
  QAction* item = MnuReopen->addAction(LiteralCaption(path));
  // The caption may hold doubled "&" signs and would not serve as a file name, so the plain path
  // is kept beside it.
  item->setData(path);
  connect(item, &QAction::triggered, this,
          [this, item] { RunCommand([this, item] { MnuLastFileClick(item); }); });
}

void TFormMain::MnuEnterGotoRightClick() {
  // The flag is turned first and caption, picture and tooltip are derived from it. The first click
  // makes it true: the caption becomes "Enter goto right" and the picture index goes from 1 to 0.
  enterGoesRight_ = !enterGoesRight_;
  MnuEnterGotoRight->setText(
      QString::fromLatin1(enterGoesRight_ ? EnterRightCaption : EnterDownCaption));
  tbDownPicture_ = enterGoesRight_ ? PictureRight : PictureDown;
  TbDown->setIcon(ImageList[static_cast<std::size_t>(tbDownPicture_)]);
  TbDown->setToolTip(enterGoesRight_
                         ? QStringLiteral("Enter in a data grid moves right; click to move down")
                         : QStringLiteral("Enter in a data grid moves down; click to move right"));
}

void TFormMain::TbSaveClick() {
  // With no document active the button does nothing.
  if (TFormData* document = ActiveDocument()) document->MnuSaveDataClick();
}

void TFormMain::MnuTileClick() {
  MdiArea->tileSubWindows();
}

void TFormMain::MnuCascadeClick() {
  MdiArea->cascadeSubWindows();
}

void TFormMain::MnuContentsClick() {
  ShowHelpContents();
}

void TFormMain::MnuMathematicalSignClick() {
  ShowHelpContext(MathematicalSignsContext);
}

void TFormMain::MnuReservedwords_FunctionsClick() {
  ShowHelpContext(ReservedWordsContext);
}

void TFormMain::MnuAboutClick() {
  TFormAbout about;
  about.exec();
}

void TFormMain::MnuExitClick() {
  // Goes through closeEvent, so Exit asks the same questions as the window's close button.
  close();
}

void TFormMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A window gets a show event each time it is shown. A second FormShow would replace the settings
  // object and add its entries to a Reopen menu that was not emptied.
  if (!shownOnce_) {
    shownOnce_ = true;
    FormShow();
  }
}

void TFormMain::FormShow() {
  // The callback turns each path the settings object reports into a menu entry, so MnuReopen must
  // exist by now; the constructor has seen to that.
  options_ = std::make_unique<TOptionsClass>([this](const QString& path) { AddReopenItem(path); });
}

void TFormMain::FormHide() {
  // Does nothing when the object is already gone, so closeEvent and the destructor can both call
  // it.
  options_.reset();
}

void TFormMain::closeEvent(QCloseEvent* event) {
  // Every document is asked before any closes; the answers already given stand.
  for (TFormData* document : Documents()) {
    // The first refusal ends the questions and leaves the settings object in place, so a window
    // that stays open goes on recording files. An agreeing document is not closed here; the
    // destructor removes it.
    if (!document->FormCloseQuery()) {
      event->ignore();
      return;
    }
  }
  FormHide();
  event->accept();
}

}  // namespace sa

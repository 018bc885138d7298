// The help window over QTextBrowser. Pages link to each other by relative file names, so
// the browser is given the help folder as its search path.

#include "ui/HelpWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "base/FileNames.h"
#include "ui/DocumentHost.h"

namespace sa {
namespace {

// Shows the HTML help page that belongs to a context number, in one window shared by the whole
// program. An F1 press reaches the event filter, which walks up from the focused widget to find a
// number and passes it to ShowHelpContext. That creates the window if there is none, settles its
// modality and has ShowTopic turn the number into a file of the help folder. The folder override
// and the window pointer are function-local statics, reached through their accessors.
QString& HelpDirectoryOverride() {
  static QString directory;
  return directory;
}

// The QPointer turns null by itself when the window is destroyed, so the next request for help
// builds a new one.
QPointer<THelpWindow>& TheHelpWindow() {
  static QPointer<THelpWindow> window;
  return window;
}

}  // namespace

// Looks at the disk again on each call. The folder names are appended without a separator, so
// AppDirectory must end in one. If neither folder exists, the one beside the program is returned,
// and the missing-page note then names it.
QString HelpDirectory() {
  if (!HelpDirectoryOverride().isEmpty()) return HelpDirectoryOverride();
  const QString program = QString::fromStdString(AppDirectory());
  const QString beside = QDir::cleanPath(program + QStringLiteral("help"));
  if (QFileInfo(beside).isDir()) return beside;
  const QString installed = QDir::cleanPath(program + QStringLiteral("../share/simann/help"));
  if (QFileInfo(installed).isDir()) return installed;
  return beside;
}

// Takes effect with the next ShowTopic; a page already on show stays.
void SetHelpDirectory(const QString& directory) {
  HelpDirectoryOverride() = directory;
}

QString HelpPageName(int context) {
  return context == HelpContentsContext ? QStringLiteral("index.html")
                                        : QStringLiteral("%1.html").arg(context);
}

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("Simulated Annealing Help"));
  // Reading the help must not keep the program alive once its main window has closed.
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(720, 640);

  auto* tools = new QToolBar(this);
  BuContents = tools->addAction(QStringLiteral("&Contents"));
  BuBack = tools->addAction(QStringLiteral("&Back"));
  BuForward = tools->addAction(QStringLiteral("&Forward"));
  BuBack->setEnabled(false);
  BuForward->setEnabled(false);

  Browser = new QTextBrowser(this);
  Browser->setOpenLinks(true);
  Browser->setOpenExternalLinks(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tools);
  layout->addWidget(Browser);

  connect(BuContents, &QAction::triggered, this, &THelpWindow::ShowContents);
  connect(BuBack, &QAction::triggered, Browser, &QTextBrowser::backward);
  connect(BuForward, &QAction::triggered, Browser, &QTextBrowser::forward);
  connect(Browser, &QTextBrowser::backwardAvailable, BuBack, &QAction::setEnabled);
  connect(Browser, &QTextBrowser::forwardAvailable, BuForward, &QAction::setEnabled);
  // Links, Back and Forward change the page without going through ShowTopic, so the page name and
  // title are kept up to date here. The name comes from the path alone: a link to 70.html#top
  // gives 70.html.
  connect(Browser, &QTextBrowser::sourceChanged, this, [this](const QUrl& source) {
    currentPage_ = source.isLocalFile() ? QFileInfo(source.toLocalFile()).fileName() : QString();
    const QString title = Browser->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Simulated Annealing Help")
                                   : QStringLiteral("%1 - Simulated Annealing Help").arg(title));
  });
}

void THelpWindow::ShowTopic(int context) {
  const QString directory = HelpDirectory();
  const QString page = HelpPageName(context);
  const QString path = QDir(directory).filePath(page);
  Browser->setSearchPaths({directory});
  if (QFileInfo(path).isFile()) {
    Browser->setSource(QUrl::fromLocalFile(path));
    currentPage_ = page;
    return;
  }
  // setHtml changes the text without a sourceChanged signal, so the page name and the title are
  // reset by hand. Both names are escaped to show characters such as & or < literally.
  currentPage_.clear();
  Browser->setHtml(QStringLiteral("<h2>Help page not found</h2><p>The page <b>%1</b> is not in "
                                  "the help folder <b>%2</b>.</p>")
                       .arg(page.toHtmlEscaped(), directory.toHtmlEscaped()));
  setWindowTitle(QStringLiteral("Simulated Annealing Help"));
}

QString THelpWindow::CurrentPage() const {
  return currentPage_;
}

void ShowHelpContext(int context) {
  QPointer<THelpWindow>& window = TheHelpWindow();
  if (!window) window = new THelpWindow;
  // A modal dialog blocks every other window; the help then opens modal above it and the
  // dialog goes on once the help is closed.
  QWidget* modal = QApplication::activeModalWidget();
  const bool overModal = modal != nullptr && modal != window;
  const Qt::WindowModality modality = overModal ? Qt::ApplicationModal : Qt::NonModal;
  // Qt applies a new modality only when a window is shown again, hence the hide before it and the
  // show below. With the modality unchanged, an open window stays up.
  if (window->windowModality() != modality) {
    window->hide();
    window->setWindowModality(modality);
  }
  window->ShowTopic(context);
  window->show();
  window->raise();
  window->activateWindow();
}

void ShowHelpContents() {
  ShowHelpContext(HelpContentsContext);
}

THelpWindow* HelpWindow() {
  return TheHelpWindow();
}

// Deleting a null pointer does nothing, so this may be called when help was never opened.
void QuitHelp() {
  delete TheHelpWindow().data();
}

// A missing, non-numeric, zero or negative property does not end the search; it goes on to the
// parent. A null widget gives 0.
int HelpContextOf(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    bool ok = false;
    const int context = w->property(HelpContextProperty).toInt(&ok);
    if (ok && context > 0) return context;
  }
  return 0;
}

THelpKey::THelpKey(QObject* parent) : QObject(parent) {}

bool THelpKey::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
    // The key reaches the focused widget first (or the window, when the window system
    // delivers it there before the widget).
    QWidget* from = qobject_cast<QWidget*>(watched);
    if (from == nullptr) from = QApplication::focusWidget();
    if (from == nullptr) from = QApplication::activeWindow();
    // A widget without a context (the help window itself) leads to the contents.
    const int context = HelpContextOf(from);
    ShowHelpContext(context > 0 ? context : HelpContentsContext);
    // Consuming the key keeps it from travelling on to the parent widgets, where the filter would
    // meet the same press again.
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace sa

// The program's help: HTML pages named by context number (10.html, 70.html, ...), shown in
// one help window, and the F1 key that opens the page of the focused control.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

class QAction;
class QTextBrowser;

namespace sa {

// The number that opens the contents page (index.html) rather than a topic.
inline constexpr int HelpContentsContext = 0;

// The folder the pages are read from: a "help" folder beside the program, or the installed
// share/simann/help beside the program's bin folder. SetHelpDirectory replaces the search
// (tests); an empty text restores it.
QString HelpDirectory();
void SetHelpDirectory(const QString& directory);
// The page file of a context number: "NN.html", or "index.html" for the contents.
QString HelpPageName(int context);

class THelpWindow : public QWidget {
  Q_OBJECT
 public:
  explicit THelpWindow(QWidget* parent = nullptr);

  // Shows the page of the context number; a page that is missing shows a note saying so.
  void ShowTopic(int context);
  void ShowContents() { ShowTopic(HelpContentsContext); }
  // The file name of the page on show (empty for the missing-page note).
  QString CurrentPage() const;

  QTextBrowser* Browser = nullptr;
  QAction* BuContents = nullptr;
  QAction* BuBack = nullptr;
  QAction* BuForward = nullptr;

 private:
  QString currentPage_;
};

// The one help window of the program, created when first asked for. Over a modal dialog it
// opens modal itself, so that it can be read and closed while the dialog waits.
void ShowHelpContext(int context);
void ShowHelpContents();
// The help window, or nullptr while none exists.
THelpWindow* HelpWindow();
// Closes and destroys the help window (the main window does so as it goes).
void QuitHelp();

// The help context of a widget: its own HelpContextProperty, else that of the nearest parent
// carrying one; 0 when none does.
int HelpContextOf(const QWidget* widget);

// Catches F1 anywhere in the application and opens the page of the focused widget (else of
// the active window); installed once by the program, removed with the application.
class THelpKey : public QObject {
  Q_OBJECT
 public:
  explicit THelpKey(QObject* parent = nullptr);
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace sa

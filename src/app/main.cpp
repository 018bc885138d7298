// The program: message boxes for the core, the engine's call queue on the event loop, the
// seeded generator, the splash, then the main window with the files named on the command
// line (simann FILE...) until it closes.

#include <QApplication>
#include <QScreen>
#include <exception>

#include "base/MemoryPolicy.h"
#include "base/Messages.h"
#include "engine/methods/Random.h"
#include "ui/FmAbout.h"
#include "ui/FmMain.h"
#include "ui/HelpWindow.h"
#include "ui/QtMessageSink.h"

namespace {

// How long the splash stays on screen, in milliseconds.
constexpr int SplashDurationMs = 2000;

// An error that escapes an event handler is shown in the application's error box and the
// program goes on, instead of leaving through the event loop.
class TApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      sa::ShowException(error.what());
    } catch (...) {
      sa::ShowException("Unknown error");
    }
    return false;
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  sa::ReturnBigBlocksToTheSystem();
  TApplication app(argc, argv);
  sa::SetUpApplication();

  sa::TQtMessageSink sink;
  sa::SetMessageSink(&sink);
  sa::ServeMainThreadQueueFromEventLoop();
  sa::SeedRandomFromClock();
  app.installEventFilter(new sa::THelpKey(&app));

  int result = 0;
  try {
    sa::ShowSplash(SplashDurationMs);
    sa::TFormMain mainWindow;
    // Without a window manager (a bare X server) "maximized" means nothing; the window then
    // still covers the screen.
    if (const QScreen* screen = TApplication::primaryScreen()) {
      mainWindow.setGeometry(screen->availableGeometry());
    }
    mainWindow.showMaximized();
    // QApplication has taken its own options out of the arguments; the rest are files.
    mainWindow.OpenFiles(TApplication::arguments().mid(1));
    result = TApplication::exec();
  } catch (const std::exception& error) {
    sa::ShowException(error.what());
  }
  sa::SetMessageSink(nullptr);
  // The program ends normally also after an error escaped the start-up.
  return result;
}

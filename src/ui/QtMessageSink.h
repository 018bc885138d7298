// The core's messages as the program's message boxes, and the engine's main-thread call
// queue served from the Qt event loop.
#pragma once

#include <exception>
#include <string>

#include "base/Messages.h"

class QWidget;

namespace sa {

// Error ("Error", error icon, OK), information (no caption text, information icon, OK),
// question ("Ask", question icon, the asked buttons; the pressed one is returned, closing
// the box counts as Cancel, or No when there is no Cancel) and the application's error box
// for an error that escaped a command (the program's title, error icon, OK). Texts are shown
// as plain text. A message from another thread is shown in the main thread while that thread
// waits.
class TQtMessageSink : public IMessageSink {
 public:
  void Error(const std::string& text) override;
  void Info(const std::string& text) override;
  TAnswer Ask(const std::string& text, TAskButtons buttons) override;
  void Exception(const std::string& text) override;
};

// The caption of the application's error box.
inline constexpr char ApplicationTitle[] = "Simulated Annealing";

// The window a box belongs to: the active modal dialog, else the active window (may be none).
QWidget* MessageBoxParent();

// Runs a user command; an error that escapes it is shown in the application's error box
// (with the period rule) instead of leaving the event handler. True when nothing escaped.
template <class TCommand>
bool RunCommand(TCommand&& command) {
  try {
    command();
    return true;
  } catch (const std::exception& error) {
    ShowException(error.what());
  } catch (...) {
    ShowException("Unknown error");
  }
  return false;
}

// Makes the Qt event loop of the calling (main) thread run the calls that worker threads
// post to MainThreadQueue(): each post queues one RunPending on this thread.
void ServeMainThreadQueueFromEventLoop();

}  // namespace sa

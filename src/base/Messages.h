// The one way a message leaves the core: errors, information and questions.
// The GUI answers with message boxes, the command-line tool with stderr, tests with a recorder.
#pragma once

#include <stdexcept>
#include <string>

namespace sa {

// The error every data and file operation raises: one message text, shown by the caller.
class TError : public std::runtime_error {
 public:
  explicit TError(const std::string& message) : std::runtime_error(message) {}
};

enum class TAskButtons { YesNo, YesNoCancel, OkCancel };
enum class TAnswer { Yes, No, Cancel, Ok };

class IMessageSink {
 public:
  virtual ~IMessageSink() = default;
  // An error box, caption "Error".
  virtual void Error(const std::string& text) = 0;
  // An information box without caption text.
  virtual void Info(const std::string& text) = 0;
  // A question, caption "Ask"; returns the button pressed.
  virtual TAnswer Ask(const std::string& text, TAskButtons buttons) = 0;
  // The application's standard display of an error that escaped a command; the text
  // already carries the period rule of ExceptionText.
  virtual void Exception(const std::string& text) = 0;
};

// The program-wide sink (main thread). Without one, messages go to stderr and
// questions answer Cancel.
void SetMessageSink(IMessageSink* sink);
IMessageSink* MessageSink();

// A sink that replaces the program-wide one on the calling thread only, for as long as the
// guard lives: a run's worker sends the messages of its checks to its own error report.
class TScopedThreadSink {
 public:
  explicit TScopedThreadSink(IMessageSink* sink);
  ~TScopedThreadSink();
  TScopedThreadSink(const TScopedThreadSink&) = delete;
  TScopedThreadSink& operator=(const TScopedThreadSink&) = delete;

 private:
  IMessageSink* previous_;
};

void ShowError(const std::string& text);
void ShowInfo(const std::string& text);
TAnswer AskUser(const std::string& text, TAskButtons buttons);
// Shows an error that escaped a command, with the period rule applied.
void ShowException(const std::string& message);

// The standard error display adds a period to a message whose last character sorts
// after '.' ("Invalid Data" becomes "Invalid Data.").
std::string ExceptionText(const std::string& message);

}  // namespace sa

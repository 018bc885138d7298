// Routing of the core's messages to the sink of the calling thread or of the program.

#include "base/Messages.h"

#include <atomic>
#include <cstdio>

namespace sa {
namespace {

// Atomic because a thread without its own sink reads this pointer, possibly while another thread
// sets it. The sink is not owned, so it must outlive its registration.
std::atomic<IMessageSink*> g_programSink{nullptr};
thread_local IMessageSink* t_threadSink = nullptr;

// The calling thread's sink wins. A guard made with null therefore falls back to the program-wide
// sink and does not silence the thread.
IMessageSink* CurrentSink() {
  return t_threadSink != nullptr ? t_threadSink : g_programSink.load();
}

}  // namespace

void SetMessageSink(IMessageSink* sink) {
  g_programSink.store(sink);
}
IMessageSink* MessageSink() {
  return CurrentSink();
}

// Keeping the previous sink lets guards nest, provided they end in reverse order on the thread
// that made them.
TScopedThreadSink::TScopedThreadSink(IMessageSink* sink) : previous_(t_threadSink) {
  t_threadSink = sink;
}
TScopedThreadSink::~TScopedThreadSink() {
  t_threadSink = previous_;
}

void ShowError(const std::string& text) {
  if (IMessageSink* sink = CurrentSink()) {
    sink->Error(text);
  } else {
    std::fprintf(stderr, "Error: %s\n", text.c_str());
  }
}

void ShowInfo(const std::string& text) {
  if (IMessageSink* sink = CurrentSink()) {
    sink->Info(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

TAnswer AskUser(const std::string& text, TAskButtons buttons) {
  if (IMessageSink* sink = CurrentSink()) return sink->Ask(text, buttons);
  std::fprintf(stderr, "Ask: %s\n", text.c_str());
  // Returned even for YesNo, which offers no such button, so callers must handle it too.
  return TAnswer::Cancel;
}

std::string ExceptionText(const std::string& message) {
  // The cast keeps bytes from 0x80 up, as in a final accented letter, above '.' where char is
  // signed.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
    return message + ".";
  }
  return message;
}

void ShowException(const std::string& message) {
  const std::string text = ExceptionText(message);
  if (IMessageSink* sink = CurrentSink()) {
    sink->Exception(text);
  } else {
    std::fprintf(stderr, "Error: %s\n", text.c_str());
  }
}

}  // namespace sa

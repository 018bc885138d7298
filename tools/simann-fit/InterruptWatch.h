// Ctrl-C and SIGTERM during a fit: the first one asks the run to stop as the window's Stop
// button does, so the best point so far is still printed and saved; a second one ends the
// process at once.
#pragma once

#include <atomic>
#include <csignal>
#include <thread>

namespace sa::cli {

// While it lives, SIGINT and SIGTERM are blocked in the thread that made it and in every
// thread started after it, and one thread of its own takes them: the first is noted (Signal)
// and wakes the main-thread queue, so a ServeUntil that asks StopRequested sees it; the
// second ends the process by the signal's default action. Make it before the run's threads
// start. When it goes, its thread ends at once and the mask it found is restored.
class TInterruptWatch {
 public:
  TInterruptWatch();
  ~TInterruptWatch();
  TInterruptWatch(const TInterruptWatch&) = delete;
  TInterruptWatch& operator=(const TInterruptWatch&) = delete;

  // 0, or the first of SIGINT and SIGTERM that came.
  int Signal() const { return signal_.load(); }
  bool StopRequested() const { return Signal() != 0; }

 private:
  void Watch();
  void CloseDescriptors();

  sigset_t watched_{};
  sigset_t previousMask_{};
  int signalFd_ = -1;  // readable while one of the watched signals is pending
  int leaveFd_ = -1;   // an eventfd written once when the watch ends
  std::atomic<int> signal_{0};
  std::thread thread_;  // last: it starts once the members above exist
};

// The exit status of a command a signal interrupted: 128 + its number, as a shell reports a
// process that signal ended (130 for SIGINT, 143 for SIGTERM).
int InterruptedExitCode(int signal);

}  // namespace sa::cli

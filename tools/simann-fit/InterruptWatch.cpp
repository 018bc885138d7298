// The signals are taken by sigtimedwait in a thread of their own rather than by a handler:
// what the first one must do (wake the queue, which locks a mutex) is not allowed in a
// handler, and a thread may do it freely.

#include "InterruptWatch.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

#include "engine/run/CallQueue.h"

namespace sa::cli {

TInterruptWatch::TInterruptWatch() {
  sigemptyset(&watched_);
  sigaddset(&watched_, SIGINT);
  sigaddset(&watched_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &watched_, &previousMask_);
  thread_ = std::thread([this] { Watch(); });
}

TInterruptWatch::~TInterruptWatch() {
  leaving_.store(true);
  thread_.join();
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void TInterruptWatch::Watch() {
  // Woken now and then to see whether the watch is over; a signal is taken at once.
  const timespec poll{0, 100'000'000};
  while (!leaving_.load()) {
    const int got = sigtimedwait(&watched_, nullptr, &poll);
    if (got < 0) continue;  // EAGAIN (the time passed) or EINTR
    if (signal_.load() == 0) {
      signal_.store(got);
      MainThreadQueue().Notify();
      continue;
    }
    // The second: what the signal would have done without the watch, here and now.
    std::signal(got, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, got);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    pthread_kill(pthread_self(), got);
  }
}

int InterruptedExitCode(int signal) {
  return 128 + signal;
}

}  // namespace sa::cli

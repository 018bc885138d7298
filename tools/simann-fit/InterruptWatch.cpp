// The signals are read from a signalfd in a thread of their own rather than taken by a
// handler: what the first one must do (wake the queue, which locks a mutex) is not allowed in
// a handler, and a thread may do it freely. The thread sleeps in poll on the signalfd and an
// eventfd, so the watch's end wakes it at once and a command never waits for it at exit.

#include "InterruptWatch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "engine/run/CallQueue.h"

namespace sa::cli {

TInterruptWatch::TInterruptWatch() {
  sigemptyset(&watched_);
  sigaddset(&watched_, SIGINT);
  sigaddset(&watched_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &watched_, &previousMask_);
  signalFd_ = signalfd(-1, &watched_, SFD_CLOEXEC);
  leaveFd_ = eventfd(0, EFD_CLOEXEC);
  if (signalFd_ < 0 || leaveFd_ < 0) {
    const int error = errno;
    CloseDescriptors();
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    throw std::system_error(error, std::generic_category(), "signal watch");
  }
  thread_ = std::thread([this] { Watch(); });
}

TInterruptWatch::~TInterruptWatch() {
  const std::uint64_t one = 1;
  // An eventfd write of 8 bytes cannot be short; it fails only when the counter would
  // overflow, which a single write never makes it.
  while (write(leaveFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
  CloseDescriptors();
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void TInterruptWatch::CloseDescriptors() {
  if (signalFd_ >= 0) close(signalFd_);
  if (leaveFd_ >= 0) close(leaveFd_);
  signalFd_ = leaveFd_ = -1;
}

void TInterruptWatch::Watch() {
  for (;;) {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {leaveFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;  // EINTR
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    signalfd_siginfo info{};
    if (read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    const int got = static_cast<int>(info.ssi_signo);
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

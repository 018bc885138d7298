// The threads that runs work on, kept between runs: a new run takes an idle one, so a short
// fit does not pay for a thread's creation and exit, and a woken thread is scheduled sooner
// than a new one on a busy machine.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace sa {

class TRunThreads {
 public:
  // Runs job on a thread of its own, at once: an idle kept thread, or a new one when every
  // kept thread is busy. job must not throw. Throws std::system_error, with nothing started,
  // when a new thread cannot be created.
  void Start(std::function<void()> job);

  // ---- implementation ----
 private:
  void Serve();

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> jobs_;    // posted, not yet taken
  std::atomic<std::size_t> posted_count_{0};  // jobs_.size(), for a poll without the lock
  std::size_t idle_ = 0;                      // threads waiting for a job
};

// The one set of the process. Never destroyed: idle threads wait in it until the process ends.
TRunThreads& RunThreads();

}  // namespace sa

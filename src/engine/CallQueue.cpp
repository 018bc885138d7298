// The synchronous call queue between worker threads and the main thread.

#include "engine/CallQueue.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace sa {

// Lives on the poster's stack for as long as the poster waits, so the queue holds only a
// pointer and a post allocates nothing beyond the std::function itself.
struct TCallQueue::TCall {
  std::function<void()> fn;
  std::exception_ptr error;
  std::atomic<bool> done{false};  // set under mutex_; read without it while the poster spins
};

namespace {

// How long a waiting thread polls before it sleeps on its condition variable. A report's
// hand-off, or a short fit's end, usually comes within this: polling then saves the two
// context switches of a sleep and a wake-up, which on a busy machine can each wait for a
// scheduler slice. Longer waits pay at most this once per wait.
constexpr std::chrono::microseconds kSpinBudget{100};

// Polls ready() until it is true, for the budget at most and not past limit; returns its
// last value.
template <class TReady>
bool SpinFor(TReady ready, std::chrono::steady_clock::time_point limit =
                               std::chrono::steady_clock::time_point::max()) {
  const auto deadline = std::min(limit, std::chrono::steady_clock::now() + kSpinBudget);
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= deadline) return ready();
  }
}

}  // namespace

void TCallQueue::Synchronize(std::function<void()> fn) {
  TCall call;
  call.fn = std::move(fn);
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(&call);
    ++notifications_;
    wake = wake_;
  }
  changed_.notify_all();
  // Outside the lock: the GUI's wake-up posts an event and must not hold up other posters.
  // The call is queued by now, so the wait below must happen whatever the wake-up does; a
  // failed wake-up only delays the call until the main thread serves the queue anyway.
  if (wake) {
    try {
      wake();
    } catch (...) {
    }
  }
  if (!SpinFor([&call] { return call.done.load(std::memory_order_acquire); })) {
    std::unique_lock<std::mutex> lock(mutex_);
    ran_.wait(lock, [&call] { return call.done.load(std::memory_order_relaxed); });
  }
  if (call.error) std::rethrow_exception(call.error);
}

int TCallQueue::RunPending() {
  int count = 0;
  for (;;) {
    TCall* call = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (pending_.empty()) break;
      call = pending_.front();
      pending_.pop_front();
    }
    // The call runs without the lock: it may serve the queue again (a nested event loop)
    // or wait for a lock that a worker holds briefly while it posts.
    try {
      call->fn();
    } catch (...) {
      call->error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      call->done.store(true, std::memory_order_release);
    }
    // After this the poster may return and destroy *call; it is not touched again.
    ran_.notify_all();
    ++count;
  }
  return count;
}

void TCallQueue::ServeUntil(const std::function<bool()>& done) {
  for (;;) {
    std::uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen = notifications_;
    }
    RunPending();
    if (done()) return;
    // A post or a Notify after `seen` was read (the one that made done() true included)
    // changes the counter, so the wait below cannot sleep through it.
    SpinFor([&] { return notifications_.load(std::memory_order_acquire) != seen; });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return notifications_ != seen || !pending_.empty(); });
  }
}

bool TCallQueue::ServeUntil(const std::function<bool()>& done,
                            std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    std::uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen = notifications_;
    }
    RunPending();
    if (done()) return true;
    SpinFor([&] { return notifications_.load(std::memory_order_acquire) != seen; }, deadline);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_until(lock, deadline,
                             [&] { return notifications_ != seen || !pending_.empty(); })) {
      lock.unlock();
      // Calls posted in the last moment still run before the caller looks again.
      RunPending();
      return done();
    }
  }
}

void TCallQueue::SetWakeUp(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = std::move(wake);
}

void TCallQueue::Notify() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++notifications_;
  }
  changed_.notify_all();
}

TCallQueue& MainThreadQueue() {
  static TCallQueue queue;
  return queue;
}

}  // namespace sa

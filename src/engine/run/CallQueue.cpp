// The synchronous call queue between worker threads and the main thread.

#include "engine/run/CallQueue.h"

#include <exception>
#include <utility>

#include "engine/run/SpinWait.h"

namespace sa {

// Lives on the poster's stack for as long as the poster waits, so the queue holds only a
// pointer and a post allocates nothing beyond the std::function itself.
struct TCallQueue::TCall {
  std::function<void()> fn;
  std::exception_ptr error;
  std::atomic<bool> done{false};  // set under mutex_; read without it while the poster spins
};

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
  // Never destroyed: a kept run thread notifies it as the last step of a run, and may still
  // be doing so when the process ends.
  static TCallQueue* queue = new TCallQueue;
  return *queue;
}

}  // namespace sa

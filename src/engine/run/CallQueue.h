// Synchronous calls from worker threads into the main thread: the worker posts a call and
// waits until the main thread has run it. The main thread serves the queue when woken,
// and keeps serving it while it waits for a run to end, so no report can deadlock a stop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace sa {

class TCallQueue {
 public:
  // Worker thread: runs fn in the main thread and returns once it has run there. An
  // exception that fn throws is carried back and thrown again here, in the worker.
  // Never call it from the thread that serves the queue: that thread would wait for itself.
  void Synchronize(std::function<void()> fn);

  // Main thread: runs every pending call in posting order; returns how many ran. A call
  // may itself serve the queue (a modal box whose event loop wakes it): calls are taken
  // one at a time, so the nested server runs the calls posted after it.
  int RunPending();

  // Main thread: serves calls until done() is true. done() is checked before the first
  // wait and after each wake-up; whoever makes it true calls Notify (a post also wakes).
  void ServeUntil(const std::function<bool()>& done);
  // The same, but returns at the deadline at the latest (a command-line loop that stops a
  // run after a time limit, or refreshes a display); returns done() as last checked.
  bool ServeUntil(const std::function<bool()>& done,
                  std::chrono::steady_clock::time_point deadline);

  // Called from the posting thread after each post, so the owner of the main loop can
  // wake itself (the GUI posts an event that calls RunPending). May be empty.
  void SetWakeUp(std::function<void()> wake);

  // Wakes a thread waiting in ServeUntil so it re-checks its condition.
  void Notify();

  // ---- implementation ----
 private:
  struct TCall;
  std::mutex mutex_;
  std::condition_variable changed_;  // a post or a Notify: the server looks again
  std::condition_variable ran_;      // a call has run: its poster looks again
  std::deque<TCall*> pending_;
  std::function<void()> wake_;
  // Counts posts and Notify calls, so none is missed. Changed only under mutex_; read
  // without it by a server that spins before it sleeps.
  std::atomic<std::uint64_t> notifications_{0};
};

// The queue of the program's main thread.
TCallQueue& MainThreadQueue();

}  // namespace sa

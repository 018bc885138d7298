// Synchronous calls from worker threads into the main thread: the worker posts a call and
// waits until the main thread has run it. The main thread serves the queue when woken,
// and keeps serving it while it waits for a run to end, so no report can deadlock a stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace sa {

class TCallQueue {
 public:
  // Worker thread: runs fn in the main thread and returns once it has run there.
  void Synchronize(std::function<void()> fn);

  // Main thread: runs every pending call in posting order; returns how many ran.
  int RunPending();

  // Main thread: serves calls until done() is true (checked after each wake-up).
  void ServeUntil(const std::function<bool()>& done);

  // Called from the posting thread after each post, so the owner of the main loop can
  // wake itself (the GUI posts an event that calls RunPending). May be empty.
  void SetWakeUp(std::function<void()> wake);

  // Wakes a thread waiting in ServeUntil so it re-checks its condition.
  void Notify();

  // ---- implementation ----
 private:
  struct TCall;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TCall*> pending_;
  std::function<void()> wake_;
};

// The queue of the program's main thread.
TCallQueue& MainThreadQueue();

}  // namespace sa

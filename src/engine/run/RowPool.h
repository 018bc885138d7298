// A fixed set of worker threads that run the chunks of one job at a time, the calling thread
// taking part; idle workers sleep on a condition variable, so a pool costs nothing between jobs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace sa {

class TRowPool {
 public:
  // threads >= 1 in all, the caller counted: threads - 1 workers are started.
  explicit TRowPool(int threads);
  ~TRowPool();
  TRowPool(const TRowPool&) = delete;
  TRowPool& operator=(const TRowPool&) = delete;

  int Threads() const { return static_cast<int>(workers_.size()) + 1; }

  // Calls task(chunk, slot) once for every chunk in 0..chunks-1, in no fixed order, and
  // returns when all calls have ended. slot (0..Threads()-1) names the thread, 0 the caller,
  // so a task may keep state per thread. The first exception a task throws is rethrown here
  // once every call has ended. Not reentrant: one job at a time.
  template <class TTask>
  void Run(int chunks, TTask& task) {
    Dispatch(chunks, &task,
             [](void* t, int chunk, int slot) { (*static_cast<TTask*>(t))(chunk, slot); });
  }

 private:
  using TTrampoline = void (*)(void*, int, int);
  void Dispatch(int chunks, void* task, TTrampoline call);
  void Work(int slot);
  void WorkerLoop(int slot);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  // Guarded by mutex_: the job, its number and the workers still in it.
  std::uint64_t generation_ = 0;
  int active_ = 0;
  bool stop_ = false;
  void* task_ = nullptr;
  TTrampoline call_ = nullptr;
  int chunks_ = 0;
  std::exception_ptr error_;
  std::atomic<int> next_{0};
};

}  // namespace sa

// The row pool: workers wait for a job's number to change, take chunks from a shared counter
// until none is left, and the last one out wakes the caller.

#include "engine/run/RowPool.h"

#include <utility>

namespace sa {

// Runs a job's chunks on the worker threads and the calling thread together. Dispatch fills in the
// job under mutex_, wakes the workers and joins in as slot 0. Work reads those fields without the
// lock, which is sound because WorkerLoop takes mutex_ to see the new generation_ first.
TRowPool::TRowPool(int threads) {
  workers_.reserve(static_cast<std::size_t>(threads > 1 ? threads - 1 : 0));
  for (int slot = 1; slot < threads; ++slot)
    workers_.emplace_back([this, slot] { WorkerLoop(slot); });
}

TRowPool::~TRowPool() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void TRowPool::Dispatch(int chunks, void* task, TTrampoline call) {
  if (chunks <= 0) return;
  {
    const std::lock_guard lock(mutex_);
    task_ = task;
    call_ = call;
    chunks_ = chunks;
    error_ = nullptr;
    next_.store(0, std::memory_order_relaxed);
    // Counts even a worker that wakes too late to get a chunk, so the next job cannot overwrite
    // the fields while it reads them.
    active_ = static_cast<int>(workers_.size());
    ++generation_;
  }
  if (!workers_.empty()) start_.notify_all();
  Work(0);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return active_ == 0; });
  task_ = nullptr;
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void TRowPool::Work(int slot) {
  for (;;) {
    // Each thread overshoots once: with 3 chunks and 2 threads, 3 and 4 end the loops and the
    // counter stops at 5.
    const int chunk = next_.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= chunks_) return;
    try {
      call_(task_, chunk, slot);
    } catch (...) {
      const std::lock_guard lock(mutex_);
      // Only the first exception is kept; the remaining chunks still run.
      if (!error_) error_ = std::current_exception();
    }
  }
}

void TRowPool::WorkerLoop(int slot) {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
    }
    Work(slot);
    const std::lock_guard lock(mutex_);
    if (--active_ == 0) done_.notify_one();
  }
}

}  // namespace sa

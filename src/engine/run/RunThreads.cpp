// Kept run threads: a queue of jobs and the threads that wait for them.

#include "engine/run/RunThreads.h"

#include <thread>
#include <utility>

#include "engine/run/SpinWait.h"

namespace sa {

void TRunThreads::Start(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each posted job is promised to one waiting thread.
    if (idle_ > jobs_.size()) {
      jobs_.push_back(std::move(job));
      posted_count_.store(jobs_.size(), std::memory_order_release);
      posted_.notify_one();
      return;
    }
  }
  std::thread([this, first = std::move(job)]() mutable {
    first();
    first = nullptr;
    Serve();
  }).detach();
}

void TRunThreads::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    // The next of a series of short runs is usually posted within the poll.
    lock.unlock();
    SpinFor([this] { return posted_count_.load(std::memory_order_acquire) != 0; });
    lock.lock();
    posted_.wait(lock, [this] { return !jobs_.empty(); });
    --idle_;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    posted_count_.store(jobs_.size(), std::memory_order_release);
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes before the thread waits again
    lock.lock();
  }
}

TRunThreads& RunThreads() {
  static TRunThreads* threads = new TRunThreads;
  return *threads;
}

}  // namespace sa

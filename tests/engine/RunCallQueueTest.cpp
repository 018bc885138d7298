// The call queue between worker threads and the main thread: calls run in the serving
// thread in posting order, posters wait for them, errors travel back, nothing is missed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/run/CallQueue.h"

namespace sa {
namespace {

TEST(CallQueue, CallsRunInTheServingThreadInPostingOrderWhileThePosterWaits) {
  TCallQueue queue;
  const std::thread::id server = std::this_thread::get_id();
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> returned{0};
  std::atomic<bool> posterDone{false};

  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) {
      queue.Synchronize([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
        // The poster has not come back from this call yet.
        EXPECT_EQ(returned.load(), i);
      });
      returned.fetch_add(1);
    }
    posterDone = true;
    queue.Notify();
  });
  queue.ServeUntil([&] { return posterDone.load(); });
  poster.join();

  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (const std::thread::id& id : threads) EXPECT_EQ(id, server);
  EXPECT_EQ(queue.RunPending(), 0);
}

TEST(CallQueue, RunPendingRunsWhatIsQueuedAndCountsIt) {
  TCallQueue queue;
  std::atomic<int> posted{0};
  int ran = 0;
  std::vector<std::thread> posters;
  for (int i = 0; i < 4; ++i) {
    posters.emplace_back([&] {
      posted.fetch_add(1);
      queue.Synchronize([&] { ++ran; });
    });
  }
  int served = 0;
  while (served < 4) served += queue.RunPending();
  for (std::thread& t : posters) t.join();
  EXPECT_EQ(served, 4);
  EXPECT_EQ(ran, 4);
}

TEST(CallQueue, AnExceptionOfTheCallIsThrownAgainInThePoster) {
  TCallQueue queue;
  std::string caught;
  bool secondRan = false;
  std::atomic<bool> done{false};
  std::thread poster([&] {
    try {
      queue.Synchronize([] { throw std::runtime_error("from the main thread"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    queue.Synchronize([&] { secondRan = true; });
    done = true;
    queue.Notify();
  });
  queue.ServeUntil([&] { return done.load(); });
  poster.join();
  EXPECT_EQ(caught, "from the main thread");
  EXPECT_TRUE(secondRan);
}

TEST(CallQueue, TheWakeUpIsCalledFromThePosterAfterEachPost) {
  TCallQueue queue;
  std::atomic<int> wakes{0};
  std::thread::id wakeThread;
  std::atomic<bool> done{false};
  queue.SetWakeUp([&] {
    wakeThread = std::this_thread::get_id();
    wakes.fetch_add(1);
  });
  std::thread::id posterId;
  std::thread poster([&] {
    posterId = std::this_thread::get_id();
    queue.Synchronize([] {});
    queue.Synchronize([] {});
    done = true;
    queue.Notify();
  });
  queue.ServeUntil([&] { return done.load(); });
  poster.join();
  queue.SetWakeUp(nullptr);
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_EQ(wakeThread, posterId);
}

TEST(CallQueue, ServeUntilSeesAConditionMadeTrueBetweenItsChecks) {
  // Many short rounds: a Notify that comes between the check of done() and the wait must
  // not be slept through.
  TCallQueue queue;
  for (int round = 0; round < 200; ++round) {
    std::atomic<bool> done{false};
    std::thread setter([&] {
      done = true;
      queue.Notify();
    });
    queue.ServeUntil([&] { return done.load(); });
    setter.join();
  }
  SUCCEED();
}

TEST(CallQueue, ServeUntilWithADeadlineReturnsWhenDoneOrWhenTheTimeIsUp) {
  TCallQueue queue;
  // Nothing is posted and nothing becomes done: the deadline ends the wait.
  EXPECT_FALSE(queue.ServeUntil([] { return false; },
                                std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
  // A poster's calls are served before the deadline and done() ends the wait.
  std::atomic<bool> done{false};
  int ran = 0;
  std::thread poster([&] {
    queue.Synchronize([&] { ++ran; });
    done = true;
    queue.Notify();
  });
  EXPECT_TRUE(queue.ServeUntil([&] { return done.load(); },
                               std::chrono::steady_clock::now() + std::chrono::hours(1)));
  poster.join();
  EXPECT_EQ(ran, 1);
}

TEST(CallQueue, ACallThatServesTheQueueAgainRunsTheCallsPostedMeanwhile) {
  // A modal box inside a report runs an event loop that serves the queue: the other
  // worker's call must run there, not wait for the box to close.
  TCallQueue queue;
  std::atomic<bool> secondRan{false};
  std::atomic<bool> done{false};
  std::thread second;
  std::thread first([&] {
    queue.Synchronize([&] {
      second = std::thread([&] { queue.Synchronize([&] { secondRan = true; }); });
      queue.ServeUntil([&] { return secondRan.load(); });
    });
    done = true;
    queue.Notify();
  });
  queue.ServeUntil([&] { return done.load(); });
  first.join();
  second.join();
  EXPECT_TRUE(secondRan.load());
}

TEST(CallQueue, TheMainThreadQueueIsOneObject) {
  EXPECT_EQ(&MainThreadQueue(), &MainThreadQueue());
}

}  // namespace
}  // namespace sa

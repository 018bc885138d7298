// Two documents whose runs are started and stopped again and again, at moments drawn from a
// fixed seed: at once, after some reports, while a report waits to be carried out, from
// inside a report and after the run's own end; meanwhile a third thread takes the model's
// snapshot in a loop. Every run must end with exactly one end report, in the main thread,
// with the document idle afterwards; a deadlock hangs the test, a race fails it under
// ThreadSanitizer. Bounded by counts, never by a clock.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MessageRecorder.h"
#include "engine/run/CallQueue.h"
#include "engine/RunHarness.h"
#include "engine/run/FitRun.h"

namespace sa {
namespace {

using test::TRecordingReceiver;

constexpr int kRunsPerDocument = 200;
constexpr std::uint32_t kSeed = 20240917;

enum class TStopMoment { AtOnce, AfterReports, WhileAReportWaits, InsideAReport, AfterTheEnd };
constexpr int kStopMoments = 5;

// Counts the calls posted to the main thread, so the test can stop a run at a moment when
// one of them waits there; removed again when the test ends.
class TPostCounter {
 public:
  TPostCounter() {
    MainThreadQueue().SetWakeUp([this] { posts_.fetch_add(1, std::memory_order_acq_rel); });
  }
  ~TPostCounter() { MainThreadQueue().SetWakeUp({}); }
  TPostCounter(const TPostCounter&) = delete;
  TPostCounter& operator=(const TPostCounter&) = delete;

  std::uint64_t Posts() const { return posts_.load(std::memory_order_acquire); }

 private:
  std::atomic<std::uint64_t> posts_{0};
};

struct TDocument {
  std::unique_ptr<test::TProblem> problem;
  // The receiver of the current run; it outlives the run it receives for.
  std::unique_ptr<TRecordingReceiver> receiver;
  // Swapped only under runMutex, which the snapshot thread holds while it reads.
  std::unique_ptr<TFitRun> run;
  std::mutex runMutex;
  int starts = 0;
  int stops = 0;
  int successes = 0;
  std::atomic<int> snapshots{0};
};

struct TTotals {
  std::array<int, kStopMoments> byMoment{};
  int progressReports = 0;
  int endReports = 0;
  int successes = 0;
  int snapshotHandshakes = 0;
};

class TStress {
 public:
  explicit TStress(std::uint32_t seed) : random_(seed), mainThread_(std::this_thread::get_id()) {
    documents_[0].problem = test::NoisyLine(0.5, 0.5);
    documents_[1].problem = test::Decay();
  }

  bool Compiled() const {
    return documents_[0].problem->compiled && documents_[1].problem->compiled;
  }

  void Run() {
    std::atomic<bool> done{false};
    std::thread snapshotter([&] { TakeSnapshots(done); });
    for (TDocument& d : documents_) Start(d);
    int cycle = 0;
    while (documents_[0].stops < kRunsPerDocument || documents_[1].stops < kRunsPerDocument) {
      TDocument& d = PickDocument();
      // Now and then the test waits until the snapshot thread has read the working run, so
      // snapshots are known to meet runs at many moments, not only by luck of scheduling.
      if (++cycle % 16 == 0) AwaitSnapshot(d);
      Stop(d, static_cast<TStopMoment>(Draw(kStopMoments)));
      if (d.starts < kRunsPerDocument) Start(d);
      if (HasFatalFailure()) break;
    }
    done.store(true);
    snapshotter.join();
  }

  const TTotals& Totals() const { return totals_; }
  const std::array<TDocument, 2>& Documents() const { return documents_; }

 private:
  static bool HasFatalFailure() { return ::testing::Test::HasFatalFailure(); }

  int Draw(int below) { return static_cast<int>(random_() % static_cast<std::uint32_t>(below)); }

  TDocument& PickDocument() {
    if (documents_[0].stops >= kRunsPerDocument) return documents_[1];
    if (documents_[1].stops >= kRunsPerDocument) return documents_[0];
    return documents_[static_cast<std::size_t>(Draw(2))];
  }

  // Calculate: a new run with settings drawn for it, its step limit keeping it short.
  void Start(TDocument& d) {
    d.receiver = std::make_unique<TRecordingReceiver>();
    TRunRequest options = test::EveryReport(1 + Draw(60));
    std::unique_ptr<TFitRun> run = test::StartRun(
        *d.problem, *d.receiver, {Draw(5), Draw(7), Draw(8)}, options, 1 + Draw(100));
    ASSERT_TRUE(run->Started());
    const std::lock_guard<std::mutex> lock(d.runMutex);
    d.run = std::move(run);
    ++d.starts;
  }

  void Serve(const std::function<bool()>& until) { MainThreadQueue().ServeUntil(until); }

  // Brings the run to the chosen moment, then stops it as the window's StopRun does.
  void Stop(TDocument& d, TStopMoment moment) {
    TFitRun& run = *d.run;
    TRecordingReceiver& receiver = *d.receiver;
    switch (moment) {
      case TStopMoment::AtOnce:
        break;
      case TStopMoment::AfterReports: {
        const std::size_t reports = 1 + static_cast<std::size_t>(Draw(20));
        Serve([&] { return receiver.Progress().size() >= reports || run.Finished(); });
        break;
      }
      case TStopMoment::WhileAReportWaits: {
        // Counted before serving: a call posted after the count either was served here or
        // ends the wait below. A run that has not ended posts again (a progress or its end
        // report) and nothing serves it meanwhile, so the stop meets a waiting report, of
        // this run or of the other.
        const std::uint64_t before = posts_.Posts();
        MainThreadQueue().RunPending();
        while (posts_.Posts() == before && !run.Finished()) std::this_thread::yield();
        break;
      }
      case TStopMoment::InsideAReport: {
        const std::size_t at = 1 + static_cast<std::size_t>(Draw(10));
        receiver.onProgress = [&run, &receiver, at](const TProgress&) {
          if (receiver.Progress().size() == at) run.Terminate();
        };
        Serve([&] { return run.Finished(); });
        break;
      }
      case TStopMoment::AfterTheEnd:
        Serve([&] { return run.Finished(); });
        break;
    }
    ++totals_.byMoment[static_cast<std::size_t>(moment)];

    std::unique_ptr<TFitRun> stopped;
    {
      const std::lock_guard<std::mutex> lock(d.runMutex);
      stopped = std::move(d.run);
    }
    stopped->Terminate();
    stopped->WaitFor();
    CheckEnded(d, *stopped);
    stopped.reset();
    ++d.stops;
  }

  void CheckEnded(TDocument& d, const TFitRun& run) {
    const TRecordingReceiver& receiver = *d.receiver;
    const std::string where = "run " + std::to_string(d.starts) + " of a document";
    EXPECT_TRUE(run.Finished()) << where;
    EXPECT_TRUE(run.Idle()) << where;
    ASSERT_TRUE(receiver.EndedOnce()) << where << ": " << receiver.EndCount() << " end reports";
    for (const test::TRunEvent& e : receiver.events) {
      ASSERT_EQ(e.thread, mainThread_) << where << ": a report outside the main thread";
    }
    EXPECT_EQ(receiver.EndSuccess(), run.Summary().Success) << where;
    if (run.Summary().EndReason == TEndReason::Stopped) {
      EXPECT_TRUE(run.Summary().Success) << where << ": a stopped run counts as successful";
    }
    totals_.progressReports += static_cast<int>(receiver.Progress().size());
    ++totals_.endReports;
    if (run.Summary().Success) {
      ++d.successes;
      ++totals_.successes;
    }
  }

  void AwaitSnapshot(TDocument& d) {
    const int before = d.snapshots.load();
    Serve([&] { return d.snapshots.load() > before; });
    ++totals_.snapshotHandshakes;
  }

  // The third thread: the chart's copy of the model values, of whichever run exists.
  void TakeSnapshots(const std::atomic<bool>& done) {
    while (!done.load()) {
      for (TDocument& d : documents_) {
        {
          const std::lock_guard<std::mutex> lock(d.runMutex);
          if (!d.run) continue;
          const std::vector<double> values = d.run->SnapshotModelValues();
          EXPECT_EQ(values.size(), static_cast<std::size_t>(d.problem->model.SymbolCount()));
          d.snapshots.fetch_add(1);
        }
        MainThreadQueue().Notify();
      }
      std::this_thread::yield();
    }
  }

  std::mt19937 random_;
  std::thread::id mainThread_;
  TPostCounter posts_;
  std::array<TDocument, 2> documents_;
  TTotals totals_;
};

TEST(RunStress, TwoDocumentsStartAndStopTheirRunsAtRandomMomentsWithoutLosingAnEndReport) {
  test::TMessageRecorder messages;
  TStress stress(kSeed);
  ASSERT_TRUE(stress.Compiled());
  stress.Run();
  ASSERT_FALSE(::testing::Test::HasFailure());

  const TTotals& totals = stress.Totals();
  for (const TDocument& d : stress.Documents()) {
    EXPECT_EQ(d.starts, kRunsPerDocument);
    EXPECT_EQ(d.stops, kRunsPerDocument);
    EXPECT_FALSE(d.run);
  }
  EXPECT_EQ(totals.endReports, 2 * kRunsPerDocument);
  for (int moment = 0; moment < kStopMoments; ++moment) {
    EXPECT_GT(totals.byMoment[static_cast<std::size_t>(moment)], 0) << "stop moment " << moment;
  }
  // Each successful run showed its information box, and only those did.
  EXPECT_EQ(static_cast<int>(messages.Texts("info").size()), totals.successes);
  EXPECT_GT(totals.successes, 0);
  EXPECT_EQ(MainThreadQueue().RunPending(), 0) << "a report outlived its run";
  std::printf(
      "[ stress   ] %d runs, %d progress reports, %d successful, stops by moment "
      "%d/%d/%d/%d/%d, %d snapshot hand-offs\n",
      totals.endReports, totals.progressReports, totals.successes, totals.byMoment[0],
      totals.byMoment[1], totals.byMoment[2], totals.byMoment[3], totals.byMoment[4],
      totals.snapshotHandshakes);
}

}  // namespace
}  // namespace sa

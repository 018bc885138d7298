// Method 6, the global search: chains that each polish a start, then, by a plan made from
// where all of them came to rest, explore by annealing and hops, shared out over a pool of
// worker threads while the run's own thread reports their progress; the best of the distinct
// minima they reach is the run's result.

#include <algorithm>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/run/MethodRun.h"
#include "engine/settings/RunSettings.h"
#include "engine/methods/SearchChain.h"
#include "engine/settings/SettingRules.h"

namespace sa {
namespace {

// How often the run's thread looks at the chains between two of their ends, for Stop and
// for a progress report of a better loss.
constexpr auto kWatchInterval = std::chrono::milliseconds(20);

// The problem once more for one pool thread: formulas compiled from the run's texts with
// the run's values, and a context of its own over the same table, so no two threads ever
// evaluate through the same symbols.
struct TWorkspace {
  TFormula Model;
  TFormula Loss;
  TRunStats Stats;
  std::unique_ptr<TRunContext> Context;
};

void CopyFormula(const TFormula& from, TFormula& to) {
  if (!from.Text().empty()) to.CompileCopyOf(from);
}

// Built under the run's state lock: the table is read as the main thread leaves it.
std::unique_ptr<TWorkspace> BuildWorkspace(TMethodRun& run) {
  auto space = std::make_unique<TWorkspace>();
  CopyFormula(run.ModelFormula, space->Model);
  CopyFormula(run.LossFormula, space->Loss);
  space->Stats.LossKind = run.LossKind;
  // The run's own context has passed the same checks and reported any message.
  space->Stats.ReportError = [](const std::string&) {};
  // The chains already keep the cores busy: a big table's chunks run on the chain's own
  // thread (the same sums as on any number of threads).
  space->Stats.EvalThreads = 1;
  space->Context =
      std::make_unique<TRunContext>(space->Stats, run.DataTable, space->Model, space->Loss);
  space->Context->Prepared.RobustScale = run.RobustScale();
  return space;
}

// Whether a chain's polish may be the least-squares solver: the loss is one the
// Levenberg-Marquardt method takes, over weights that give residuals.
bool PolishesByLeastSquares(const TRunContext& ctx, int lossKind) {
  if (!MethodAcceptsLoss(MethodLevenbergMarquardt, lossKind)) return false;
  if (!UsesWeights(lossKind) && !IsRobustLoss(lossKind)) return true;
  // A residual is sqrt(W_i / SumW) * d_i (sqrt(W_i) * d_i for a robust loss): a negative
  // weight has no such form.
  return std::none_of(ctx.Data.Rows.begin(), ctx.Data.Rows.end(),
                      [](const TDataRec& row) { return row.W < 0.0 && !row.Excluded(); });
}

int PoolSize(const TRunLimits& limits, int chains) {
  int threads = limits.Threads;
  if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(threads, 1, chains);
}

// The chains' parameters by name for the window: every free parameter of the model, the
// fixed ones at the value the run kept.
TMinimum NamedMinimum(const TRunContext& ctx, const TPointMinimum& found) {
  TMinimum minimum;
  minimum.Loss = found.Loss;
  minimum.Chains = found.Chains;
  for (int position = 0; position < ctx.AllParams.Count(); ++position) {
    const int symbol = ctx.AllParams.Symbols[static_cast<std::size_t>(position)];
    double value = ctx.Model.SymbolAt(symbol)->Value;
    const auto at = std::find(ctx.ParamPosition.begin(), ctx.ParamPosition.end(), position);
    if (at != ctx.ParamPosition.end())
      value = found.Point[static_cast<std::size_t>(at - ctx.ParamPosition.begin())];
    minimum.Values.push_back({ctx.Model.SymbolAt(symbol)->Name, value});
  }
  return minimum;
}

}  // namespace

bool GlobalSearch(TMethodRun& run) {
  std::unique_ptr<TRunContext> context = run.BuildContext();
  if (!run.Begin(*context)) return run.End();
  TRunContext& ctx = *context;
  // A project file may hold any number as the count.
  const std::string refusal = SettingRefusal(SettingRule(TSettingId::Starts), run.Settings.Starts);
  if (!refusal.empty()) return run.EndWithError(refusal);
  if (!run.Evaluate(ctx, ctx.Eval)) return run.EndAtUnusableStart();
  const double startLoss = ctx.Eval.Result;
  run.SetLossValue(startLoss);
  run.SetStep(0);
  run.Progress(TProgressVariant::Chains);

  const int chains = static_cast<int>(run.Settings.Starts);
  TChainShared shared;
  shared.LossFunc = run.LossFunc;
  shared.LossKind = run.LossKind;
  shared.LeastSquaresPolish = PolishesByLeastSquares(ctx, run.LossKind);
  shared.MaxIterations = static_cast<int>(
      std::clamp(run.Settings.MaxIterations, 1.0, static_cast<double>(MaxMethodIterations)));
  // The process-wide generator's state is read, never drawn from: the other methods' seeded
  // runs stay what they are.
  shared.Seed = RandomState();
  shared.Start = ctx.Current;
  shared.Scales = ParameterScales(ctx.Current, ctx.Box);
  shared.BestLoss.store(ctx.Eval.Result);

  const int poolSize = PoolSize(run.Limits, chains);
  std::vector<std::unique_ptr<TWorkspace>> spaces;
  run.WithStateLock([&] {
    for (int i = 0; i < poolSize; ++i) spaces.push_back(BuildWorkspace(run));
  });

  const auto count = static_cast<std::size_t>(chains);
  std::vector<std::unique_ptr<TSearchChain>> searchChains;
  for (int chain = 0; chain < chains; ++chain)
    searchChains.push_back(std::make_unique<TSearchChain>(shared, chain));
  std::vector<TChainEnd> firstMinima(count);
  // Should planning fail, the run stops and every chain keeps the plan of doing nothing more.
  std::vector<TChainPlan> plans(count);
  std::vector<TChainEnd> ends(count);
  std::atomic<int> nextFirst{0};
  std::atomic<int> nextChain{0};
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  int done = 0;  // under doneMutex
  std::exception_ptr failure;
  const auto fail = [&] {
    shared.Stop.store(true);
    std::lock_guard<std::mutex> lock(doneMutex);
    if (!failure) failure = std::current_exception();
  };
  // Every chain's start is polished before any chain goes on, so that each plan is made from
  // all the first minima whatever thread reached them first.
  // The size of the problem's losses before any fit, below which two losses are one at the
  // rounding floor: the least at any chain's start. The user's start alone may lie so far out
  // (a loss of 1e40 where the data give 1e10) that every minimum would look equally good.
  double lossScale = startLoss;
  std::barrier planned(poolSize, [&]() noexcept {
    try {
      for (const std::unique_ptr<TSearchChain>& chain : searchChains)
        lossScale = std::min(lossScale, chain->StartLoss());
      plans = PlanChains(firstMinima, shared.Scales, lossScale);
    } catch (...) {
      fail();
    }
  });
  std::vector<std::thread> pool;
  for (int i = 0; i < poolSize; ++i) {
    pool.emplace_back([&, space = spaces[static_cast<std::size_t>(i)].get()] {
      for (int chain = nextFirst++; chain < chains; chain = nextFirst++) {
        const auto at = static_cast<std::size_t>(chain);
        try {
          firstMinima[at] = searchChains[at]->Begin(*space->Context);
        } catch (...) {
          fail();
        }
      }
      planned.arrive_and_wait();
      for (int chain = nextChain++; chain < chains; chain = nextChain++) {
        const auto at = static_cast<std::size_t>(chain);
        try {
          ends[at] = searchChains[at]->Finish(*space->Context, plans[at]);
        } catch (...) {
          fail();
        }
        std::lock_guard<std::mutex> lock(doneMutex);
        ++done;
        doneSignal.notify_one();
      }
    });
  }

  // The run's thread watches: Stop or the step limit end every chain at its next step; a
  // better loss or another chain's end is reported.
  double reportedLoss = ctx.Eval.Result;
  int reportedDone = 0;
  bool stopped = false;
  for (;;) {
    int finished = 0;
    {
      std::unique_lock<std::mutex> lock(doneMutex);
      doneSignal.wait_for(lock, kWatchInterval,
                          [&] { return done == chains || done > reportedDone; });
      finished = done;
    }
    const auto steps = static_cast<int>(
        std::min<std::int64_t>(shared.Steps.load(), std::numeric_limits<int>::max()));
    if (!stopped && finished < chains && run.StopBefore(steps)) {
      stopped = true;
      shared.Stop.store(true);
    }
    const double best = shared.BestLoss.load();
    if (best < reportedLoss || finished > reportedDone) {
      reportedLoss = best;
      reportedDone = finished;
      run.SetLossValue(best);
      run.SetStep(steps);
      run.SetChainsDone(finished);
      run.Progress(TProgressVariant::Chains);
    }
    if (finished == chains) break;
  }
  for (std::thread& thread : pool) thread.join();
  run.CountEvaluations(shared.Evaluations.load());
  if (failure) std::rethrow_exception(failure);

  const std::vector<TPointMinimum> minima =
      DistinctMinima(ends, shared.Scales, shared.Start, lossScale);
  std::vector<TMinimum> named;
  // A minimum is a list of values by name, one per parameter; a global fit of several sets
  // has one per set of each per-set parameter, so it reports its best point alone (written
  // back per set) rather than lists that would lose them.
  if (!ctx.SetLayout.Active())
    for (const TPointMinimum& minimum : minima) named.push_back(NamedMinimum(ctx, minimum));
  run.SetMinima(std::move(named));
  if (!stopped) run.EndBy(TEndReason::Criterion);
  // Chain 0 starts at the user's evaluable start, so some chain has always reached a point.
  std::vector<double> best = minima.empty() ? ctx.Current : minima.front().Point;
  ctx.Eval.Point = best.data();
  if (run.Evaluate(ctx, ctx.Eval)) {
    run.FinishRun(ctx, best.data(), ctx.Eval.Result);
  }
  run.SetStep(static_cast<int>(
      std::min<std::int64_t>(shared.Steps.load(), std::numeric_limits<int>::max())));
  run.SetChainsDone(chains);
  run.Progress(TProgressVariant::Chains);
  return run.End();
}

}  // namespace sa

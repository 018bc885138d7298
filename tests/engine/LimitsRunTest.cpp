// Fixed parameters and bounds in whole runs of every method: a run whose free optimum lies
// beyond a bound ends on the bound, never evaluates the model outside the box, and never
// moves a fixed parameter; the checks before a run; the periodic fit that bounds rescue.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MessageRecorder.h"
#include "engine/context/LossFunctions.h"
#include "engine/run/MethodRun.h"
#include "engine/RunHarness.h"

namespace sa {
namespace {

using test::TProblem;
using test::TRecordingReceiver;

// The box and the fixed values a run must keep to, checked at every evaluation of the run's
// loss function. Levenberg-Marquardt evaluates its trial points through its own residuals
// (Ceres keeps them in the box by the bounds it is given); the watch sees its evaluations of
// the start and the end point, and the guarded models would fail its residuals outside.
struct TWatch {
  struct TBound {
    std::string name;
    double lower;
    double upper;
  };
  struct TFixed {
    std::string name;
    double value;
  };
  std::vector<TBound> bounds;
  std::vector<TFixed> fixed;
  std::atomic<int> evaluations{0};
  std::atomic<int> failed{0};   // the model, undefined outside the box, could not be evaluated
  std::atomic<int> outside{0};  // a parameter outside its interval
  std::atomic<int> moved{0};    // a fixed parameter not at its value
};

TWatch* g_watch = nullptr;

// The least-squares loss, watched: after it has run the model's symbols hold the point.
bool WatchedSquares(TRunContext& ctx, TEvalBlock& block) {
  const bool ok = LossFunctions[LossSquares](ctx, block);
  TWatch& watch = *g_watch;
  ++watch.evaluations;
  if (!ok) ++watch.failed;
  for (const TWatch::TBound& b : watch.bounds) {
    const double v = ctx.Model.FindSymbol(b.name)->Value;
    if (!(v >= b.lower && v <= b.upper)) ++watch.outside;
  }
  for (const TWatch::TFixed& f : watch.fixed) {
    if (ctx.Model.FindSymbol(f.name)->Value != f.value) ++watch.moved;
  }
  return ok;
}

// Runs the method's driver in a worker with the watched loss, serving its reports here.
bool RunWatched(TProblem& problem, int method, TWatch& watch, TRecordingReceiver& receiver,
                std::optional<std::int64_t> steps = std::nullopt) {
  g_watch = &watch;
  test::TMessageRecorder messages;  // the end-of-run information
  problem.data.ComputeMeanY();
  problem.data.ComputeSumW();
  TRunRequest options = test::ProblemRequest(problem, {method, LossSquares, ScheduleCauchy});
  options.Limits.MaxSteps = steps;
  options.Limits.ProgressIntervalMs = 40;
  TMethodRun run(options, WatchedSquares, Schedules[ScheduleCauchy], receiver, problem.data,
                 problem.model, problem.loss);
  std::atomic<bool> done{false};
  bool success = false;
  std::thread worker([&] {
    success = MethodRows[static_cast<std::size_t>(method)].Driver(run);
    done.store(true);
    MainThreadQueue().Notify();
  });
  MainThreadQueue().ServeUntil([&] { return done.load(); });
  worker.join();
  g_watch = nullptr;
  return success;
}

TParamLimit Bounds(const std::string& name, std::optional<double> lower,
                   std::optional<double> upper) {
  TParamLimit limit;
  limit.Name = name;
  limit.Lower = lower;
  limit.Upper = upper;
  return limit;
}

TParamLimit Fixed(const std::string& name) {
  TParamLimit limit;
  limit.Name = name;
  limit.Fixed = true;
  return limit;
}

// A term that adds 0 where its argument is >= 0 and cannot be evaluated where it is below:
// a negative number to a power of 1.5 is a math error. Its derivative is finite at 0 too,
// so a method that uses derivatives can evaluate on the bound itself.
std::string Guard(const std::string& nonNegative) {
  return "+0*(" + nonNegative + ")^1.5";
}

// The noisy line y ~ 2x + 1 of the harness (least squares a = 1.975, b = 1.05) with a model
// that cannot be evaluated where a lies beyond aBound.
std::unique_ptr<TProblem> GuardedLine(double aBound, bool upper, double a, double b) {
  auto problem = test::NoisyLine(a, b);
  const std::string bound = "(" + std::to_string(aBound) + ")";
  problem->data.Formula = "a*x+b" + Guard(upper ? bound + "-a" : "a-" + bound);
  problem->compiled = problem->model.Compile(problem->data.Formula);
  return problem;
}

// y = 3*exp(-0.5x) exactly, with b2 held in [0.6, 2] and the model undefined outside.
std::unique_ptr<TProblem> GuardedDecay() {
  auto problem = test::Decay();
  problem->data.Formula = "b1*exp(-b2*x)" + Guard("b2-0.6") + Guard("2-b2");
  problem->compiled = problem->model.Compile(problem->data.Formula);
  return problem;
}

struct TMethodCase {
  int method;
  // How close to the bound the run ends: the projecting methods end on it exactly, the
  // annealing methods reflect their trials off it and end near it.
  double onBound;
  // How close the other parameter comes to its optimum on the bound.
  double other;
  std::optional<std::int64_t> steps;
};

const std::vector<TMethodCase>& MethodCases() {
  static const std::vector<TMethodCase> cases = {
      {MethodStandardAnnealing, 1e-3, 2e-2, 20000},
      {MethodAdaptiveAnnealing, 1e-3, 2e-2, 20000},
      {MethodGradient, 0.0, 1e-3, std::nullopt},
      {MethodHookeJeeves, 0.0, 1e-3, std::nullopt},
      {MethodFletcherReeves, 0.0, 1e-3, std::nullopt},
      {MethodLevenbergMarquardt, 0.0, 1e-6, std::nullopt},
      {MethodNelderMead, 0.0, 1e-2, std::nullopt},
  };
  return cases;
}

std::string Label(int method) {
  return std::string("method ") + MethodCaptions[static_cast<std::size_t>(method)];
}

void ExpectInsideAndHeld(const TWatch& watch) {
  EXPECT_GT(watch.evaluations.load(), 0);
  EXPECT_EQ(watch.outside.load(), 0) << "evaluations outside the box";
  EXPECT_EQ(watch.failed.load(), 0) << "evaluations where the guarded model is undefined";
  EXPECT_EQ(watch.moved.load(), 0) << "evaluations with a fixed parameter moved";
}

TEST(LimitsRun, EveryMethodEndsOnTheUpperBoundItsFreeOptimumLiesBeyond) {
  for (const TMethodCase& c : MethodCases()) {
    SCOPED_TRACE(Label(c.method));
    auto problem = GuardedLine(1.5, true, 1.0, 0.0);
    ASSERT_TRUE(problem->compiled);
    problem->annealStart.Alpha = 0.01;
    problem->data.ParamLimits = {Bounds("a", std::nullopt, 1.5)};
    TWatch watch;
    watch.bounds = {{"a", -std::numeric_limits<double>::infinity(), 1.5}};
    TRecordingReceiver receiver;
    ASSERT_TRUE(RunWatched(*problem, c.method, watch, receiver, c.steps));
    ExpectInsideAndHeld(watch);
    EXPECT_NEAR(problem->Last("a"), 1.5, c.onBound);
    // On a = 1.5 the best intercept is mean(y) - 1.5 * mean(x) = 5 - 3.
    EXPECT_NEAR(problem->Last("b"), 2.0, c.other);
    if (c.onBound == 0.0) {
      EXPECT_EQ(LimitStateOf(problem->data.ParamLimits, "a", problem->Last("a")),
                TLimitState::AtUpper);
    }
  }
}

TEST(LimitsRun, EveryMethodEndsOnTheLowerBoundAndLeavesAFixedParameterExactlyAsItWas) {
  for (const TMethodCase& c : MethodCases()) {
    SCOPED_TRACE(Label(c.method));
    const double b = 0.5;
    auto problem = GuardedLine(2.5, false, 3.0, b);
    ASSERT_TRUE(problem->compiled);
    problem->annealStart.Alpha = 0.01;
    problem->data.ParamLimits = {Bounds("a", 2.5, std::nullopt), Fixed("b")};
    TWatch watch;
    watch.bounds = {{"a", 2.5, std::numeric_limits<double>::infinity()}};
    watch.fixed = {{"b", b}};
    TRecordingReceiver receiver;
    ASSERT_TRUE(RunWatched(*problem, c.method, watch, receiver, c.steps));
    ExpectInsideAndHeld(watch);
    EXPECT_NEAR(problem->Last("a"), 2.5, c.onBound);
    EXPECT_EQ(problem->Last("b"), b) << "the fixed parameter keeps its entry and its value";
    ASSERT_EQ(problem->data.LastParams.size(), 2u);
    EXPECT_EQ(problem->data.LastParams[1].Name, "b");
  }
}

TEST(LimitsRun, EveryMethodKeepsAParameterInsideATwoSidedInterval) {
  for (const TMethodCase& c : MethodCases()) {
    SCOPED_TRACE(Label(c.method));
    auto problem = GuardedDecay();
    ASSERT_TRUE(problem->compiled);
    problem->annealStart.Alpha = 0.01;
    problem->data.LastParams = {{"b1", 1.0}, {"b2", 1.5}};
    problem->data.ParamLimits = {Bounds("b2", 0.6, 2.0)};
    TWatch watch;
    watch.bounds = {{"b2", 0.6, 2.0}};
    TRecordingReceiver receiver;
    ASSERT_TRUE(RunWatched(*problem, c.method, watch, receiver, c.steps));
    ExpectInsideAndHeld(watch);
    EXPECT_NEAR(problem->Last("b2"), 0.6, c.onBound);
    // On b2 = 0.6 the model is linear in b1: b1 = sum(y e^-0.6x) / sum(e^-1.2x).
    double num = 0.0, den = 0.0;
    for (const TDataRec& row : problem->data.Rows) {
      num += row.Y * std::exp(-0.6 * row.X[0]);
      den += std::exp(-1.2 * row.X[0]);
    }
    EXPECT_NEAR(problem->Last("b1"), num / den, 10 * c.other);
  }
}

TEST(LimitsRun, LimitsThatCannotBeRunAreRefusedBeforeAnyEvaluation) {
  struct Case {
    const char* what;
    std::vector<TParamLimit> limits;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"every parameter fixed", {Fixed("a"), Fixed("b")}, "There is no free parameter"},
      {"start above the upper bound", {Bounds("a", std::nullopt, 0.5)}, "a must be <=0.5"},
      {"start outside a two-sided interval", {Bounds("b", 2.0, 3.0)}, "b must be >=2 and <=3"},
      {"bounds the wrong way round",
       {Bounds("a", 3.0, 1.0)},
       "The lower bound of a must be < its upper bound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int method = 0; method < MethodCount; ++method) {
      SCOPED_TRACE(Label(method));
      auto problem = test::NoisyLine(1.0, 1.0);
      problem->data.ParamLimits = c.limits;
      const std::vector<TLastParam> before = problem->data.LastParams;
      TWatch watch;
      TRecordingReceiver receiver;
      EXPECT_FALSE(RunWatched(*problem, method, watch, receiver));
      EXPECT_EQ(watch.evaluations.load(), 0);
      EXPECT_EQ(receiver.Errors(), std::vector<std::string>{c.message});
      EXPECT_TRUE(receiver.EndedOnce());
      EXPECT_FALSE(receiver.EndSuccess());
      ASSERT_EQ(problem->data.LastParams.size(), before.size());
      EXPECT_EQ(problem->Last("a"), 1.0);
      EXPECT_EQ(problem->Last("b"), 1.0);
    }
  }
}

// y = 2 sin(2 pi x / 4) with a small fixed ripple for noise, x = 0, 0.25, ... 10, fitted by
// A*sin(2*pi*x/P) from A = 1, P = 5. The sign of P is not identified (A, P and -A, -P fit
// alike) and the line search's first step of 100 throws P far away.
std::unique_ptr<TProblem> PeriodicFit() {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i <= 40; ++i) {
    const double x = 0.25 * i;
    rows.push_back({x, 2.0 * std::sin(2.0 * M_PI * x / 4.0) + 0.1 * std::sin(0.7 * i * i + 1.3)});
  }
  return std::make_unique<TProblem>(std::vector<std::string>{"x"}, rows, "A*sin(2*pi*x/P)",
                                    std::vector<TLastParam>{{"A", 1.0}, {"P", 5.0}});
}

TEST(LimitsRun, BoundsKeepAPeriodicFitOnAPositivePeriodAndItFindsTheTrueOne) {
  {
    auto free = PeriodicFit();
    TWatch watch;
    TRecordingReceiver receiver;
    // Left free it wanders on without end; five cycles show where it goes.
    ASSERT_TRUE(RunWatched(*free, MethodFletcherReeves, watch, receiver, 5));
    EXPECT_LT(free->Last("P"), 0.0) << "without bounds the period goes negative";
  }
  for (const int method : {MethodGradient, MethodFletcherReeves, MethodLevenbergMarquardt}) {
    SCOPED_TRACE(Label(method));
    auto bounded = PeriodicFit();
    bounded->data.ParamLimits = {Bounds("P", 2.0, 6.0)};
    TWatch watch;
    watch.bounds = {{"P", 2.0, 6.0}};
    TRecordingReceiver receiver;
    // The limit only guards the test; both end by their own criterion long before it.
    ASSERT_TRUE(RunWatched(*bounded, method, watch, receiver, 1000));
    ExpectInsideAndHeld(watch);
    EXPECT_NEAR(bounded->Last("P"), 4.0, 0.01);
    EXPECT_NEAR(bounded->Last("A"), 2.0, 0.02);
  }
}

}  // namespace
}  // namespace sa

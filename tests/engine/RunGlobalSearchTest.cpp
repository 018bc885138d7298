// The global search: minima grouped and ordered, results that do not depend on the number
// of threads, the global minimum of problems with many local ones, Stop, and the limits.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "MessageRecorder.h"
#include "NistProblems.h"
#include "RunHarness.h"
#include "engine/methods/GlobalSearch.h"
#include "engine/context/LossFunctions.h"
#include "engine/methods/Random.h"

namespace sa {
namespace {

using test::TProblem;
using test::TRecordingReceiver;

constexpr double kTwoPi = 6.283185307179586;

// Deviations that are the same in every run: a fixed Park-Miller stream mapped to [-1, 1).
std::vector<double> FixedNoise(std::size_t count, double size) {
  std::vector<double> noise;
  std::uint64_t state = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 16807 % 2147483647;
    noise.push_back(size * (2.0 * static_cast<double>(state) / 2147483647.0 - 1.0));
  }
  return noise;
}

// 300 points of a sine of period 7.3, started at period 10: the loss has a local minimum
// every few hundredths of the period.
std::unique_ptr<TProblem> PeriodProblem() {
  const std::vector<double> noise = FixedNoise(300, 0.3);
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 300; ++i) {
    const double x = i;
    rows.push_back(
        {x, 2.0 * std::sin(kTwoPi * x / 7.3 + 0.4) + noise[static_cast<std::size_t>(i)]});
  }
  return std::make_unique<TProblem>(std::vector<std::string>{"x"}, rows,
                                    "a*sin(6.283185307179586*x/p+c)",
                                    std::vector<TLastParam>{{"a", 1.0}, {"p", 10.0}, {"c", 0.0}});
}

// Two Gaussian peaks that overlap, started with both centres on the wrong sides.
std::unique_ptr<TProblem> PeaksProblem() {
  const std::vector<double> noise = FixedNoise(121, 0.05);
  std::vector<std::vector<double>> rows;
  for (int i = 0; i <= 120; ++i) {
    const double x = 0.1 * i;
    const double y = 3.0 * std::exp(-std::pow((x - 5.0) / 1.0, 2)) +
                     2.0 * std::exp(-std::pow((x - 6.5) / 0.8, 2));
    rows.push_back({x, y + noise[static_cast<std::size_t>(i)]});
  }
  return std::make_unique<TProblem>(
      std::vector<std::string>{"x"}, rows, "a1*exp(-((x-m1)/s1)^2)+a2*exp(-((x-m2)/s2)^2)",
      std::vector<TLastParam>{
          {"a1", 1.0}, {"m1", 9.0}, {"s1", 2.0}, {"a2", 1.0}, {"m2", 1.0}, {"s2", 2.0}});
}

struct TSearchOutcome {
  bool success = false;
  double loss = 0.0;
  std::vector<TLastParam> result;
  std::vector<TMinimum> minima;
  TEndReason end = TEndReason::None;
};

TSearchOutcome Search(TProblem& problem, std::int32_t seed, int threads = 0, int loss = 0) {
  test::TMessageRecorder messages;
  TRecordingReceiver receiver;
  SeedRandom(seed);
  TRunRequest options = test::EveryReport();
  options.Limits.Threads = threads;
  auto run = test::RunToEnd(problem, receiver, {MethodGlobalSearch, loss, 0}, options);
  TSearchOutcome outcome;
  outcome.success = receiver.EndSuccess() && receiver.EndedOnce() && receiver.Errors().empty();
  outcome.loss = problem.data.LossValue;
  outcome.result = problem.data.LastParams;
  outcome.minima = run->Summary().Minima;
  outcome.end = run->Summary().EndReason;
  return outcome;
}

// The least loss of the problem: a search from the generating parameters.
double LeastLoss(std::unique_ptr<TProblem> (*make)(), const std::vector<TLastParam>& truth) {
  auto problem = make();
  problem->data.LastParams = truth;
  test::TMessageRecorder messages;
  TRecordingReceiver receiver;
  test::RunToEnd(*problem, receiver, {MethodLevenbergMarquardt, 0, 0});
  return problem->data.LossValue;
}

TEST(DistinctMinima, GroupsNearbyEndsAndPutsTheBestFirst) {
  const std::vector<double> scales = {1.0, 10.0};
  const std::vector<double> start = {0.0, 0.0};
  const std::vector<TChainEnd> ends = {
      {true, {1.0, 5.0}, 2.0},
      {true, {3.0, 5.0}, 1.0},
      {false, {}, 0.0},                 // found nothing: left out
      {true, {1.00005, 5.0009}, 2.0},   // within 1e-4 of each scale: the first minimum
      {true, {1.0002, 5.0}, 2.5},       // 2e-4 away along the first: another one
      {true, {3.0, 5.0}, 1.0 + 1e-12},  // the best again
  };
  const std::vector<TPointMinimum> minima = DistinctMinima(ends, scales, start, 100.0);
  ASSERT_EQ(minima.size(), 3u);
  EXPECT_EQ(minima[0].Point, (std::vector<double>{3.0, 5.0}));
  EXPECT_EQ(minima[0].Chains, 2);
  EXPECT_EQ(minima[1].Loss, 2.0);
  EXPECT_EQ(minima[1].Chains, 2);
  EXPECT_EQ(minima[2].Loss, 2.5);
  EXPECT_EQ(minima[2].Chains, 1);
}

TEST(DistinctMinima, OfEquallyGoodMinimaTheOneNearestTheStartComesFirst) {
  const std::vector<double> scales = {1.0};
  // Equal within the fraction of the best loss, or within the floor at a near-exact fit.
  const std::vector<TChainEnd> ends = {
      {true, {-4.0}, 1.0}, {true, {4.0}, 1.0 + 1e-9}, {true, {9.0}, 0.999}};
  EXPECT_EQ(DistinctMinima(ends, scales, {3.0}, 1.0).front().Point[0], 9.0) << "strictly better";
  const std::vector<TChainEnd> twins = {{true, {-4.0}, 1.0}, {true, {4.0}, 1.0 + 1e-9}};
  EXPECT_EQ(DistinctMinima(twins, scales, {3.0}, 1.0).front().Point[0], 4.0);
  const std::vector<TChainEnd> exact = {{true, {-4.0}, 1e-25}, {true, {4.0}, 3e-25}};
  EXPECT_EQ(DistinctMinima(exact, scales, {3.0}, 300.0).front().Point[0], 4.0);
  EXPECT_EQ(DistinctMinima(exact, scales, {3.0}, 0.0).front().Point[0], -4.0);
}

struct TPlanCase {
  const char* name;
  std::vector<TChainEnd> first;  // where each chain's first polish came to rest
  std::vector<TChainPlan> plans;
};

bool operator==(const TChainPlan& a, const TChainPlan& b) {
  return a.Anneal == b.Anneal && a.Hops == b.Hops;
}

TEST(PlanChains, OnlyTheFirstChainToReachAMinimumExploresAndTheTwoLowestAnneal) {
  const std::vector<double> scales = {1.0, 1.0};
  const TChainPlan anneal{true, 4}, hop{false, 4}, rest{false, 0};
  const std::vector<TPlanCase> cases = {
      {"one basin from every start: the first chain hops, no chain anneals",
       {{true, {1.0, 2.0}, 5.0}, {true, {1.00005, 2.0}, 5.0}, {true, {1.0, 2.00005}, 5.0}},
       {hop, rest, rest}},
      {"terms that change places: another point at the same loss is no new minimum",
       {{true, {1.0, 2.0}, 5.0}, {true, {2.0, 1.0}, 5.0 * (1.0 + 1e-10)}},
       {hop, rest}},
      {"the chains that first found the two lowest minima anneal, a worse one only hops",
       {{true, {0.0, 0.0}, 3.0},
        {true, {1.0, 0.0}, 1.0},
        {true, {0.0, 0.00005}, 3.0},
        {true, {2.0, 0.0}, 2.0},
        {true, {1.00002, 0.0}, 1.0}},
       {hop, anneal, rest, anneal, rest}},
      {"a chain that reached no point plans nothing, nor counts as a minimum",
       {{false, {}, 0.0}, {true, {1.0, 0.0}, 1.0}, {true, {2.0, 0.0}, 2.0}},
       {rest, anneal, anneal}},
      {"a chain alone shows no basin: it anneals, also when the others reached no point",
       {{false, {}, 0.0}, {true, {1.0, 0.0}, 1.0}},
       {rest, anneal}},
      {"equal losses at the rounding floor of an exact fit are one minimum",
       {{true, {1.0, 0.0}, 1e-25}, {true, {2.0, 0.0}, 3e-25}},
       {hop, rest}},
  };
  for (const TPlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TChainPlan> plans = PlanChains(c.first, scales, 100.0);
    ASSERT_EQ(plans.size(), c.plans.size());
    for (std::size_t chain = 0; chain < plans.size(); ++chain)
      EXPECT_TRUE(plans[chain] == c.plans[chain]) << "chain " << chain;
  }
}

TEST(ParameterScales, BoundsWhereBothAreFiniteElseTheStartValue) {
  TBox box;
  box.Assign(4);
  box.Set(0, 1.0, 5.0);
  box.Set(1, 0.0, kOpenUpper);
  box.Bounded = true;
  EXPECT_EQ(ParameterScales({2.0, -3.0, 0.0, 0.5}, box), (std::vector<double>{4.0, 3.0, 1.0, 0.5}));
}

TEST(RunGlobalSearch, TheSameSeedGivesTheSameResultWithAnyNumberOfThreads) {
  std::vector<TSearchOutcome> outcomes;
  for (const int threads : {1, 2, 8}) {
    auto problem = PeriodProblem();
    problem->data.Starts = 12;
    const std::int32_t before = 77;
    outcomes.push_back(Search(*problem, before, threads));
    EXPECT_EQ(RandomState(), before) << "the process generator is read, not drawn from";
  }
  for (const TSearchOutcome& outcome : outcomes) {
    ASSERT_TRUE(outcome.success);
    EXPECT_EQ(outcome.loss, outcomes[0].loss);
    ASSERT_EQ(outcome.minima.size(), outcomes[0].minima.size());
    for (std::size_t m = 0; m < outcome.minima.size(); ++m) {
      EXPECT_EQ(outcome.minima[m].Loss, outcomes[0].minima[m].Loss);
      EXPECT_EQ(outcome.minima[m].Chains, outcomes[0].minima[m].Chains);
      for (std::size_t k = 0; k < outcome.minima[m].Values.size(); ++k)
        EXPECT_EQ(outcome.minima[m].Values[k].Value, outcomes[0].minima[m].Values[k].Value);
    }
    for (std::size_t k = 0; k < outcome.result.size(); ++k)
      EXPECT_EQ(outcome.result[k].Value, outcomes[0].result[k].Value);
  }
  // The result is the best minimum, and the chains are all counted.
  int chains = 0;
  for (const TMinimum& m : outcomes[0].minima) chains += m.Chains;
  EXPECT_EQ(chains, 12);
  EXPECT_EQ(outcomes[0].minima.front().Loss, outcomes[0].loss);
  EXPECT_EQ(outcomes[0].end, TEndReason::Criterion);
}

struct TManyMinimaCase {
  const char* name;
  std::unique_ptr<TProblem> (*make)();
  std::vector<TLastParam> truth;
  int atLeast;  // of 10 seeds
};

TEST(RunGlobalSearch, FindsTheGlobalMinimumOfProblemsWithManyLocalOnes) {
  const std::vector<TManyMinimaCase> cases = {
      {"period", PeriodProblem, {{"a", 2.0}, {"p", 7.3}, {"c", 0.4}}, 9},
      {"peaks",
       PeaksProblem,
       {{"a1", 3.0}, {"m1", 5.0}, {"s1", 1.0}, {"a2", 2.0}, {"m2", 6.5}, {"s2", 0.8}},
       9},
  };
  for (const TManyMinimaCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double least = LeastLoss(c.make, c.truth);
    int found = 0;
    for (std::int32_t seed = 1; seed <= 10; ++seed) {
      auto problem = c.make();
      const TSearchOutcome outcome = Search(*problem, seed);
      EXPECT_TRUE(outcome.success);
      if (outcome.loss <= least * (1.0 + 1e-9)) ++found;
    }
    EXPECT_GE(found, c.atLeast);
  }
}

TEST(RunGlobalSearch, StopEndsEveryChainAndKeepsTheBestPoint) {
  test::TMessageRecorder messages;
  auto problem = PeriodProblem();
  problem->data.Starts = 4096;
  TRecordingReceiver receiver;
  std::unique_ptr<TFitRun> run;
  // Stop once some chain has ended.
  receiver.onProgress = [&](const TProgress& progress) {
    if (progress.Shown() >= 1.0) run->Terminate();
  };
  SeedRandom(5);
  run = test::StartRun(*problem, receiver, {MethodGlobalSearch, 0, 0});
  run->WaitFor();
  EXPECT_EQ(run->Summary().EndReason, TEndReason::Stopped);
  EXPECT_TRUE(receiver.EndedOnce());
  EXPECT_TRUE(receiver.EndSuccess());
  ASSERT_FALSE(run->Summary().Minima.empty());
  EXPECT_EQ(problem->data.LossValue, run->Summary().Minima.front().Loss);
  for (const TProgress& progress : receiver.Progress())
    EXPECT_EQ(progress.Variant, TProgressVariant::Chains);
}

// MGH10 from a start where the model overshoots its data by twenty decades (a loss near
// 1e40): the losses before any fit are sized by the chains' starts, not by that start alone,
// against which every minimum, the certified one and one at 1e25 alike, looked equally good,
// and the one nearest the start was taken.
TEST(RunGlobalSearch, AFarStartDoesNotMakeEveryMinimumLookEquallyGood) {
  const test::TNistProblem nist = test::LoadNistProblem({"MGH10", "b1*exp(b2/(x+b3))"});
  std::vector<std::vector<double>> rows;
  for (std::size_t i = 0; i < nist.Y.size(); ++i) rows.push_back({nist.X[i][0], nist.Y[i]});
  TProblem problem(nist.VarNames, rows, nist.Formula,
                   {{"b1", 1.2105356371565856}, {"b2", 782179.5722770065}, {"b3", 12547.695202876017}});
  const TSearchOutcome outcome = Search(problem, 1);
  ASSERT_TRUE(outcome.success);
  const double certifiedLoss = 8.7945855171e1;
  EXPECT_NEAR(outcome.loss, certifiedLoss, 1e-6 * certifiedLoss);
  for (const TMinimum& minimum : outcome.minima) EXPECT_GE(minimum.Loss, outcome.loss);
}

// Every point a chain evaluates, from its start draws to its polish, lies in the box, and a
// fixed parameter keeps its value.
std::atomic<int> g_outside{0};
bool CheckedSquares(TRunContext& ctx, TEvalBlock& block) {
  if (!ctx.Box.Contains(block.Point)) ++g_outside;
  return LossFunctions[LossSquares](ctx, block);
}

TEST(RunGlobalSearch, EvaluatesOnlyInsideTheBoundsAndHoldsFixedParameters) {
  test::TMessageRecorder messages;
  auto problem = PeriodProblem();
  problem->data.LastParams = {{"a", 1.0}, {"p", 7.5}, {"c", 0.0}};
  problem->data.ParamLimits = {{"p", false, 7.0, 7.6}, {"a", true, {}, {}}};
  g_outside = 0;
  TRecordingReceiver receiver;
  TRunRequest options = test::EveryReport();
  options.LossFunction = CheckedSquares;
  SeedRandom(3);
  test::RunToEnd(*problem, receiver, {MethodGlobalSearch, 0, 0}, options);
  EXPECT_TRUE(receiver.EndSuccess());
  EXPECT_EQ(g_outside.load(), 0);
  EXPECT_EQ(problem->Last("a"), 1.0);
  EXPECT_GE(problem->Last("p"), 7.0);
  EXPECT_LE(problem->Last("p"), 7.6);
}

// A loss the least-squares polish does not take is polished by the pattern search.
TEST(RunGlobalSearch, AUserLossIsPolishedToItsMinimum) {
  auto problem = test::NoisyLine();
  problem->loss.Compile("Obs_Pred^2");
  problem->data.LossFormula = "Obs_Pred^2";
  problem->data.Starts = 4;
  auto reference = test::NoisyLine();
  const TSearchOutcome squares = Search(*reference, 9);
  const TSearchOutcome user = Search(*problem, 9, 0, LossUserDefined);
  ASSERT_TRUE(user.success);
  EXPECT_NEAR(problem->Last("a"), reference->Last("a"), 1e-7);
  EXPECT_NEAR(problem->Last("b"), reference->Last("b"), 1e-7);
}

}  // namespace
}  // namespace sa

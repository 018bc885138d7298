// The processor time of the global search on each NIST reference problem from both starts,
// beside two multistarts of 16 Levenberg-Marquardt fits on the same Ceres solve, measured in
// the same run, interleaved fit by fit. The search runs as the window starts it (a whole run,
// default settings, seed 1) on one chain thread. The multistarts fit from the problem's start
// and from 15 points drawn where the search draws its chains' starts (each value uniform
// within its own size of the start, 1 for a start of 0), keeping the least loss: "solves"
// calls the method's least-squares solve 16 times on one context, "runs" makes 16 whole
// Levenberg-Marquardt runs as the window starts them. Everything is timed by the process's
// CPU clock, so a run's hand-offs between its threads count; the table gives each fit's
// median over the rounds.
//
// Usage: search_work_bench [ROUNDS [PROBLEM]]   (default 5 rounds of every problem)
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "NistRuns.h"
#include "QuietRun.h"
#include "engine/context/LossFunctions.h"
#include "engine/methods/LeastSquares.h"
#include "engine/methods/Random.h"

namespace {

using namespace sa;
using bench::MakeProblem;
using test::TNistProblem;

constexpr int kStarts = 16;
constexpr double kSolvedLre = 4.0;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

class TNoMonitor final : public ILeastSquaresMonitor {
 public:
  bool Iteration(int, double, const double*, double, const TLossSums&) override { return true; }
};

// The multistarts' points, b1..bk: the problem's start, then 15 drawn around it.
std::vector<std::vector<double>> MultistartPoints(const TNistProblem& nist, int start,
                                                  std::uint32_t seed) {
  const std::vector<double>& origin = nist.Start[start];
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<std::vector<double>> points{origin};
  while (points.size() < static_cast<std::size_t>(kStarts)) {
    std::vector<double> point = origin;
    for (double& value : point) value += uniform(random) * (value != 0.0 ? std::fabs(value) : 1.0);
    points.push_back(point);
  }
  return points;
}

// Parameter k of the problem is b(k+1).
std::size_t ParameterIndex(const std::string& name) { return std::stoul(name.substr(1)) - 1; }

struct TFit {
  double cpu = 0.0;  // seconds
  double lre = 0.0;
};

double Lre(const test::TProblem& problem, const TNistProblem& nist) {
  std::vector<double> fitted;
  for (std::size_t k = 0; k < nist.Certified.size(); ++k)
    fitted.push_back(problem.Last("b" + std::to_string(k + 1)));
  return test::SmallestLre(fitted, nist.Certified);
}

// The whole run of the global search with one chain thread.
TFit GlobalSearchFit(const TNistProblem& nist, int start) {
  auto problem = MakeProblem(nist, start);
  bench::TQuietReceiver receiver;
  TRunRequest request;
  request.Limits.Threads = 1;
  SeedRandom(1);
  const double before = CpuSeconds();
  TFitRun run(test::ProblemRequest(*problem, {MethodGlobalSearch, LossSquares, 0}, request),
              receiver, problem->data, problem->model, problem->loss);
  run.WaitFor();
  TFit fit;
  fit.cpu = CpuSeconds() - before;
  fit.lre = Lre(*problem, nist);
  return fit;
}

// 16 whole Levenberg-Marquardt runs, the least loss kept.
TFit MultistartRuns(const TNistProblem& nist, int start,
                    const std::vector<std::vector<double>>& points) {
  auto problem = MakeProblem(nist, start);
  bench::TQuietReceiver receiver;
  std::vector<TLastParam> best;
  double bestLoss = std::numeric_limits<double>::infinity();
  const double before = CpuSeconds();
  for (const std::vector<double>& point : points) {
    for (TLastParam& p : problem->data.LastParams) p.Value = point[ParameterIndex(p.Name)];
    TFitRun run(test::ProblemRequest(*problem, {MethodLevenbergMarquardt, LossSquares, 0}, {}),
                receiver, problem->data, problem->model, problem->loss);
    run.WaitFor();
    if (run.Summary().Success && problem->data.LossValue < bestLoss) {
      bestLoss = problem->data.LossValue;
      best = problem->data.LastParams;
    }
  }
  TFit fit;
  fit.cpu = CpuSeconds() - before;
  if (!best.empty()) problem->data.LastParams = best;
  fit.lre = best.empty() ? 0.0 : Lre(*problem, nist);
  return fit;
}

// 16 solves of the method's least-squares solve on one context, the least loss kept.
TFit MultistartSolves(const TNistProblem& nist, int start,
                      const std::vector<std::vector<double>>& points) {
  auto problem = MakeProblem(nist, start);
  TNoMonitor monitor;
  const double before = CpuSeconds();
  problem->data.ComputeMeanY();
  problem->data.ComputeSumW();
  TRunStats stats;
  stats.LossKind = LossSquares;
  TRunContext ctx(stats, problem->data, problem->model, problem->loss);
  // The solve's vector is in the model's symbol order.
  std::vector<std::size_t> order;
  for (int k = 0; k < ctx.AllParams.Count(); ++k)
    order.push_back(ParameterIndex(problem->model.SymbolAt(ctx.AllParams.Symbols[k])->Name));
  std::vector<double> best;
  double bestLoss = std::numeric_limits<double>::infinity();
  for (const std::vector<double>& point : points) {
    for (std::size_t k = 0; k < order.size(); ++k) ctx.Current[k] = point[order[k]];
    const std::unique_ptr<TResiduals> cost = MakeResiduals(ctx, [] {});
    TLeastSquaresResult result = SolveLeastSquares(
        ctx, *cost, LossSquares, static_cast<int>(problem->data.MaxIterations), monitor);
    if (!result.Started) continue;
    ctx.Eval.Point = result.Best.data();
    if (LossFunctions[LossSquares](ctx, ctx.Eval) && std::isfinite(ctx.Eval.Result) &&
        ctx.Eval.Result < bestLoss) {
      bestLoss = ctx.Eval.Result;
      best = result.Best;
    }
  }
  TFit fit;
  fit.cpu = CpuSeconds() - before;
  std::vector<double> fitted(nist.Certified.size(), 0.0);
  for (std::size_t k = 0; k < order.size() && !best.empty(); ++k) fitted[order[k]] = best[k];
  fit.lre = test::SmallestLre(fitted, nist.Certified);
  return fit;
}

struct TSide {
  const char* name;
  std::vector<std::vector<double>> cpu;  // [fit][round]
  std::vector<double> lre;               // [fit]
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  bench::TQuietSink sink;
  SetMessageSink(&sink);
  std::vector<TNistProblem> problems;
  for (const test::TNistModel& model : test::NistModels())
    if (argc <= 2 || model.Name == std::string(argv[2]))
      problems.push_back(test::LoadNistProblem(model));
  const std::size_t fits = 2 * problems.size();
  TSide sides[3] = {{"global search", {}, {}}, {"16 LM runs", {}, {}}, {"16 LM solves", {}, {}}};
  for (TSide& side : sides) {
    side.cpu.resize(fits);
    side.lre.resize(fits);
  }
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t fit = 0; fit < fits; ++fit) {
      const TNistProblem& nist = problems[fit / 2];
      const int start = static_cast<int>(fit % 2);
      const auto points = MultistartPoints(nist, start, 1 + static_cast<std::uint32_t>(fit));
      const TFit outcomes[3] = {GlobalSearchFit(nist, start), MultistartRuns(nist, start, points),
                                MultistartSolves(nist, start, points)};
      for (int s = 0; s < 3; ++s) {
        sides[s].cpu[fit].push_back(outcomes[s].cpu);
        sides[s].lre[fit] = outcomes[s].lre;
      }
    }
  }
  std::printf(
      "| Problem | Start | search CPU ms | LRE | 16 LM runs CPU ms | LRE | 16 LM solves CPU ms | "
      "LRE | search / runs | search / solves |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::vector<double> medians[3];
  int solved[3] = {0, 0, 0};
  for (std::size_t fit = 0; fit < fits; ++fit) {
    double m[3];
    for (int s = 0; s < 3; ++s) {
      m[s] = Median(sides[s].cpu[fit]);
      medians[s].push_back(m[s]);
      solved[s] += sides[s].lre[fit] >= kSolvedLre;
    }
    std::printf("| %s | %zu | %.2f | %.1f | %.2f | %.1f | %.2f | %.1f | %.2f | %.2f |\n",
                problems[fit / 2].Name.c_str(), fit % 2 + 1, 1e3 * m[0], sides[0].lre[fit],
                1e3 * m[1], sides[1].lre[fit], 1e3 * m[2], sides[2].lre[fit], m[0] / m[1],
                m[0] / m[2]);
  }
  std::printf("\nmedian CPU per NIST fit over %d rounds (solved: smallest LRE >= 4, of %zu):\n",
              rounds, fits);
  for (int s = 0; s < 3; ++s)
    std::printf("  %-14s %8.2f ms  solved %d\n", sides[s].name, 1e3 * Median(medians[s]),
                solved[s]);
  std::printf("ratio of the medians: search / runs %.2f, search / solves %.2f\n",
              Median(medians[0]) / Median(medians[1]), Median(medians[0]) / Median(medians[2]));
  return 0;
}

// Profile and Monte Carlo intervals measured: their coverage over simulated Michaelis-Menten
// data sets beside the asymptotic (Wald) intervals, the cost of the profile of a 7-parameter
// reference problem against its own fit on one thread, and the Monte Carlo intervals' speed-up
// from 1 to 8 threads. Prints the figures bench/README.md records.
//
//   uncertainty_bench [coverage|cost|all]

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/NistProblems.h"
#include "engine/RunHarness.h"
#include "engine/context/RunStatistics.h"
#include "uncertainty/MonteCarloIntervals.h"
#include "uncertainty/ProfileIntervals.h"

namespace {

using namespace sa;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The processor time of the whole process: on a loaded machine the wall time of one thread's
// work also counts the time others ran on its core, its processor time does not.
double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// 400 data sets of Vmax*S/(Km+S) at the example's 12 concentrations, Vmax = 2.5 and
// Km = 0.8, with normal errors of 5 % of the mean true response; each fitted from the true
// values, then its Wald, profile and Monte Carlo (K = 200) intervals checked for the truth.
void Coverage() {
  const double s[] = {0.1, 0.2, 0.3, 0.5, 0.7, 1, 1.5, 2, 3, 4, 6, 8};
  const double vmax = 2.5, km = 0.8;
  double mean = 0.0;
  for (double x : s) mean += vmax * x / (km + x) / 12.0;
  const double sigma = 0.05 * mean;
  constexpr int Sets = 400;
  int wald[2] = {0, 0}, profile[2] = {0, 0}, monteCarlo[2] = {0, 0}, used = 0;
  long long failures = 0;
  for (int k = 0; k < Sets; ++k) {
    std::mt19937_64 generator(static_cast<std::uint64_t>(k) + 1);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<std::vector<double>> rows;
    for (double x : s) rows.push_back({x, vmax * x / (km + x) + noise(generator)});
    test::TProblem problem({"S"}, rows, "Vmax*S/(Km+S)", {{"Vmax", vmax}, {"Km", km}});
    LastParamsToFormula(problem.data, problem.model);
    TProfileOptions profileOptions;
    profileOptions.Threads = 1;
    const TProfileResult p = ProfileIntervals(problem.data, problem.model, LossSquares, profileOptions);
    if (!p.Refusal.empty()) continue;
    // The profile refitted to the minimum: Wald and Monte Carlo start from it too.
    for (const TProfileInterval& q : p.Parameters) problem.model.SetValue(q.Name, q.Value);
    const TFitStatistics stats = StatisticsAtModel(problem.data, problem.model, LossSquares);
    TMonteCarloOptions mcOptions;
    mcOptions.Replicates = 200;
    mcOptions.Seed = static_cast<std::uint64_t>(k) + 1;
    const TMonteCarloResult m = MonteCarloIntervals(problem.data, problem.model, LossSquares, mcOptions);
    ++used;
    failures += m.Failures;
    const double truth[2] = {vmax, km};
    for (int j = 0; j < 2; ++j) {
      const auto i = static_cast<std::size_t>(j);
      wald[j] += stats.Parameters[i].CiLow <= truth[j] && truth[j] <= stats.Parameters[i].CiHigh;
      profile[j] += p.Parameters[i].Low <= truth[j] && truth[j] <= p.Parameters[i].High;
      monteCarlo[j] += m.Parameters[i].Low <= truth[j] && truth[j] <= m.Parameters[i].High;
    }
  }
  std::printf("coverage over %d data sets (sigma %.6g), per cent of intervals that hold the truth\n",
              used, sigma);
  const char* names[2] = {"Vmax", "Km"};
  for (int j = 0; j < 2; ++j)
    std::printf("  %-4s  profile %.2f  Wald %.2f  Monte Carlo %.2f\n", names[j],
                100.0 * profile[j] / used, 100.0 * wald[j] / used, 100.0 * monteCarlo[j] / used);
  std::printf("  Monte Carlo refits failed: %lld of %lld\n", failures, 200LL * used);
}

void Cost() {
  for (const char* name : {"Thurber", "Hahn1"}) {
    const test::TNistModel* model = nullptr;
    for (const test::TNistModel& m : test::NistModels())
      if (std::string(m.Name) == name) model = &m;
    const test::TNistProblem nist = test::LoadNistProblem(*model);
    std::vector<std::vector<double>> rows;
    for (std::size_t i = 0; i < nist.Y.size(); ++i) {
      rows.push_back(nist.X[i]);
      rows.back().push_back(nist.Y[i]);
    }
    std::vector<TLastParam> start;
    for (std::size_t k = 0; k < nist.Certified.size(); ++k)
      start.push_back({"b" + std::to_string(k + 1), nist.Start[1][k]});
    // The fit: the Levenberg-Marquardt method from the near start, as the window runs it; the
    // best of twenty (the shared machine's load scatters single runs by a factor of three).
    double fit = 1e30;
    std::unique_ptr<test::TProblem> problem;
    for (int round = 0; round < 20; ++round) {
      problem = std::make_unique<test::TProblem>(nist.VarNames, rows, nist.Formula, start);
      test::TRecordingReceiver receiver;
      const double begin = ProcessSeconds();
      test::RunToEnd(*problem, receiver, {MethodLevenbergMarquardt, LossSquares, 0}, TRunRequest{});
      fit = std::min(fit, ProcessSeconds() - begin);
    }
    LastParamsToFormula(problem->data, problem->model);
    double profile = 1e30;
    int refits = 0;
    for (int round = 0; round < 20; ++round) {
      TProfileOptions options;
      options.Threads = 1;
      const double begin = ProcessSeconds();
      const TProfileResult r = ProfileIntervals(problem->data, problem->model, LossSquares, options);
      profile = std::min(profile, ProcessSeconds() - begin);
      refits = 0;
      for (const TProfileInterval& p : r.Parameters) refits += p.Refits;
    }
    std::printf("%s (%zu parameters, %zu rows), processor time: fit %.3f ms, profile on 1 thread "
                "%.3f ms (%d refits), "
                "ratio %.2f\n",
                name, nist.Certified.size(), nist.Y.size(), 1e3 * fit, 1e3 * profile, refits,
                profile / fit);
    if (std::string(name) != "Thurber") continue;
    // Wall time, best of ten; beside it the processor time of that run over all threads,
    // which stays near the one-thread figure when the replicates do not contend.
    double wall[2] = {0, 0}, cpu[2] = {0, 0};
    const int threads[2] = {1, 8};
    for (int t = 0; t < 2; ++t) {
      wall[t] = 1e30;
      for (int round = 0; round < 10; ++round) {
        TMonteCarloOptions options;
        options.Replicates = 1000;
        options.Threads = threads[t];
        const auto begin = Clock::now();
        const double cpuBegin = ProcessSeconds();
        MonteCarloIntervals(problem->data, problem->model, LossSquares, options);
        const double seconds = Seconds(begin);
        if (seconds < wall[t]) {
          wall[t] = seconds;
          cpu[t] = ProcessSeconds() - cpuBegin;
        }
      }
    }
    std::printf("Monte Carlo K=1000 on %s: 1 thread %.2f ms (processor %.2f ms), 8 threads %.2f ms "
                "(processor %.2f ms), speed-up %.2f\n",
                name, 1e3 * wall[0], 1e3 * cpu[0], 1e3 * wall[1], 1e3 * cpu[1], wall[0] / wall[1]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "all";
  if (what == "coverage" || what == "all") Coverage();
  if (what == "cost" || what == "all") Cost();
  return 0;
}

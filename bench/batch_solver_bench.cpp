// Which solver the batch fitter takes for small curves: Eigen's Levenberg-Marquardt (its
// set-up a few vectors the worker keeps) against Ceres's (a problem, a program and a
// summary per solve), on the same curves, model, starts and tolerance, one thread.
//   build/bench/batch_solver_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "batch/CurveModel.h"
#include "batch/FitMany.h"

namespace {

using namespace sa::batch;

// A 2-D Gaussian on a 5 x 5 grid, signal-to-noise about 10, starts off by up to 10 %.
struct TSpots {
  static constexpr int Count = 2000;
  std::vector<double> x, y;
  std::vector<std::vector<double>> z, starts;
  TSpots() {
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int k = 0; k < 25; ++k) x.push_back(k % 5), y.push_back(k / 5);
    for (int i = 0; i < Count; ++i) {
      const double a = 5 + 10 * u(random), x0 = 1.5 + u(random), y0 = 1.5 + u(random),
                   s = 0.8 + 0.4 * u(random), b = 0.5 + u(random);
      std::vector<double> row;
      for (int k = 0; k < 25; ++k) {
        row.push_back(a * std::exp(-((x[k] - x0) * (x[k] - x0) + (y[k] - y0) * (y[k] - y0)) / (2 * s * s)) + b +
                      noise(random) * a / 10);
      }
      z.push_back(row);
      std::vector<double> start;
      for (double v : {a, x0, y0, s, b}) start.push_back(v * (0.9 + 0.2 * u(random)));
      starts.push_back(start);  // the model's parameters in order: a x0 y0 s b
    }
  }
};

void Fits(benchmark::State& state, bool ceres) {
  static const TSpots spots;
  const TCurveModel model = CompileCurveModel("a*exp(-((x-x0)^2+(y-y0)^2)/(2*s^2))+b", {"x", "y"});
  TCurveOptions options;
  options.Tolerance = 1e-4;
  options.AlwaysCeres = ceres;
  TCurveFitter fitter(model, options);
  const double* columns[] = {spots.x.data(), spots.y.data()};
  int i = 0;
  for (auto _ : state) {
    const TCurveResult r = fitter.Fit(columns, spots.z[static_cast<std::size_t>(i)].data(), nullptr, 25,
                                      spots.starts[static_cast<std::size_t>(i)]);
    benchmark::DoNotOptimize(r.Params.data());
    i = (i + 1) % TSpots::Count;
  }
  state.counters["fits/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EigenSolver(benchmark::State& state) { Fits(state, false); }
void BM_CeresSolver(benchmark::State& state) { Fits(state, true); }
BENCHMARK(BM_EigenSolver);
BENCHMARK(BM_CeresSolver);

}  // namespace

BENCHMARK_MAIN();

// The outlier test's error rates on simulated data: how many data sets of Gaussian scatter
// alone report an outlier at Q = 1 %, and, with a tenth of the rows moved far off, how many
// of those rows are found and how often the fit after the test (and least squares on the
// same data) lands within two standard errors of the true parameters.
//
// A plain program, not a timing benchmark: ./outlier_study [data sets per study, default 1000]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "QuietRun.h"
#include "base/Messages.h"
#include "data/Data.h"
#include "engine/run/FitRun.h"
#include "engine/settings/RunSettings.h"
#include "expression/Formula.h"

namespace sa {
namespace {

using bench::TQuietReceiver;
using bench::TQuietSink;

// y = a + b exp(-k x) on x in [0, 10], the scatter's standard deviation Sigma.
constexpr double kTrue[3] = {1.0, 5.0, 0.4};
constexpr double kSigma = 0.1;
const char* const kNames[3] = {"a", "b", "k"};

struct TDataSet {
  std::vector<double> x, y;
  std::vector<bool> moved;
};

TDataSet Simulate(std::mt19937_64& random, bool withOutliers) {
  std::uniform_int_distribution<int> rows(20, 50);
  std::normal_distribution<double> scatter(0.0, kSigma);
  const int n = rows(random);
  TDataSet set;
  for (int i = 0; i < n; ++i) {
    const double x = 10.0 * i / (n - 1);
    set.x.push_back(x);
    set.y.push_back(kTrue[0] + kTrue[1] * std::exp(-kTrue[2] * x) + scatter(random));
  }
  set.moved.assign(static_cast<std::size_t>(n), false);
  if (withOutliers) {
    // A tenth of the rows (rounded), each moved 5 to 20 standard deviations up or down.
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::uniform_real_distribution<double> size(5.0, 20.0);
    std::bernoulli_distribution up(0.5);
    const int count = static_cast<int>(std::lround(n / 10.0));
    for (int j = 0; j < count; ++j) {
      const std::size_t row = static_cast<std::size_t>(order[static_cast<std::size_t>(j)]);
      set.moved[row] = true;
      set.y[row] += (up(random) ? 1.0 : -1.0) * size(random) * kSigma;
    }
  }
  return set;
}

struct TFit {
  bool ok = false;
  std::vector<bool> outlier;
  bool withinTwoErrors = false;  // every parameter within 2 standard errors of the truth
  int parametersWithin = 0;
  double squaredErrors[3] = {0.0, 0.0, 0.0};  // (value - truth)^2 per parameter
};

TFit Fit(const TDataSet& set, bool detect) {
  const int n = static_cast<int>(set.x.size());
  TData table(n, 1);
  for (int i = 0; i < n; ++i) {
    TDataRec row(1);
    row.X[0] = set.x[static_cast<std::size_t>(i)];
    row.Y = set.y[static_cast<std::size_t>(i)];
    table.SetRow(i, row);
  }
  table.VarNames = {"x"};
  table.Formula = "a+b*exp(-k*x)";
  table.LastParams = {{"a", 0.5}, {"b", 3.0}, {"k", 0.2}};
  TFormula model;
  TFormula loss;
  model.Compile(table.Formula);
  loss.Compile(table.LossFormula);
  TRunRequest request;
  request.Method = MethodLevenbergMarquardt;
  request.Loss = LossSquares;
  request.Settings.ReadTable(table);
  if (detect) request.Outliers = TOutlierOptions{.Q = 1.0};
  TQuietReceiver receiver;
  TFit fit;
  TFitRun run(request, receiver, table, model, loss);
  run.WaitFor();
  const TRunSummary& summary = run.Summary();
  if (!summary.Success || !summary.Statistics || !summary.Statistics->Available()) return fit;
  fit.ok = true;
  for (const TDataRec& row : table.Rows) fit.outlier.push_back(row.Mark == TRowMark::Outlier);
  fit.withinTwoErrors = true;
  for (const TParameterStatistics& p : summary.Statistics->Parameters) {
    const int k = static_cast<int>(std::find(kNames, kNames + 3, p.Name) - kNames);
    const bool within = std::fabs(p.Value - kTrue[k]) <= 2.0 * p.StdErr;
    fit.parametersWithin += within ? 1 : 0;
    fit.squaredErrors[k] = (p.Value - kTrue[k]) * (p.Value - kTrue[k]);
    fit.withinTwoErrors = fit.withinTwoErrors && within;
  }
  return fit;
}

}  // namespace
}  // namespace sa

int main(int argc, char** argv) {
  using namespace sa;
  const int sets = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  TQuietSink sink;
  SetMessageSink(&sink);

  // Gaussian scatter alone.
  std::mt19937_64 random(20270104);
  int failed = 0;
  int reporting = 0;
  int falseRows = 0;
  int rowsTotal = 0;
  // The reference for the power study's coverage: least squares on scatter alone, where its
  // standard errors are right.
  int cleanWithin = 0;
  int cleanParams = 0;
  for (int s = 0; s < sets; ++s) {
    const TDataSet set = Simulate(random, false);
    const TFit reference = Fit(set, false);
    cleanWithin += reference.withinTwoErrors ? 1 : 0;
    cleanParams += reference.parametersWithin;
    const TFit fit = Fit(set, true);
    if (!fit.ok) {
      ++failed;
      continue;
    }
    const int found = static_cast<int>(std::count(fit.outlier.begin(), fit.outlier.end(), true));
    reporting += found > 0 ? 1 : 0;
    falseRows += found;
    rowsTotal += static_cast<int>(set.x.size());
  }
  std::printf("false discoveries: %d data sets of Gaussian scatter, %d failed fits\n", sets, failed);
  std::printf("  data sets reporting an outlier at Q = 1 %%: %d (%.2f %%), rows reported %d of %d\n",
              reporting, 100.0 * reporting / sets, falseRows, rowsTotal);
  std::printf("  least squares on these sets: every parameter within 2 standard errors %d (%.2f %%), "
              "parameters within %d of %d (%.2f %%)\n",
              cleanWithin, 100.0 * cleanWithin / sets, cleanParams, 3 * sets,
              100.0 * cleanParams / (3 * sets));

  // A tenth of the rows moved.
  random.seed(20270105);
  int failedDetect = 0;
  int failedPlain = 0;
  int moved = 0;
  int movedFound = 0;
  int cleanFlagged = 0;
  int detectWithin = 0;
  int plainWithin = 0;
  int detectParams = 0;
  int plainParams = 0;
  double detectSquares[3] = {0.0, 0.0, 0.0};
  double plainSquares[3] = {0.0, 0.0, 0.0};
  for (int s = 0; s < sets; ++s) {
    const TDataSet set = Simulate(random, true);
    const TFit detected = Fit(set, true);
    const TFit plain = Fit(set, false);
    const int m = static_cast<int>(std::count(set.moved.begin(), set.moved.end(), true));
    moved += m;
    if (!detected.ok) {
      ++failedDetect;
    } else {
      for (std::size_t i = 0; i < set.moved.size(); ++i) {
        if (set.moved[i] && detected.outlier[i]) ++movedFound;
        if (!set.moved[i] && detected.outlier[i]) ++cleanFlagged;
      }
      detectWithin += detected.withinTwoErrors ? 1 : 0;
      detectParams += detected.parametersWithin;
      for (int k = 0; k < 3; ++k) detectSquares[k] += detected.squaredErrors[k];
    }
    if (!plain.ok) {
      ++failedPlain;
    } else {
      plainWithin += plain.withinTwoErrors ? 1 : 0;
      plainParams += plain.parametersWithin;
      for (int k = 0; k < 3; ++k) plainSquares[k] += plain.squaredErrors[k];
    }
  }
  std::printf("power: %d data sets with a tenth of the rows moved 5 to 20 sigma, %d + %d failed fits\n",
              sets, failedDetect, failedPlain);
  std::printf("  moved rows found: %d of %d (%.2f %%); rows not moved reported: %d\n", movedFound,
              moved, 100.0 * movedFound / moved, cleanFlagged);
  std::printf("  every parameter within 2 standard errors of the truth: after the test %d (%.2f %%), "
              "least squares %d (%.2f %%)\n",
              detectWithin, 100.0 * detectWithin / sets, plainWithin, 100.0 * plainWithin / sets);
  std::printf("  parameters within 2 standard errors, of %d: after the test %d (%.2f %%), least "
              "squares %d (%.2f %%)\n",
              3 * sets, detectParams, 100.0 * detectParams / (3 * sets), plainParams,
              100.0 * plainParams / (3 * sets));
  for (int k = 0; k < 3; ++k) {
    std::printf("  root mean square error of %s: after the test %.4g, least squares %.4g\n", kNames[k],
                std::sqrt(detectSquares[k] / (sets - failedDetect)),
                std::sqrt(plainSquares[k] / (sets - failedPlain)));
  }
  return 0;
}

// The Levenberg-Marquardt method on the 27 reference problems with certified answers, from
// both published starts, with the default settings, through a whole run as the window
// starts it. The table of smallest LREs it prints is recorded in bench/README.md. The
// standard errors at the fitted points are scored against the certified deviations too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "NistProblems.h"
#include "RunHarness.h"
#include "engine/methods/Random.h"

namespace sa {
namespace {

using test::TNistProblem;
using test::TProblem;
using test::TRecordingReceiver;

struct TNistFit {
  bool success = false;
  double smallestLre = 0.0;
  double errorLre = 0.0;  // the smallest LRE of the standard errors at the fitted point
  int steps = 0;
  long long evaluations = 0;
};

TNistFit FitNist(const TNistProblem& nist, int start, int method) {
  std::vector<std::vector<double>> rows;
  for (std::size_t i = 0; i < nist.Y.size(); ++i) {
    std::vector<double> row = nist.X[i];
    row.push_back(nist.Y[i]);
    rows.push_back(row);
  }
  std::vector<TLastParam> startValues;
  for (std::size_t k = 0; k < nist.Certified.size(); ++k) {
    startValues.push_back({"b" + std::to_string(k + 1), nist.Start[start][k]});
  }
  TProblem problem(nist.VarNames, rows, nist.Formula, startValues);
  EXPECT_TRUE(problem.compiled) << nist.Name;
  TRecordingReceiver receiver;
  TRunRequest options;
  auto run = test::RunToEnd(problem, receiver, {method, LossSquares, 0}, options);
  TNistFit fit;
  fit.success = receiver.EndSuccess() && receiver.EndedOnce() && receiver.Errors().empty();
  std::vector<double> fitted;
  for (std::size_t k = 0; k < nist.Certified.size(); ++k) {
    fitted.push_back(problem.Last("b" + std::to_string(k + 1)));
  }
  fit.smallestLre = test::SmallestLre(fitted, nist.Certified);
  // The run's statistics list the parameters in the model's order (MGH17 names b4 first).
  if (const std::optional<TFitStatistics>& stats = run->Summary().Statistics) {
    std::vector<std::pair<std::string, double>> errors;
    for (const TParameterStatistics& p : stats->Parameters) errors.emplace_back(p.Name, p.StdErr);
    fit.errorLre =
        test::SmallestLre(test::InParameterOrder(nist.Certified.size(), errors), nist.CertifiedSd);
  }
  fit.steps = run->Summary().Steps;
  fit.evaluations = run->Summary().Evaluations;
  return fit;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

struct TNistSummary {
  int solved[2] = {0, 0};
  double median = 0.0;
  double errorMedian = 0.0;  // of the standard errors' LREs
};

// Fits every problem from both starts and prints the table recorded in bench/README.md. The
// standard errors of a solved fit are checked for the methods that reach its digits.
TNistSummary FitAllNist(int method, bool checkErrors = true) {
  TNistSummary summary;
  std::vector<double> lres;
  std::vector<double> errorLres;  // of the solved fits, Lanczos1 left out
  std::printf(
      "| Problem | Start 1 LRE | iterations | evaluations | Start 2 LRE | iterations | "
      "evaluations |\n|---|---:|---:|---:|---:|---:|---:|\n");
  for (const test::TNistModel& model : test::NistModels()) {
    const TNistProblem nist = test::LoadNistProblem(model);
    EXPECT_FALSE(nist.Y.empty()) << model.Name;
    if (nist.Y.empty()) continue;
    TNistFit fits[2];
    for (int start = 0; start < 2; ++start) {
      fits[start] = FitNist(nist, start, method);
      EXPECT_TRUE(fits[start].success) << model.Name << " start " << start + 1;
      if (fits[start].smallestLre >= 4.0) ++summary.solved[start];
      lres.push_back(fits[start].smallestLre);
      // Lanczos1's certified residual sum lies at the rounding floor of its data: its s^2,
      // which every error scales with, has no digits to compare.
      if (fits[start].smallestLre >= 4.0 && nist.Name != "Lanczos1") {
        if (checkErrors) {
          EXPECT_GE(fits[start].errorLre, 4.0) << model.Name << " start " << start + 1;
        }
        errorLres.push_back(fits[start].errorLre);
      }
    }
    std::printf("| %s | %.1f | %d | %lld | %.1f | %d | %lld |\n", model.Name, fits[0].smallestLre,
                fits[0].steps, fits[0].evaluations, fits[1].smallestLre, fits[1].steps,
                fits[1].evaluations);
  }
  summary.median = Median(lres);
  std::printf("solved: %d from Start 1, %d from Start 2; median smallest LRE %.2f\n",
              summary.solved[0], summary.solved[1], summary.median);
  summary.errorMedian = Median(errorLres);
  std::printf("standard errors of %zu solved fits: smallest LRE %.2f, median %.2f\n",
              errorLres.size(), *std::min_element(errorLres.begin(), errorLres.end()),
              summary.errorMedian);
  return summary;
}

// A problem counts as solved when every parameter has at least 4 correct digits.
TEST(NistAcceptance, DefaultSettingsSolveTheReferenceProblemsFromBothStarts) {
  test::TMessageRecorder messages;  // the information boxes of the run ends
  const TNistSummary summary = FitAllNist(MethodLevenbergMarquardt);
  EXPECT_GE(summary.solved[0], 26);
  EXPECT_EQ(summary.solved[1], 27);
  EXPECT_GE(summary.median, 8.0);
  EXPECT_GE(summary.errorMedian, 8.0);
}

// The global search with its defaults and the process generator's first state: every
// problem from both starts, BoxBOD from Start 1 included.
TEST(NistAcceptance, GlobalSearchSolvesEveryReferenceProblemFromBothStarts) {
  test::TMessageRecorder messages;
  SeedRandom(1);
  const TNistSummary summary = FitAllNist(MethodGlobalSearch);
  EXPECT_EQ(summary.solved[0], 27);
  EXPECT_EQ(summary.solved[1], 27);
}

// The two derivative-free local methods side by side with their defaults: the simplex
// search solves at least as many problems from the near start as the pattern search.
TEST(NistAcceptance, NelderMeadSolvesAtLeastAsManyAsHookeJeeves) {
  test::TMessageRecorder messages;
  // Their Epsilon of 1e-4 (the pattern's step, the simplex's relative change of the loss)
  // leaves a parameter four digits at best, and its standard error fewer.
  const TNistSummary hookeJeeves = FitAllNist(MethodHookeJeeves, false);
  const TNistSummary nelderMead = FitAllNist(MethodNelderMead, false);
  std::printf("solved from Start 2: Nelder-Mead %d, Hooke-Jeeves %d\n", nelderMead.solved[1],
              hookeJeeves.solved[1]);
  EXPECT_GE(nelderMead.solved[1], hookeJeeves.solved[1]);
}

}  // namespace
}  // namespace sa

// The standard errors of the 27 reference problems with certified answers: at the
// certified parameter values the statistics give the certified standard deviations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/NistProblems.h"
#include "engine/RunHarness.h"
#include "engine/context/RunStatistics.h"

namespace sa::test {
namespace {

// The standard errors of b1..bk at the given values of b1..bk over the problem's rows.
std::vector<double> StandardErrorsAt(const TNistProblem& nist, const std::vector<double>& b) {
  std::vector<std::vector<double>> rows;
  for (std::size_t i = 0; i < nist.Y.size(); ++i) {
    rows.push_back(nist.X[i]);
    rows.back().push_back(nist.Y[i]);
  }
  std::vector<TLastParam> values;
  for (std::size_t k = 0; k < b.size(); ++k) values.push_back({"b" + std::to_string(k + 1), b[k]});
  TProblem problem(nist.VarNames, rows, nist.Formula, values);
  EXPECT_TRUE(problem.compiled) << nist.Name;
  LastParamsToFormula(problem.data, problem.model);
  const TFitStatistics s = StatisticsAtModel(problem.data, problem.model, LossSquares);
  EXPECT_TRUE(s.Available()) << nist.Name;
  // The statistics list the parameters in the model's order (MGH17 names b4 before b3).
  std::vector<std::pair<std::string, double>> errors;
  for (const TParameterStatistics& p : s.Parameters) errors.emplace_back(p.Name, p.StdErr);
  return InParameterOrder(b.size(), errors);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Lanczos1's certified residual sum (1.4e-25) lies at the rounding floor of its data, so
// its residuals, and the s^2 every error scales with, carry no digits to compare.
bool AtTheRoundingFloor(const TNistProblem& nist) {
  return nist.Name == "Lanczos1";
}

TEST(NistStandardErrors, AtTheCertifiedValuesTheErrorsAreTheCertifiedDeviations) {
  std::vector<double> lres;
  for (const TNistModel& model : NistModels()) {
    const TNistProblem nist = LoadNistProblem(model);
    ASSERT_FALSE(nist.Y.empty()) << model.Name;
    const double lre = SmallestLre(StandardErrorsAt(nist, nist.Certified), nist.CertifiedSd);
    std::printf("%-9s smallest LRE of the standard errors %.1f\n", model.Name, lre);
    if (AtTheRoundingFloor(nist)) continue;
    EXPECT_GE(lre, 4.0) << model.Name;
    lres.push_back(lre);
  }
  const double median = Median(lres);
  std::printf("median %.2f over %zu problems\n", median, lres.size());
  EXPECT_GE(median, 8.0);
}

}  // namespace
}  // namespace sa::test

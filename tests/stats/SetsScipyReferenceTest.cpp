// A global fit of four data sets (one rate shared, an amplitude and a baseline per set)
// against SciPy's least_squares on the stacked residuals, and the test of sharing against
// a direct computation from the two fits' sums of squares and degrees of freedom.

#include <gtest/gtest.h>

#include <boost/math/distributions/fisher_f.hpp>
#include <cmath>
#include <numbers>

#include "../PythonReference.h"
#include "../engine/SetsTable.h"
#include "engine/settings/MethodRows.h"

namespace sa::test {
namespace {

const TParameterStatistics& Named(const TFitStatistics& stats, const std::string& name) {
  for (const TParameterStatistics& p : stats.Parameters)
    if (p.Name == name) return p;
  ADD_FAILURE() << "no parameter " << name;
  return stats.Parameters.front();
}

TRunRequest LevenbergMarquardt() {
  TRunRequest request;
  request.Method = MethodLevenbergMarquardt;
  request.Loss = LossSquares;
  request.Limits.EndBox = false;
  return request;
}

// AICc of a normal error model of k fitted parameters and the variance, as every report
// of the program counts it.
double DirectAicc(double rss, int n, int k) {
  const double aic = n * (std::log(2.0 * std::numbers::pi) + std::log(rss / n) + 1.0) + 2.0 * (k + 1);
  return aic + 2.0 * (k + 1.0) * (k + 2.0) / (n - k - 2.0);
}

TEST(SetsScipyReference, GlobalParametersAndErrorsAgreeAndTheSharingTestIsTheExtraSumOfSquares) {
  const std::vector<TReferenceRecord> records = ReadReferenceRecords("tests/stats/sets_reference.py");
  ASSERT_EQ(records.size(), 1u);
  const TReferenceRecord& ref = records.front();
  std::vector<std::vector<double>> ys;
  for (int s = 0; s < 4; ++s) ys.push_back(ref.Numbers("y" + std::to_string(s)));
  TData table = DecaySets(ref.Numbers("x"), ys);
  table.SetFitMode = TSetFitMode::Global;
  table.SharedParams = {"k"};
  TRunRequest request = LevenbergMarquardt();
  request.Settings.ReadTable(table);
  const TSetsFitSummary global = FitSets(table, request);
  ASSERT_TRUE(global.Success);
  ASSERT_TRUE(global.Global && global.Global->Available());

  const auto agrees = [](double ours, double theirs, const std::string& what) {
    EXPECT_NEAR(ours, theirs, 1e-8 * std::fabs(theirs)) << what;
  };
  const TParameterStatistics& k = Named(*global.Global, "k");
  agrees(k.Value, ref.Numbers("k")[0], "k");
  agrees(k.StdErr, ref.Numbers("k")[1], "k's error");
  for (int s = 0; s < 4; ++s) {
    const TFitStatistics& stats = global.Sets[static_cast<std::size_t>(s)].Statistics;
    for (const std::string name : {"a", "c"}) {
      const std::vector<double> theirs = ref.Numbers(name + std::to_string(s));
      agrees(Named(stats, name).Value, theirs[0], name + " of set " + std::to_string(s));
      agrees(Named(stats, name).StdErr, theirs[1], name + "'s error of set " + std::to_string(s));
    }
    // The shared rate has its global error in every set.
    agrees(Named(stats, "k").StdErr, ref.Numbers("k")[1], "k's error in a set");
  }
  agrees(global.Global->Rss, ref.Number("rss"), "rss");

  // The separate fits of the same sets, every parameter per set.
  TData separateTable = DecaySets(ref.Numbers("x"), ys);
  const TSetsFitSummary separate = FitSets(separateTable, request);
  ASSERT_TRUE(separate.Success);
  double rssSeparate = 0.0;
  for (const TSetFit& fit : separate.Sets) rssSeparate += fit.Statistics.Rss;
  const double rssShared = global.Global->Rss;
  const int n = 36, pShared = 9, pSeparate = 12;
  const int dof1 = pSeparate - pShared, dof2 = n - pSeparate;
  const double f = ((rssShared - rssSeparate) / dof1) / (rssSeparate / dof2);
  const double p = boost::math::cdf(boost::math::complement(boost::math::fisher_f(dof1, dof2), f));

  ASSERT_TRUE(global.Comparison);
  const TSetsComparison& c = *global.Comparison;
  ASSERT_TRUE(c.Ok()) << c.Refusal;
  EXPECT_EQ(c.Dof1, dof1);
  EXPECT_EQ(c.Dof2, dof2);
  EXPECT_NEAR(c.F, f, 1e-7 * f);
  EXPECT_NEAR(c.P, p, 1e-7 * p);
  EXPECT_NEAR(c.AiccShared, DirectAicc(rssShared, n, pShared), 1e-9 * std::fabs(c.AiccShared));
  EXPECT_NEAR(c.AiccSeparate, DirectAicc(rssSeparate, n, pSeparate), 1e-8 * std::fabs(c.AiccSeparate));
  EXPECT_EQ(c.SharingConsistent, p >= 0.05);
  EXPECT_EQ(c.Verdict, p >= 0.05 ? "the data are consistent with one shared value"
                                 : "the data are not consistent with one shared value");
}

}  // namespace
}  // namespace sa::test

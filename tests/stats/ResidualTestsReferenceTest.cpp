// The residual tests, the model comparison and the dependencies against independent
// computations: SciPy's normaltest, the exact runs distribution in rational arithmetic, the
// F test, AICc and Akaike weights from their formulas (uncertainty_reference.py).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PythonReference.h"
#include "engine/RunHarness.h"
#include "engine/context/RunStatistics.h"
#include "stats/ModelComparison.h"
#include "stats/ResidualDiagnostics.h"

namespace sa::test {
namespace {

// Holds the normality test, the runs test, CompareModels and Dependencies to figures taken from a
// Python script. Records picks the reference cases of one kind. Residual cases go straight to the
// tests, while a comparison case first passes through StatisticsAt, which builds a problem and
// takes its statistics at the given parameter values. Numbers are matched to a relative tolerance,
// the sentences of the diagnoses by a characteristic phrase. Small inputs written out by hand add
// residuals without a test result and parameters that are ambiguous.
constexpr double Tolerance = 1e-9;

// The margin scales with the expected value: 200 may be off by 2e-7, 0.05 by only 5e-11. An
// expected 0 leaves no margin and has to be met exactly.
void ExpectRelative(double actual, double expected, const std::string& what) {
  EXPECT_NEAR(actual, expected, std::abs(expected) * Tolerance) << what;
}

// The static list is filled on the first call and shared by later ones, so the reference is read
// once per process. Filtering keeps the order of the records, which lets a test address a case by
// its index. A kind that does not occur gives an empty list, not an error.
std::vector<TReferenceRecord> Records(const std::string& kind) {
  static const std::vector<TReferenceRecord> all =
      ReadReferenceRecords("tests/stats/uncertainty_reference.py");
  std::vector<TReferenceRecord> out;
  for (const TReferenceRecord& r : all)
    if (r.Text("kind") == kind) out.push_back(r);
  return out;
}

TEST(ResidualTests, NormalityAndRunsAgreeWithScipyAndTheExactDistribution) {
  const std::vector<TReferenceRecord> cases = Records("residuals");
  // Without this count an empty list would skip the loop and the test would pass without checking
  // anything.
  ASSERT_EQ(cases.size(), 3u);
  for (const TReferenceRecord& ref : cases) {
    SCOPED_TRACE(ref.name);
    const std::vector<double> r = ref.Numbers("r");
    const TNormalityTest normal = NormalityTest(r);
    ASSERT_TRUE(normal.Available);
    ExpectRelative(normal.K2, ref.Number("k2"), "K^2");
    ExpectRelative(normal.P, ref.Number("normal_p"), "normality p");
    const TRunsTest runs = RunsTest(r);
    ASSERT_TRUE(runs.Available);
    EXPECT_EQ(runs.Runs, static_cast<int>(ref.Number("runs")));
    ExpectRelative(runs.P, ref.Number("runs_p"), "runs p");
  }
}

TEST(ResidualTests, TooFewOrOneSidedResidualsHaveNoTestAndSaySo) {
  // One value short of the eight that the normality words ask for.
  const std::vector<double> seven = {1, -2, 3, -4, 5, -6, 7};
  EXPECT_FALSE(NormalityTest(seven).Available);
  // Ten values, so their number is not what stops the runs test: nine are positive, the 0 counts
  // for neither sign, and no negative one is left to form runs with.
  const std::vector<double> positive = {1, 2, 0, 3, 4, 5, 6, 7, 8, 9};
  const TRunsTest runs = RunsTest(positive);
  EXPECT_FALSE(runs.Available);
  EXPECT_EQ(runs.Positive, 9) << "a residual of exactly 0 has no sign";

  // Statistics without figures are enough here, because the normality and runs words come from the
  // residuals passed beside them.
  TFitStatistics none = MissingStatistics({{"a", 1.0}}, TStatisticsGap::TooFewRows);
  const TResidualDiagnostics d = DiagnoseResiduals(none, seven);
  EXPECT_NE(d.NormalityWords.find("at least 8"), std::string::npos) << d.NormalityWords;
  EXPECT_TRUE(DiagnoseResiduals(none, positive).RunsWords.find("both signs") != std::string::npos);
}

TEST(ResidualTests, FewRunsReadAsASystematicDeviation) {
  const std::vector<TReferenceRecord> cases = Records("residuals");
  TFitStatistics none = MissingStatistics({{"a", 1.0}}, TStatisticsGap::TooFewRows);
  // The index follows the order of the records: the third residual case is the one with few runs
  // and a non-normal shape, the first is the unremarkable one used as the counterpart below.
  const TResidualDiagnostics d = DiagnoseResiduals(none, cases[2].Numbers("r"));
  EXPECT_NE(d.RunsWords.find("deviates systematically"), std::string::npos) << d.RunsWords;
  EXPECT_NE(d.NormalityWords.find("do not look normally"), std::string::npos);
  const TResidualDiagnostics fine = DiagnoseResiduals(none, cases[0].Numbers("r"));
  EXPECT_NE(fine.RunsWords.find("no sign of a systematic"), std::string::npos) << fine.RunsWords;
  EXPECT_NE(fine.NormalityWords.find("consistent with a normal"), std::string::npos);
}

// The statistics of a fit at given values over the reference rows.
TFitStatistics StatisticsAt(const TReferenceRecord& ref, const std::string& tag) {
  const std::vector<double> x = ref.Numbers("x"), y = ref.Numbers("y");
  std::vector<std::vector<double>> rows;
  // The observed value goes last in a row, after the model's columns.
  for (std::size_t i = 0; i < x.size(); ++i) rows.push_back({x[i], y[i]});
  std::vector<TLastParam> values;
  const std::vector<double> v = ref.Numbers("values_" + tag);
  // Names and values are separate lists in the record and belong together by position.
  for (std::size_t k = 0; k < v.size(); ++k)
    values.push_back({ref.words.at("params_" + tag)[k], v[k]});
  TProblem problem({"S"}, rows, ref.Text("model_" + tag), values);
  EXPECT_TRUE(problem.compiled);
  // The statistics are taken at the values the model holds, so the given values must be put into
  // it before StatisticsAtModel runs.
  LastParamsToFormula(problem.data, problem.model);
  return StatisticsAtModel(problem.data, problem.model, LossSquares);
}

TEST(ModelComparison, FTestAiccAndWeightsEqualTheDirectComputation) {
  const std::vector<TReferenceRecord> cases = Records("comparison");
  ASSERT_EQ(cases.size(), 1u);
  const TReferenceRecord& ref = cases[0];
  const TFitStatistics a = StatisticsAt(ref, "a"), b = StatisticsAt(ref, "b");
  // The simpler model goes first, and true declares it nested in the second. Only the addresses of
  // a and b are handed over.
  const TModelComparison c = CompareModels({"A", &a}, {"B", &b}, true);
  ASSERT_TRUE(c.Ok()) << c.Refusal;
  ExpectRelative(c.F, ref.Number("f"), "F");
  ExpectRelative(c.P, ref.Number("p"), "p of F");
  // One degree of freedom in the numerator because B has one free parameter more than A; the 9 are
  // the rows left over after fitting B.
  EXPECT_EQ(c.DofNumerator, 1);
  EXPECT_EQ(c.DofDenominator, 9);
  ExpectRelative(c.AiccA, ref.Numbers("aicc")[0], "AICc of A");
  ExpectRelative(c.AiccB, ref.Numbers("aicc")[1], "AICc of B");
  ExpectRelative(c.WeightA, ref.Numbers("weights")[0], "weight of A");
  ExpectRelative(c.WeightB, ref.Numbers("weights")[1], "weight of B");
  EXPECT_NE(c.AiccWords.find("The probability that model B is the better one: 68.5 %"),
            std::string::npos)
      << c.AiccWords;
  EXPECT_NE(c.FWords.find("fits significantly better"), std::string::npos) << c.FWords;

  // Not nested: the same criteria, no F test; the names swapped, the weights swap.
  const TModelComparison swapped = CompareModels({"B", &b}, {"A", &a}, false);
  EXPECT_FALSE(swapped.Nested);
  EXPECT_TRUE(swapped.FWords.empty());
  // A's weight now stands in the second place, and the AICc difference changes its sign with the
  // order.
  EXPECT_DOUBLE_EQ(swapped.WeightB, c.WeightA);
  EXPECT_DOUBLE_EQ(swapped.DeltaAicc, -c.DeltaAicc);
}

TEST(ModelComparison, RefusesWhatCannotBeCompared) {
  // A copy, not a reference: the list returned by Records is gone at the end of this statement.
  const TReferenceRecord ref = Records("comparison")[0];
  const TFitStatistics a = StatisticsAt(ref, "a"), b = StatisticsAt(ref, "b");
  const TFitStatistics missing = MissingStatistics({{"a", 1.0}}, TStatisticsGap::NotFinite);
  struct TCase {
    const TFitStatistics* first;
    const TFitStatistics* second;
    bool nested;
    std::string refusal;
  };
  // Only the row count differs from a, so a refusal can come from nothing but the count.
  const TFitStatistics fewer = [&] {
    TFitStatistics s = a;
    s.Rows -= 1;
    return s;
  }();
  // The first two cases claim nesting with a first model that has more parameters than the second,
  // or just as many. The last two do not claim it, so their refusals do not depend on the F test.
  for (const TCase& c : std::vector<TCase>{
           {&b, &a, true, "must have fewer free parameters"},
           {&a, &a, true, "must have fewer free parameters"},
           {&missing, &a, false, "has no statistics"},
           {&fewer, &b, false, "different number of observations"},
       }) {
    const TModelComparison out = CompareModels({"A", c.first}, {"B", c.second}, c.nested);
    EXPECT_NE(out.Refusal.find(c.refusal), std::string::npos) << out.Refusal;
  }
}

TEST(Dependency, TwoParametersDependAsTheirCorrelationSquaredAndAmbiguousOnesAreFlagged) {
  const TReferenceRecord ref = Records("comparison")[0];
  const TFitStatistics a = StatisticsAt(ref, "a");
  const std::vector<double> d = Dependencies(a);
  // The correlation matrix is stored flat, so index 1 is row 0, column 1. With two parameters each
  // has only the other to depend on, and both get the same figure: a correlation of 0.9 would give
  // 0.81 twice.
  const double r = a.Correlation[1];
  ExpectRelative(d[0], r * r, "dependency of Vmax");
  ExpectRelative(d[1], r * r, "dependency of Km");
  EXPECT_TRUE(DiagnoseResiduals(a, {}).DependencyWords.empty());

  // a*b*x: neither is identifiable, both are flagged.
  TProblem product({"x"}, {{1, 2.1}, {2, 3.9}, {3, 6.2}, {4, 8.1}}, "a*b*x",
                   {{"a", 1.0}, {"b", 2.0}});
  // At a = 1, b = 2 the derivatives are 2x for a and x for b. One is a multiple of the other, so
  // the rows fix only the product, and both dependencies are set to exactly 1.
  LastParamsToFormula(product.data, product.model);
  const TFitStatistics p = StatisticsAtModel(product.data, product.model, LossSquares);
  EXPECT_EQ(Dependencies(p), (std::vector<double>{1.0, 1.0}));
  EXPECT_NE(DiagnoseResiduals(p, {}).DependencyWords.find("Ambiguous: the data cannot separate it "
                                                          "from the others"),
            std::string::npos);

  // Two nearly equal rates: identifiable, but beyond 0.9999.
  TProblem twin({"x"}, {{0, 2.0}, {1, 1.2}, {2, 0.74}, {3, 0.45}, {4, 0.27}, {5, 0.17}},
                "a*exp(-k*x)+b*exp(-(k+0.001)*x)", {{"a", 1.0}, {"b", 1.0}, {"k", 0.5}});
  LastParamsToFormula(twin.data, twin.model);
  const TFitStatistics t = StatisticsAtModel(twin.data, twin.model, LossSquares);
  // A parameter that is not identifiable would have the dependency 1 and pass the threshold
  // anyway; this makes sure that the near-coincidence itself is measured.
  ASSERT_FALSE(t.AnyNotIdentifiable());
  const std::vector<double> dt = Dependencies(t);
  EXPECT_GT(dt[0], AmbiguousDependency);
  // The words list the parameters as the formula first names them, a, k, b, not in the order a, b,
  // k in which the values were given.
  EXPECT_NE(DiagnoseResiduals(t, {}).DependencyWords.find(": a, k, b."), std::string::npos)
      << DiagnoseResiduals(t, {}).DependencyWords;
}

}  // namespace
}  // namespace sa::test

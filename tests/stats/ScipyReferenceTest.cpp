// The program's statistics against an independent computation by SciPy and NumPy
// (scipy_reference.py, run here with the system's python3): the covariance, errors,
// intervals, t, p and both bands of a linear and a nonlinear model, weighted and not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PythonReference.h"
#include "engine/RunHarness.h"
#include "engine/context/RunStatistics.h"

namespace sa::test {
namespace {

// Relative agreement the comparison asks for: far above the rounding of either side, far
// below any difference of formula.
constexpr double Tolerance = 1e-9;

// One case of the script's output. The map keeps each remaining key as a flat list of numbers, so
// a scalar such as the observation variance is a list of one, and a missing "w" key marks an
// unweighted case.
struct TReference {
  std::string name;
  std::string model;
  std::vector<std::string> params;
  std::map<std::string, std::vector<double>> numbers;
};

std::vector<TReference> ReadReferences() {
  std::vector<TReference> references;
  for (const TReferenceRecord& record : ReadReferenceRecords("tests/stats/scipy_reference.py")) {
    // This reference is used only until the next emplace_back, which may move the elements.
    TReference& ref = references.emplace_back();
    ref.name = record.name;
    ref.model = record.Text("model");
    ref.params = record.words.at("params");
    for (const auto& [key, words] : record.words)
      if (key != "model" && key != "params") ref.numbers[key] = record.Numbers(key);
  }
  return references;
}

// The largest relative difference met, printed at the end for the record.
double largestDifference = 0.0;

// The allowed difference scales with the expected value: 200 may be off by 2e-7, while an expected
// zero would demand exact equality. A size mismatch returns from this helper only, so the calling
// test goes on to its next comparison.
void ExpectClose(const std::vector<double>& actual, const std::vector<double>& expected,
                 const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(actual[i], expected[i], std::abs(expected[i]) * Tolerance)
        << what << " [" << i << "]";
    largestDifference =
        std::max(largestDifference, std::abs(actual[i] - expected[i]) / std::abs(expected[i]));
  }
}

TEST(ScipyReference, CovarianceIntervalsAndBandsAgreeWithAnIndependentComputation) {
  const std::vector<TReference> references = ReadReferences();
  // Without this count, a script that printed no records would let the loop below pass with
  // nothing compared.
  ASSERT_EQ(references.size(), 3u);
  for (const TReference& ref : references) {
    SCOPED_TRACE(ref.name);
    const std::vector<double>& x = ref.numbers.at("x");
    const std::vector<double>& y = ref.numbers.at("y");
    // The presence of weights decides two things that must match: the third column of each row and
    // the loss given to StatisticsAtModel.
    const bool weighted = ref.numbers.count("w") != 0;
    std::vector<std::vector<double>> rows;
    for (std::size_t i = 0; i < x.size(); ++i) {
      rows.push_back({x[i], y[i]});
      if (weighted) rows.back().push_back(ref.numbers.at("w")[i]);
    }
    // The parameter values come from the reference, paired with the names by position. No fit is
    // run here, so a difference in the statistics can't come from an optimiser stopping elsewhere.
    std::vector<TLastParam> values;
    for (std::size_t k = 0; k < ref.params.size(); ++k)
      values.push_back({ref.params[k], ref.numbers.at("values")[k]});
    TProblem problem({"x"}, rows, ref.model, values);
    ASSERT_TRUE(problem.compiled);
    LastParamsToFormula(problem.data, problem.model);

    const TFitStatistics s = StatisticsAtModel(problem.data, problem.model,
                                               weighted ? LossWeightedSquares : LossSquares);
    ASSERT_TRUE(s.Available());
    EXPECT_FALSE(s.AnyNotIdentifiable());
    ExpectClose(s.Covariance, ref.numbers.at("covariance"), "covariance");
    // Collected in the order of s.Parameters, and ExpectClose compares by index, so the script has
    // to list its figures in that same order.
    std::vector<double> se, low, high, t, p;
    for (const TParameterStatistics& q : s.Parameters) {
      se.push_back(q.StdErr);
      low.push_back(q.CiLow);
      high.push_back(q.CiHigh);
      t.push_back(q.T);
      p.push_back(q.P);
    }
    ExpectClose(se, ref.numbers.at("stderr"), "standard errors");
    ExpectClose(low, ref.numbers.at("ci_low"), "interval low");
    ExpectClose(high, ref.numbers.at("ci_high"), "interval high");
    ExpectClose(t, ref.numbers.at("t"), "t");
    ExpectClose(p, ref.numbers.at("p"), "p");
    ExpectClose({s.ObservationVariance}, ref.numbers.at("observation_variance"),
                "variance of an observation");

    const std::vector<TFittedPoint> curve =
        CurveWithBands(problem.data, problem.model, s, ref.numbers.at("band_x"));
    std::vector<double> confidence, prediction;
    for (const TFittedPoint& point : curve) {
      // A point that fails here ends the whole test, including the references still to come,
      // unlike a failure inside ExpectClose.
      ASSERT_TRUE(point.Ok);
      confidence.push_back(point.Confidence);
      prediction.push_back(point.Prediction);
    }
    ExpectClose(confidence, ref.numbers.at("confidence"), "confidence band");
    ExpectClose(prediction, ref.numbers.at("prediction"), "prediction band");
  }
  // Reached only when no ASSERT in the test body itself has failed; the figure covers all
  // quantities of all references.
  std::printf("largest relative difference from SciPy/NumPy: %.2g\n", largestDifference);
}

}  // namespace
}  // namespace sa::test

// The statistics of a model over its table: at the end of every method's run, with the
// weights and the note of its loss, and the bands along a curve and at the rows.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "MessageRecorder.h"
#include "engine/RunHarness.h"
#include "engine/context/RunStatistics.h"

namespace sa::test {
namespace {

// Checks the statistics of a model over its rows, from the end of a fit run down to the bands at
// single points. Most tests build a TProblem, move its parameter values into the model with
// LastParamsToFormula and then call StatisticsAtModel; values or limits changed later need that
// transfer again. The resulting figures feed RowsWithBands, CurveWithBands and AddBands, which may
// be given another table than the one the figures come from. Expected values come from closed
// formulas or from a second route to the same figure, compared exactly where both routes should do
// the same arithmetic.
TEST(RunStatistics, EveryMethodEndsWithTheStatisticsOfTheParametersItWroteBack) {
  TMessageRecorder messages;  // the information box of each end
  for (int method = 0; method < MethodCount; ++method) {
    std::unique_ptr<TProblem> problem = NoisyLine(1.0, 0.5);
    TRecordingReceiver receiver;
    const TFitStatistics* atEnd = nullptr;
    // Declared after the problem and the receiver, so it is destroyed before them and the run
    // never outlives what it works on. The callback below captures this pointer by reference and
    // must not be called before it is set.
    std::unique_ptr<TFitRun> run;
    // The window reads them inside its end report.
    receiver.onEnd = [&](TFormula&, bool) {
      if (run->Summary().Statistics) atEnd = &*run->Summary().Statistics;
    };
    run = StartRun(*problem, receiver, {method, LossSquares, ScheduleGeometric}, EveryReport(3000));
    run->WaitFor();
    ASSERT_TRUE(receiver.EndSuccess()) << method;
    ASSERT_NE(atEnd, nullptr) << method;
    // The same address, not just equal figures: what the end report saw is the object the summary
    // still holds. The pointer is valid only as long as the run lives.
    EXPECT_EQ(atEnd, &*run->Summary().Statistics);
    ASSERT_TRUE(atEnd->Available()) << method;
    ASSERT_EQ(atEnd->ParameterCount(), 2);
    for (int k = 0; k < 2; ++k) {
      // Compared exactly, since the statistics must describe the very values written back and not
      // a nearby step of the search.
      EXPECT_EQ(atEnd->Parameters[static_cast<std::size_t>(k)].Value,
                problem->data.LastParams[static_cast<std::size_t>(k)].Value)
          << method;
    }
    // No LastParamsToFormula here: the model must still hold the final parameters after the run,
    // or the recomputed figures would differ.
    const TFitStatistics again = StatisticsAtModel(problem->data, problem->model, LossSquares);
    EXPECT_EQ(again.S2, atEnd->S2) << method;
    EXPECT_EQ(again.Covariance, atEnd->Covariance) << method;
    // Five rows less the two parameters a and b.
    EXPECT_EQ(atEnd->Dof, 3);
  }

  // A run that fails has none.
  TProblem constant({"x"}, {{0, 1}, {1, 2}}, "2*x");
  // The formula 2*x names no parameter to fit; the run ends without success and its summary leaves
  // the statistics unset.
  TRecordingReceiver receiver;
  auto run = RunToEnd(constant, receiver, {MethodHookeJeeves, LossSquares, 0});
  EXPECT_FALSE(receiver.EndSuccess());
  EXPECT_FALSE(run->Summary().Statistics);
}

TEST(RunStatistics, RankDeficientModelsNameTheParametersTheyCannotTellApart) {
  struct TCase {
    const char* model;
    std::vector<TLastParam> values;
    std::vector<bool> identifiable;
  };
  // What counts is whether the derivative columns are multiples of each other. In the second model
  // a and c share the column exp(-b*x), while b and d have columns of their own. In the third, at
  // b = d = 0.5, the columns of a and c are equal and that of d is twice that of b, because c = 2
  // and a = 1.
  const TCase cases[] = {
      {"a*b*x", {{"a", 2.0}, {"b", 1.0}}, {false, false}},
      {"a*exp(-b*x)+c*exp(-b*x)+d",
       {{"a", 1.0}, {"b", 0.5}, {"c", 2.0}, {"d", 1.0}},
       {false, true, false, true}},
      // The two exponentials coincide at the fitted point only: there, too, the amplitudes
      // cannot be told apart, nor the rates.
      {"a*exp(-b*x)+c*exp(-d*x)",
       {{"a", 1.0}, {"b", 0.5}, {"c", 2.0}, {"d", 0.5}},
       {false, false, false, false}},
  };
  std::vector<std::vector<double>> rows;
  // The amplitude 3 is the sum of a = 1 and c = 2. The small term repeats 0, 0.01, 0.02, so the
  // residuals are not all zero: row 5 gets 0.02.
  for (int i = 0; i < 8; ++i)
    rows.push_back({double(i), 3.0 * std::exp(-0.5 * i) + 0.01 * (i % 3)});
  for (const TCase& c : cases) {
    TProblem problem({"x"}, rows, c.model, c.values);
    ASSERT_TRUE(problem.compiled) << c.model;
    LastParamsToFormula(problem.data, problem.model);
    const TFitStatistics s = StatisticsAtModel(problem.data, problem.model, LossSquares);
    // A rank deficiency does not take the statistics away as a whole; it costs only the parameters
    // concerned their standard errors, which become NaN.
    ASSERT_TRUE(s.Available()) << c.model;
    EXPECT_TRUE(s.AnyNotIdentifiable()) << c.model;
    for (std::size_t k = 0; k < c.identifiable.size(); ++k) {
      EXPECT_EQ(s.Parameters[k].Identifiable, c.identifiable[k]) << c.model << " " << k;
      EXPECT_EQ(std::isnan(s.Parameters[k].StdErr), !c.identifiable[k]) << c.model << " " << k;
    }
  }
}

TEST(RunStatistics, FixedParametersAndParametersOnABoundAreMarked) {
  std::unique_ptr<TProblem> problem = NoisyLine(2.0, 1.0);
  // Limits are matched by name, not by position: b is listed first and held fixed, while a is free
  // with an upper bound of 2.0, exactly its current value.
  problem->data.ParamLimits = {{"b", true, std::nullopt, std::nullopt}, {"a", false, std::nullopt, 2.0}};
  LastParamsToFormula(problem->data, problem->model);
  const TFitStatistics s = StatisticsAtModel(problem->data, problem->model, LossSquares);
  ASSERT_TRUE(s.Available());
  EXPECT_EQ(s.FreeParameters, 1);
  // A fixed parameter costs no degree of freedom: five rows less the one free parameter. A
  // parameter on its bound still counts as free and keeps its standard error.
  EXPECT_EQ(s.Dof, 4);
  EXPECT_FALSE(s.Parameters[0].Fixed);
  EXPECT_TRUE(s.Parameters[0].OnBound);
  EXPECT_FALSE(std::isnan(s.Parameters[0].StdErr));
  EXPECT_TRUE(s.Parameters[1].Fixed);
  EXPECT_TRUE(std::isnan(s.Parameters[1].StdErr));
  // The slope's error through the origin shifted by b: s / sqrt(sum x^2).
  double rss = 0.0, sxx = 0.0;
  // With b fixed the only derivative column is x, so the covariance shrinks to the single number
  // s^2 / sum x^2, where s^2 is the residual sum over 4.
  for (const TDataRec& row : problem->data.Rows) {
    rss += std::pow(row.Y - 2.0 * row.X[0] - 1.0, 2);
    sxx += row.X[0] * row.X[0];
  }
  EXPECT_NEAR(s.Parameters[0].StdErr, std::sqrt(rss / 4 / sxx), 1e-14);
}

TEST(RunStatistics, TheLossDecidesTheWeightsAndWhetherTheFiguresAreAnApproximation) {
  // The third number of each row is its weight; the weights 1, 2, 1, 4, 1 add up to 9.
  TProblem problem({"x"}, {{0, 1.1, 1}, {1, 2.9, 2}, {2, 5.05, 1}, {3, 6.95, 4}, {4, 9.0, 1}},
                   "a*x+b", {{"a", 2.0}, {"b", 1.0}});
  LastParamsToFormula(problem.data, problem.model);
  struct TCase {
    int loss;
    bool weighted;
    bool approximation;
  };
  // Only the weighted squares use the weights. The likelihood loss counts as exact like the plain
  // squares, whereas the weighted absolute loss gets unweighted figures marked as an
  // approximation.
  const TCase cases[] = {
      {LossSquares, false, false},        {LossAbsolute, false, true},
      {LossWeightedSquares, true, false}, {LossWeightedAbsolute, false, true},
      {LossLikelihood, false, false},     {LossNormalisation, false, true},
      {LossUserDefined, false, true},
  };
  const TFitStatistics plain = StatisticsAtModel(problem.data, problem.model, LossSquares);
  for (const TCase& c : cases) {
    const TFitStatistics s = StatisticsAtModel(problem.data, problem.model, c.loss);
    EXPECT_EQ(s.Weighted, c.weighted) << c.loss;
    EXPECT_EQ(s.LeastSquaresApproximation, c.approximation) << c.loss;
    // Must hold in both directions: losses without weights give exactly the plain covariance, and
    // the weighted one has to differ from it.
    EXPECT_EQ(s.Covariance == plain.Covariance, !c.weighted) << c.loss;
  }
  // The weighted figures are those of the rows' weights W / sum W.
  const TFitStatistics weighted =
      StatisticsAtModel(problem.data, problem.model, LossWeightedSquares);
  double rss = 0.0;
  for (const TDataRec& row : problem.data.Rows) {
    const double r = row.Y - (2.0 * row.X[0] + 1.0);
    // The row x = 1 has the residual 2.9 - 3 = -0.1 and the weight 2, and so adds 2/9 * 0.01,
    // about 0.0022.
    rss += row.W / 9.0 * r * r;
  }
  EXPECT_NEAR(weighted.Rss, rss, 1e-15);
}

TEST(RunStatistics, TheModelsColumnsAndWeightSymbolComeFromTheTable) {
  // Columns in another order than the model names them, and Weight used by the model.
  TProblem problem({"u", "v"}, {{1, 0, 2.0}, {2, 1, 2.5}, {0, 3, 4.1}, {5, 2, 8.9}, {3, 3, 7.2}},
                   "a*v+b*u+0*Weight", {{"a", 1.0}, {"b", 1.5}});
  // The term 0*Weight changes no value, yet the model can be evaluated only if the symbol is
  // supplied from the table.
  LastParamsToFormula(problem.data, problem.model);
  const TFitStatistics s = StatisticsAtModel(problem.data, problem.model, LossSquares);
  ASSERT_TRUE(s.Available());
  // The same fit written out by hand: columns v and u.
  std::vector<double> jacobian, observed, fitted;
  for (const TDataRec& row : problem.data.Rows) {
    // One pair per row in the order of the parameters: the derivative by a is v, the second
    // column, and that by b is u, the first. The row (1, 0) gives 0, 1 and the fitted value 1.5.
    jacobian.insert(jacobian.end(), {row.X[1], row.X[0]});
    observed.push_back(row.Y);
    fitted.push_back(1.0 * row.X[1] + 1.5 * row.X[0]);
  }
  TStatisticsInput input;
  input.Parameters = {{"a", 1.0}, {"b", 1.5}};
  input.Jacobian = jacobian;
  input.Observed = observed;
  input.Fitted = fitted;
  const TFitStatistics byHand = ComputeFitStatistics(input);
  // All four entries of the 2 x 2 matrix. The margin is relative because the two routes may round
  // differently.
  for (std::size_t k = 0; k < 4; ++k)
    EXPECT_NEAR(s.Covariance[k], byHand.Covariance[k], 1e-14 * std::abs(byHand.Covariance[k]));
}

TEST(RunStatistics, ARowWithoutDerivativeIsNamedAndTheCurveGoesOnAfterAFailedPoint) {
  // d sqrt(a*x) / da is x / (2 sqrt(a x)): 0/0 at the row x = 0.
  TProblem problem({"x"}, {{1, 1.0}, {0, 0.1}, {4, 2.1}}, "sqrt(a*x)+b", {{"a", 1.0}, {"b", 0.0}});
  LastParamsToFormula(problem.data, problem.model);
  const TFitStatistics s = StatisticsAtModel(problem.data, problem.model, LossSquares);
  EXPECT_EQ(s.Gap, TStatisticsGap::NotDifferentiable);
  // Counted from 0, whereas the note for the user counts from 1 and says row 2. The model does
  // have a value there, 0; only the derivative by a is missing.
  EXPECT_EQ(s.GapRow, 1);
  EXPECT_EQ(StatisticsNotes(s).at(0),
            "No statistics: the model has no value or no derivative at row 2 at the fitted "
            "parameters.");

  TProblem logs({"x"}, {{1, 0.1}, {2, 0.8}, {3, 1.0}, {4, 1.5}}, "a*ln(x)+b",
                {{"a", 1.0}, {"b", 0.0}});
  LastParamsToFormula(logs.data, logs.model);
  const TFitStatistics fit = StatisticsAtModel(logs.data, logs.model, LossSquares);
  ASSERT_TRUE(fit.Available());
  // Points with and without a logarithm alternate, so each valid point comes directly after a
  // failed one and would show a failure that carries over.
  const std::vector<double> xs = {-1.0, 2.0, 0.0, 3.0};
  const std::vector<TFittedPoint> curve = CurveWithBands(logs.data, logs.model, fit, xs);
  ASSERT_EQ(curve.size(), 4u);
  EXPECT_FALSE(curve[0].Ok);
  // A failed point keeps its place in the result, with NaN for its band, so the indexes still
  // match xs.
  EXPECT_TRUE(std::isnan(curve[0].Confidence));
  EXPECT_TRUE(curve[1].Ok);
  EXPECT_FALSE(curve[2].Ok);
  EXPECT_TRUE(curve[3].Ok);
  EXPECT_EQ(curve[3].X, 3.0);
  EXPECT_EQ(curve[3].Fitted, 1.0 * std::log(3.0));
  // At a row, the curve's bands are the row's.
  const std::vector<TFittedPoint> rows = RowsWithBands(logs.data, logs.model, fit);
  EXPECT_EQ(rows[2].Fitted, curve[3].Fitted);
  EXPECT_EQ(rows[2].Confidence, curve[3].Confidence);
  EXPECT_EQ(rows[2].Prediction, curve[3].Prediction);
  // The prediction band covers the scatter of a new observation on top of the uncertainty of the
  // curve, so it has to be the wider one.
  EXPECT_GT(rows[2].Prediction, rows[2].Confidence);
}

TEST(RunStatistics, ExcludedRowsTakeNoPartYetKeepTheirBands) {
  // The excluded row x = -2 has no logarithm: it must not cost the fit its statistics.
  const std::vector<std::vector<double>> kept = {
      {1, 0.1, 1}, {2, 0.8, 2}, {3, 1.0, 1}, {4, 1.5, 4}, {5, 1.7, 1}};
  std::vector<std::vector<double>> all = kept;
  // The two extra rows land at index 2 and, after the next line, at index 6. The second has a
  // logarithm but an observation far off the curve, which would change the fit if it were counted.
  all.insert(all.begin() + 2, {-2, 9.0, 3});
  all.push_back({2.5, -4.0, 0.5});
  TProblem with({"x"}, all, "a*ln(x)+b", {{"a", 1.0}, {"b", 0.1}});
  // The marks must be set before the statistics are taken. Both kinds, Excluded and Outlier, keep
  // a row out of the fit.
  with.data.Rows[2].Mark = TRowMark::Excluded;
  with.data.Rows[6].Mark = TRowMark::Outlier;
  TProblem without({"x"}, kept, "a*ln(x)+b", {{"a", 1.0}, {"b", 0.1}});
  for (TProblem* p : {&with, &without}) LastParamsToFormula(p->data, p->model);

  // With weights, the sum that normalises them must leave the marked rows out as well: 9, not the
  // 12.5 of all seven rows.
  for (const int loss : {LossSquares, LossWeightedSquares}) {
    SCOPED_TRACE(loss);
    const TFitStatistics a = StatisticsAtModel(with.data, with.model, loss);
    const TFitStatistics b = StatisticsAtModel(without.data, without.model, loss);
    ASSERT_TRUE(a.Available());
    EXPECT_EQ(a.Rows, 5);
    // Exact equality: the marked rows may not leave even a rounding difference behind.
    EXPECT_EQ(a.Rss, b.Rss);
    EXPECT_EQ(a.R2, b.R2);
    EXPECT_EQ(a.Covariance, b.Covariance);
    // The rows in the fit have the bands they have without the others; the excluded row in
    // the model's domain has the curve's band at its x.
    const std::vector<TFittedPoint> rowsA = RowsWithBands(with.data, with.model, a);
    const std::vector<TFittedPoint> rowsB = RowsWithBands(without.data, without.model, b);
    ASSERT_EQ(rowsA.size(), 7u);
    // Pairs of the same row in both tables: after the inserted row at index 2 the positions are
    // shifted by one, so 3 belongs to 2.
    for (const auto& [i, j] : {std::pair{0, 0}, {1, 1}, {3, 2}, {4, 3}, {5, 4}}) {
      EXPECT_EQ(rowsA[i].Confidence, rowsB[j].Confidence) << i;
      EXPECT_EQ(rowsA[i].Prediction, rowsB[j].Prediction) << i;
    }
    // The row x = -2 has no band because the model has no value there, not because it is excluded;
    // the other marked row gets one.
    EXPECT_FALSE(rowsA[2].Ok);
    const std::vector<double> at = {2.5};
    EXPECT_EQ(rowsA[6].Confidence, CurveWithBands(with.data, with.model, a, at)[0].Confidence);
  }
}

TEST(RunStatistics, TheRowsResultsTakeTheirBandsOnlyFromStatisticsThatHaveThem) {
  TProblem logs({"x"}, {{1, 0.1}, {2, 0.8}, {-3, 1.0}, {4, 1.5}, {5, 1.7}}, "a*ln(x)+b",
                {{"a", 1.0}, {"b", 0.0}});
  LastParamsToFormula(logs.data, logs.model);
  // Without the row x = -3, where the model has no value, the fit has statistics.
  TProblem fitted({"x"}, {{1, 0.1}, {2, 0.8}, {4, 1.5}, {5, 1.7}}, "a*ln(x)+b",
                  {{"a", 1.0}, {"b", 0.0}});
  LastParamsToFormula(fitted.data, fitted.model);
  const TFitStatistics fit = StatisticsAtModel(fitted.data, fitted.model, LossSquares);
  ASSERT_TRUE(fit.Available());

  std::vector<TRowResult> results = ComputeRowResults(logs.data, logs.model);
  // Fills the bands into the results by row, so the results must come from the same table that is
  // passed along, while the statistics may come from another fit.
  AddBands(results, logs.data, logs.model, fit);
  const std::vector<TFittedPoint> points = RowsWithBands(logs.data, logs.model, fit);
  for (std::size_t i : {0u, 1u, 3u, 4u}) {
    // The bands are optional values and must be known to be there before they are dereferenced.
    ASSERT_TRUE(results[i].Confidence() && results[i].Prediction()) << i;
    EXPECT_EQ(*results[i].Confidence(), points[i].Confidence) << i;
    EXPECT_EQ(*results[i].Prediction(), points[i].Prediction) << i;
  }
  EXPECT_FALSE(results[2].Evaluated);
  EXPECT_FALSE(results[2].Confidence() || results[2].Prediction());

  // Over the full table the row x = -3 denies the fit its statistics, which gives the case of
  // figures that are not available.
  const TFitStatistics none = StatisticsAtModel(logs.data, logs.model, LossSquares);
  ASSERT_EQ(none.Gap, TStatisticsGap::NotDifferentiable);
  // Computed afresh, since the old results already carry bands and would hide whether AddBands
  // leaves them unset.
  results = ComputeRowResults(logs.data, logs.model);
  AddBands(results, logs.data, logs.model, none);
  for (const TRowResult& result : results) EXPECT_FALSE(result.Confidence() || result.Prediction());
}

TEST(RunStatistics, ABigTablesRowBandsAreTheCurvesAtItsRows) {
  // Rows in blocks, one with no value (x <= 0) in the middle: each row's bands are those the
  // curve has at its X, evaluated in one piece, and the row results take them.
  std::vector<std::vector<double>> rows;
  std::vector<double> xs;
  for (int i = 0; i < 10000; ++i) {
    // x climbs from 0.5 to 10.499 in steps of 0.001; only the row 5000, which would be 5.5, is
    // replaced by a value without a logarithm.
    const double x = i == 5000 ? -1.0 : 0.5 + i * 0.001;
    // The absolute value keeps the observation finite at x = -1, so that row fails through the
    // model and not through its data.
    rows.push_back({x, 2.0 * std::log(std::abs(x)) + 1.0 + 0.01 * std::sin(i)});
    xs.push_back(x);
  }
  TProblem logs({"x"}, rows, "a*ln(x)+b", {{"a", 2.0}, {"b", 1.0}});
  LastParamsToFormula(logs.data, logs.model);
  // A small table in the model's domain supplies the statistics, since the row at x = -1 would
  // deny them to the big one.
  TProblem fitted({"x"}, {{1, 1.0}, {2, 2.4}, {4, 3.8}, {8, 5.1}}, "a*ln(x)+b",
                  {{"a", 2.0}, {"b", 1.0}});
  LastParamsToFormula(fitted.data, fitted.model);
  const TFitStatistics fit = StatisticsAtModel(fitted.data, fitted.model, LossSquares);
  ASSERT_TRUE(fit.Available());

  const std::vector<TFittedPoint> curve = CurveWithBands(logs.data, logs.model, fit, xs);
  const std::vector<TFittedPoint> points = RowsWithBands(logs.data, logs.model, fit);
  std::vector<TRowResult> results = ComputeRowResults(logs.data, logs.model);
  AddBands(results, logs.data, logs.model, fit);
  ASSERT_EQ(points.size(), xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    ASSERT_EQ(points[i].Ok, i != 5000) << i;
    if (!points[i].Ok) {
      EXPECT_FALSE(results[i].Confidence()) << i;
      // The bands of a failed point are NaN, which is unequal even to itself, so the comparisons
      // below would fail there.
      continue;
    }
    EXPECT_EQ(points[i].Fitted, curve[i].Fitted) << i;
    EXPECT_EQ(points[i].Confidence, curve[i].Confidence) << i;
    EXPECT_EQ(points[i].Prediction, curve[i].Prediction) << i;
    ASSERT_TRUE(results[i].Confidence() && results[i].Prediction()) << i;
    EXPECT_EQ(*results[i].Confidence(), points[i].Confidence) << i;
  }
}

}  // namespace
}  // namespace sa::test

// Profile intervals against an independent profile by SciPy (uncertainty_reference.py), the
// closed forms of a linear model (the Wald interval, and the chi^2 interval of the
// likelihood), bounds that hold an end, and the same result on any number of threads.

#include "uncertainty/ProfileIntervals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "PythonReference.h"
#include "engine/RunHarness.h"
#include "engine/context/RunStatistics.h"

namespace sa::test {
namespace {

// The statistics at the minimum a profile started from.
TFitStatistics StatisticsAtProfileMinimum(TProblem& problem, const TProfileResult& r) {
  // Writes the fitted values back into the caller's model, so the problem stands at the profile's
  // minimum afterwards. The statistics are those of plain squares, whatever loss the profile
  // itself used.
  for (const TProfileInterval& p : r.Parameters) problem.model.SetValue(p.Name, p.Value);
  return StatisticsAtModel(problem.data, problem.model, LossSquares);
}

// A reference case as a problem at SciPy's minimum.
std::unique_ptr<TProblem> ProblemOf(const TReferenceRecord& ref) {
  const std::vector<double> x = ref.Numbers("x"), y = ref.Numbers("y");
  std::vector<std::vector<double>> rows;
  for (std::size_t i = 0; i < x.size(); ++i) {
    rows.push_back({x[i], y[i]});
    // Weights, where the case has them, become a third column after x and y.
    if (ref.Has("w")) rows.back().push_back(ref.Numbers("w")[i]);
  }
  std::vector<TLastParam> values;
  // Names and values are parallel lists in the record. Their order becomes the parameter order, by
  // which the tests index the results.
  for (std::size_t k = 0; k < ref.words.at("params").size(); ++k)
    values.push_back({ref.words.at("params")[k], ref.Numbers("values")[k]});
  auto problem = std::make_unique<TProblem>(std::vector<std::string>{"S"}, rows,
                                            ref.Text("model"), values);
  // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a function
  // that returns one.
  EXPECT_TRUE(problem->compiled);
  LastParamsToFormula(problem->data, problem->model);
  return problem;
}

const std::vector<TReferenceRecord>& ProfileReferences() {
  // The records are read once, on the first call, and kept until the program ends, so the
  // references that Reference hands out stay valid.
  static const std::vector<TReferenceRecord> profiles = [] {
    std::vector<TReferenceRecord> out;
    for (const TReferenceRecord& r : ReadReferenceRecords("tests/stats/uncertainty_reference.py"))
      if (r.Text("kind") == "profile") out.push_back(r);
    return out;
  }();
  return profiles;
}

const TReferenceRecord& Reference(const std::string& name) {
  for (const TReferenceRecord& r : ProfileReferences())
    if (r.name == name) return r;
  // An unknown name throws, which gtest reports as a failure of the test that asked.
  throw std::out_of_range(name);
}

// The tolerance scales with the expected value: 1e-6 around an expected 0.5 allows a difference of
// 5e-7. An expected 0 would allow none.
void ExpectRelative(double actual, double expected, double tolerance, const std::string& what) {
  EXPECT_NEAR(actual, expected, std::abs(expected) * tolerance) << what;
}

TEST(ProfileIntervals, EndsAgreeWithAnIndependentProfileToAMillionth) {
  // Without this count an empty list of references would skip the loop and pass without checking
  // anything.
  ASSERT_EQ(ProfileReferences().size(), 3u);
  for (const TReferenceRecord& ref : ProfileReferences()) {
    SCOPED_TRACE(ref.name);
    const auto problem = ProblemOf(ref);
    const int loss = ref.Has("w") ? LossWeightedSquares : LossSquares;
    const TProfileResult r = ProfileIntervals(problem->data, problem->model, loss, {});
    // Ends the test here, since a refused profile need not hold intervals to compare.
    ASSERT_TRUE(r.Refusal.empty()) << r.Refusal;
    ExpectRelative(r.Minimum, ref.Number("minimum"), 1e-9, "minimum");
    ExpectRelative(r.Level, ref.Number("level"), 1e-9, "level");
    for (std::size_t k = 0; k < r.Parameters.size(); ++k) {
      const TProfileInterval& p = r.Parameters[k];
      // Both ends must come from the cut itself; an end held by a bound or left unbounded is no
      // match for SciPy's numbers.
      EXPECT_EQ(p.LowEnd, TIntervalEnd::Found) << p.Name;
      EXPECT_EQ(p.HighEnd, TIntervalEnd::Found) << p.Name;
      // The ends get a wider tolerance than the minimum and the level, 1e-6 against 1e-9.
      ExpectRelative(p.Low, ref.Numbers("low")[k], 1e-6, p.Name + " low");
      ExpectRelative(p.High, ref.Numbers("high")[k], 1e-6, p.Name + " high");
    }
  }
}

// With a linear model the sum of squares is quadratic in the parameters, so its profile is an
// exact parabola and the cut falls on the Wald limits. That is why 1e-9 can be asked here.
TEST(ProfileIntervals, OfALinearModelAreTheWaldIntervals) {
  const auto problem = ProblemOf(Reference("line"));
  const TProfileResult r = ProfileIntervals(problem->data, problem->model, LossSquares, {});
  ASSERT_TRUE(r.Refusal.empty()) << r.Refusal;
  const TFitStatistics stats = StatisticsAtProfileMinimum(*problem, r);
  for (std::size_t k = 0; k < 2; ++k) {
    ExpectRelative(r.Parameters[k].Low, stats.Parameters[k].CiLow, 1e-9, "low");
    ExpectRelative(r.Parameters[k].High, stats.Parameters[k].CiHigh, 1e-9, "high");
  }
}

TEST(ProfileIntervals, OfTheLikelihoodCutAtChiSquareWithTheKnownSigma) {
  // For a linear model the profile of the likelihood with sigma known is b +- z sigma
  // sqrt((J'J)^-1_jj), z the normal quantile: the Wald interval with s replaced by sigma.
  const auto problem = ProblemOf(Reference("line"));
  // The square of this sigma is the 0.04 in the expected level below.
  problem->data.Sigma = 0.2;
  const TProfileResult r = ProfileIntervals(problem->data, problem->model, LossLikelihood, {});
  ASSERT_TRUE(r.Refusal.empty()) << r.Refusal;
  const TFitStatistics stats = StatisticsAtProfileMinimum(*problem, r);
  // The chi^2 quantile for one parameter is the square of z below, 1.95996^2 = 3.84146, so the
  // level lies 0.04 * 3.84146 = 0.15366 above the minimum.
  ExpectRelative(r.Level, r.Minimum + 0.04 * 3.8414588206941236, 1e-12, "level");
  const double z = 1.959963984540054;
  for (std::size_t k = 0; k < 2; ++k) {
    // StdErr carries the s estimated from the residuals. Dividing by S leaves sqrt((J'J)^-1_jj),
    // which the known sigma 0.2 then scales.
    const double half = z * 0.2 * stats.Parameters[k].StdErr / stats.S;
    ExpectRelative(r.Parameters[k].Low, stats.Parameters[k].Value - half, 1e-9, "low");
    ExpectRelative(r.Parameters[k].High, stats.Parameters[k].Value + half, 1e-9, "high");
  }
}

TEST(ProfileIntervals, ABoundHoldsAnEndAndAFlatProfileHasNone) {
  const auto problem = ProblemOf(Reference("michaelis"));
  const TReferenceRecord& ref = Reference("michaelis");
  // Km's upper end lies at 0.896; a bound at 0.87 holds it there, and the refits of Vmax
  // keep Vmax's bound too.
  problem->data.ParamLimits = {{"Km", false, 0.5, 0.87}, {"Vmax", false, std::nullopt, 2.6}};
  const TProfileResult r = ProfileIntervals(problem->data, problem->model, LossSquares, {});
  ASSERT_TRUE(r.Refusal.empty()) << r.Refusal;
  const TProfileInterval& km = r.Parameters[1];
  EXPECT_EQ(km.HighEnd, TIntervalEnd::AtBound);
  // Compared exactly: the end reported is the bound itself, not a point the search came close to.
  EXPECT_EQ(km.High, 0.87);
  EXPECT_EQ(km.LowEnd, TIntervalEnd::Found);
  // The lower end must still match the reference made without these bounds, as it lies inside
  // them.
  ExpectRelative(km.Low, ref.Numbers("low")[1], 1e-6, "Km low beside the bound");
  EXPECT_EQ(r.Parameters[0].HighEnd, TIntervalEnd::Found);

  // Data that never bend: Km can grow without limit while Vmax / Km keeps the slope.
  TProblem straight({"S"}, {{1, 2.04}, {2, 4.0}, {3, 6.0}, {4, 7.98}, {5, 9.97}, {6, 11.95}},
                    "Vmax*S/(Km+S)", {{"Vmax", 1203.59474087}, {"Km", 598.57833254}});
  ASSERT_TRUE(straight.compiled);
  LastParamsToFormula(straight.data, straight.model);
  const TProfileResult flat = ProfileIntervals(straight.data, straight.model, LossSquares, {});
  ASSERT_TRUE(flat.Refusal.empty()) << flat.Refusal;
  // The slope Vmax / Km is about 1203.59 / 598.58 = 2.011. Raising both together keeps it and only
  // straightens the curve, so the loss never climbs to the level.
  EXPECT_EQ(flat.Parameters[1].HighEnd, TIntervalEnd::Unbounded);
  EXPECT_EQ(flat.Parameters[1].High, INFINITY);
  // Downwards there is an end, because a small Km would bend the curve within the data.
  EXPECT_EQ(flat.Parameters[1].LowEnd, TIntervalEnd::Found);
}

TEST(ProfileIntervals, AreTheSameOnAnyNumberOfThreadsAndReportEveryEnd) {
  const auto problem = ProblemOf(Reference("weighted decay"));
  std::vector<int> seen;
  TProfileOptions one;
  one.Threads = 1;
  one.Progress = [&](int done, int total) {
    // Three parameters with two ends each make six steps.
    EXPECT_EQ(total, 6);
    seen.push_back(done);
  };
  TProfileOptions three;
  three.Threads = 3;
  const TProfileResult a = ProfileIntervals(problem->data, problem->model, LossWeightedSquares, one);
  const TProfileResult b =
      ProfileIntervals(problem->data, problem->model, LossWeightedSquares, three);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  for (std::size_t k = 0; k < 3; ++k) {
    // Exact equality on purpose: the split of the work over threads must not change even the last
    // digit.
    EXPECT_EQ(a.Parameters[k].Low, b.Parameters[k].Low);
    EXPECT_EQ(a.Parameters[k].High, b.Parameters[k].High);
  }
}

TEST(ProfileIntervals, RefuseOtherLossesAndStopWhenCancelled) {
  const auto problem = ProblemOf(Reference("michaelis"));
  // A loss that cannot be profiled is reported through Refusal in the result, not by an exception.
  EXPECT_NE(ProfileIntervals(problem->data, problem->model, LossAbsolute, {})
                .Refusal.find("need a least-squares loss"),
            std::string::npos);
  problem->data.Sigma = 0.0;
  EXPECT_NE(ProfileIntervals(problem->data, problem->model, LossLikelihood, {})
                .Refusal.find("Sigma must be above 0"),
            std::string::npos);
  // Puts a valid sigma back before the problem is used again.
  problem->data.Sigma = 1.0;
  // Set before the call, so the profile meets the cancellation from the start. The options hold
  // only its address, so it must outlive the call.
  const std::atomic<bool> cancel{true};
  TProfileOptions options;
  options.Cancel = &cancel;
  const TProfileResult r = ProfileIntervals(problem->data, problem->model, LossSquares, options);
  EXPECT_TRUE(r.Cancelled);
  // A cancelled profile still lists its parameters, with the ends it did not reach marked Failed.
  EXPECT_EQ(r.Parameters[0].LowEnd, TIntervalEnd::Failed);

  // A fixed parameter is not profiled; the other is, with the fixed one held.
  problem->data.ParamLimits = {{"Vmax", true, std::nullopt, std::nullopt}};
  const TProfileResult fixed = ProfileIntervals(problem->data, problem->model, LossSquares, {});
  // The fixed parameter keeps its place in the list, so index 1 is still Km.
  EXPECT_FALSE(fixed.Parameters[0].Profiled);
  EXPECT_TRUE(fixed.Parameters[1].Profiled);
  EXPECT_EQ(fixed.Dof, 11);
}

}  // namespace
}  // namespace sa::test

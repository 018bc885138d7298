// The batch fitter against closed forms and against itself: a straight line's least-squares
// solution and errors, fixed parameters and bounds, the statuses of curves that cannot be
// fitted, and results that do not depend on the number of workers.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "base/Messages.h"
#include "batch/CurveModel.h"
#include "batch/FitMany.h"

namespace sa::batch {
namespace {

// Small hand-made curves are compiled, fitted and compared with values worked out in the test or
// stated beside it. Single fits go through a helper that builds a new model and fitter per call,
// so they share no state. The checks on reuse and on threads instead send the same curves along
// two routes and compare the outcomes. They do so on the bits of the doubles, because NaN is a
// proper result here and == would call two NaNs different.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// x and y run in parallel, one entry per row. An empty w means a curve without weights; a filled
// one must be as long as y, since y alone gives the row count.
struct TCurve {
  std::vector<double> x, y, w;
  const double* Column() const { return x.data(); }
};

// Weights in the curve do not switch weighting on by themselves: the caller also sets
// options.Weighted, as the table of failing curves does.
TCurveResult FitOne(const std::string& model, const TCurve& c, std::vector<double> start,
                    TCurveOptions options = {}) {
  TCurveFitter fitter(CompileCurveModel(model, {"x"}), options);
  const double* columns[] = {c.x.data()};
  return fitter.Fit(columns, c.y.data(), c.w.empty() ? nullptr : c.w.data(),
                    static_cast<int>(c.y.size()), start);
}

TEST(CurveFitter, AStraightLineComesOutAsItsClosedFormWithItsStandardErrors) {
  const TCurve c{{1, 2, 3, 4, 5, 6}, {1.1, 1.9, 3.2, 3.9, 5.1, 5.8}, {}};
  const TCurveResult r = FitOne("a*x+b", c, {0.0, 0.0});
  ASSERT_TRUE(r.Ok()) << r.Message;
  // Ordinary least squares by hand: slope Sxy/Sxx, its error s/sqrt(Sxx).
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < 6; ++i) mx += c.x[i] / 6, my += c.y[i] / 6;
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < 6; ++i) sxx += (c.x[i] - mx) * (c.x[i] - mx), sxy += (c.x[i] - mx) * (c.y[i] - my);
  // Both means are 3.5, Sxx is 17.5 and Sxy is 16.9, so a is about 0.9657 and b is 0.12.
  const double a = sxy / sxx, b = my - a * mx;
  double rss = 0;
  for (std::size_t i = 0; i < 6; ++i) rss += std::pow(c.y[i] - a * c.x[i] - b, 2);
  // Six rows less two parameters leave 4 degrees of freedom; the residual sum of about 0.0994
  // gives an s of about 0.158.
  const double s = std::sqrt(rss / 4);
  EXPECT_NEAR(r.Params[0], a, 1e-12);
  EXPECT_NEAR(r.Params[1], b, 1e-12);
  EXPECT_NEAR(r.StdErr[0], s / std::sqrt(sxx), 1e-12);
  // The intercept is the line's height at x = 0, so the error of the mean joins that of the slope
  // carried over the distance mx: 1/6 + 12.25/17.5, about 0.867 under the root.
  EXPECT_NEAR(r.StdErr[1], s * std::sqrt(1.0 / 6 + mx * mx / sxx), 1e-12);
  EXPECT_NEAR(r.Rss, rss, 1e-12);
  EXPECT_GT(r.Iterations, 0);
  EXPECT_EQ(StatusText(r), "ok");
}

TEST(CurveFitter, FixedParametersStayAndBoundsHold) {
  const TCurve c{{0, 1, 2, 3, 4}, {2.0, 1.2, 0.75, 0.4, 0.3}, {}};
  TCurveOptions fixed;
  fixed.Fixed = {false, true};
  const TCurveResult f = FitOne("a*exp(-k*x)", c, {1.0, 0.5}, fixed);
  ASSERT_TRUE(f.Ok()) << f.Message;
  // Compared exactly, since a held value must come back untouched. It was not estimated, so its
  // error is NaN, while the free parameter still gets a number.
  EXPECT_EQ(f.Params[1], 0.5);
  EXPECT_TRUE(std::isnan(f.StdErr[1]));
  EXPECT_FALSE(std::isnan(f.StdErr[0]));

  TCurveOptions bounded;
  // Infinite entries leave a unbounded. k starts at 1.0, inside its bounds, and has to end on 0.9
  // exactly.
  bounded.Lower = {-INFINITY, 0.9};
  bounded.Upper = {INFINITY, 5.0};
  const TCurveResult b = FitOne("a*exp(-k*x)", c, {1.0, 1.0}, bounded);
  ASSERT_TRUE(b.Ok()) << b.Message;
  EXPECT_EQ(b.Params[1], 0.9);  // the free optimum (about 0.5) lies below the bound
}

TEST(CurveFitter, CurvesThatCannotBeFittedSayWhyAndKeepTheirStart) {
  struct Case {
    const char* name;
    TCurve curve;
    std::vector<double> start;
    bool weighted;
    TCurveStatus status;
    const char* message;
  } cases[] = {
      {"no rows", {{}, {}, {}}, {1, 1}, false, TCurveStatus::TooFewRows, "The data table has no rows"},
      {"model fails at the start", {{-1, -2, -3}, {1, 2, 3}, {}}, {1, 1}, false, TCurveStatus::BadStart,
       "You must change the starting parameters"},
      {"negative weight", {{1, 2, 3}, {1, 2, 3}, {1, -1, 1}}, {1, 1}, true, TCurveStatus::Failed,
       "The Levenberg-Marquardt method needs weights that are not negative"},
      {"weights summing to 0", {{1, 2, 3}, {1, 2, 3}, {0, 0, 0}}, {1, 1}, true, TCurveStatus::TooFewRows,
       "The sum of the weights must be > 0"},
      {"an observation that is not a number", {{1, 2, 3}, {1, kNaN, 3}, {}}, {1, 1}, false,
       TCurveStatus::BadStart, "You must change the starting parameters"},
  };
  // The model has no value at the negative x of the second case, and the NaN observation spoils
  // the residuals likewise, so both report BadStart. Weights that sum to 0 count as TooFewRows
  // although three rows are present.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCurveOptions options;
    options.Weighted = c.weighted;
    const TCurveResult r = FitOne("a*sqrt(x)+b", c.curve, c.start, options);
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(r.Message, c.message);
    // Params can be read whatever the status: a curve that cannot be fitted hands back its start
    // unchanged, even with no rows.
    EXPECT_EQ(r.Params, c.start);
  }
}

TEST(CurveFitter, AStepIntoTheModelsForbiddenRegionIsRefusedNotFatal) {
  // From b = 1 the linearised model asks for b = -0.98, where sqrt has no value: that step
  // must be refused and a shorter one taken, down to the solution b = 1e-4.
  const TCurve c{{1, 2, 3, 4, 5, 6}, {0.01, 0.02, 0.03, 0.04, 0.05, 0.06}, {}};
  const TCurveResult r = FitOne("sqrt(b)*x", c, {1.0});
  ASSERT_TRUE(r.Ok()) << r.Message;
  EXPECT_NEAR(r.Params[0], 1e-4, 1e-12);
}

TEST(CurveFitter, ModelsAndOptionsAreRefusedWithTheProgramsWords) {
  EXPECT_THROW(CompileCurveModel("a*(x", {"x"}), TError);
  try {
    CompileCurveModel("2*x", {"x"});
    FAIL();
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "Function Model has no Parameters");
  }
  const TCurveModel model = CompileCurveModel("a*x+b", {"x"});
  EXPECT_EQ(model.Parameters, (std::vector<std::string>{"a", "b"}));
  TCurveOptions allFixed;
  allFixed.Fixed = {true, true};
  // Validate returns the refusal as text, whereas the fitter's constructor throws for options that
  // do not pass.
  EXPECT_EQ(allFixed.Validate(2), "There is no free parameter");
  TCurveOptions crossed;
  crossed.Lower = {1, 0};
  crossed.Upper = {0, 1};
  EXPECT_EQ(crossed.Validate(2), "A lower bound is above its upper bound");
  EXPECT_THROW(TCurveFitter(model, crossed), TError);
}

// Stricter than == for zeros, since 0.0 and -0.0 differ, and looser for NaNs, which match when
// their bits do.
bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The sizes are compared first because std::equal, given no end for b, reads as many entries from
// it as a has.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) { return SameBits(x, y); });
}

// A worker keeps one set of statistics for all its fits: what a fit gets must not depend on
// the fits before it, whether those had statistics, lacked them (N <= p) or had more rows.
TEST(CurveFitter, AFitsStatisticsDoNotDependOnTheCurvesFittedBefore) {
  const std::vector<TCurve> curves = {
      {{1, 2, 3, 4, 5, 6}, {1.1, 1.9, 3.2, 3.9, 5.1, 5.8}, {}},
      {{1, 2}, {1.0, 2.5}, {}},  // two rows for two parameters: no statistics
      {{0, 1, 2, 3, 4, 5, 6, 7}, {0.2, 0.9, 2.2, 2.8, 4.1, 5.2, 5.9, 7.1}, {}},
      {{1, 2, 3, 4, 5, 6}, {1.1, 1.9, 3.2, 3.9, 5.1, 5.8}, {}},
  };
  TCurveOptions options;
  options.KeepStatistics = true;
  // One fitter serves the whole loop. The last curve repeats the first, so the same data are
  // fitted both at the outset and after a shorter and a longer curve.
  TCurveFitter shared(CompileCurveModel("a*x+b", {"x"}), options);
  for (std::size_t k = 0; k < curves.size(); ++k) {
    SCOPED_TRACE(k);
    const TCurve& c = curves[k];
    const double* columns[] = {c.x.data()};
    const std::vector<double> start = {0.0, 0.0};
    const TCurveResult mine = shared.Fit(columns, c.y.data(), nullptr, static_cast<int>(c.y.size()), start);
    const TCurveResult fresh = FitOne("a*x+b", c, start, options);
    // The two-row curve must carry a statistics object too; Available() is what tells that its
    // figures do not exist.
    ASSERT_TRUE(mine.Statistics && fresh.Statistics);
    const TFitStatistics& a = *mine.Statistics;
    const TFitStatistics& b = *fresh.Statistics;
    EXPECT_EQ(a.Gap, b.Gap);
    EXPECT_EQ(a.Available(), k != 1);
    EXPECT_EQ(a.Rows, b.Rows);
    EXPECT_EQ(a.Rank, b.Rank);
    EXPECT_EQ(a.Dof, b.Dof);
    for (auto [x, y] : {std::pair{a.Rss, b.Rss}, {a.S2, b.S2}, {a.R2, b.R2}, {a.Aic, b.Aic}, {a.TQuantile, b.TQuantile}}) {
      EXPECT_TRUE(SameBits(x, y)) << x << " " << y;
    }
    EXPECT_TRUE(SameBits(a.Covariance, b.Covariance));
    EXPECT_TRUE(SameBits(a.Correlation, b.Correlation));
    EXPECT_TRUE(SameBits(a.BandCovariance, b.BandCovariance));
    ASSERT_EQ(a.Parameters.size(), b.Parameters.size());
    for (std::size_t j = 0; j < a.Parameters.size(); ++j) {
      EXPECT_EQ(a.Parameters[j].Name, b.Parameters[j].Name);
      EXPECT_EQ(a.Parameters[j].Identifiable, b.Parameters[j].Identifiable);
      EXPECT_TRUE(SameBits(a.Parameters[j].StdErr, b.Parameters[j].StdErr));
      EXPECT_TRUE(SameBits(a.Parameters[j].CiHigh, b.Parameters[j].CiHigh));
      EXPECT_TRUE(SameBits(a.Parameters[j].P, b.Parameters[j].P));
    }
  }
}

TEST(FitCurves, ResultsAreTheSameBitForBitWithOneOrManyWorkers) {
  const TCurveModel model = CompileCurveModel("a*exp(-k*x)+c", {"x"});
  std::mt19937_64 random(7);
  std::normal_distribution<double> noise(0.0, 0.02);
  const int count = 300;
  std::vector<double> x(15);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.3 * static_cast<double>(i);
  std::vector<std::vector<double>> ys(count);
  std::vector<std::vector<double>> starts(count);
  for (int g = 0; g < count; ++g) {
    const double k = 0.2 + 0.01 * g;
    for (double xi : x) ys[static_cast<std::size_t>(g)].push_back(2.0 * std::exp(-k * xi) + 0.5 + noise(random));
    // Six curves (0, 50, up to 250) start at k = -30, where the model reaches exp(126) at x = 4.2:
    // huge but finite, so the start can be evaluated though the fit may not converge.
    starts[static_cast<std::size_t>(g)] = {1.0, g % 50 == 0 ? -30.0 : 1.0, 0.0};  // some far starts
  }
  ys[17][3] = kNaN;  // a bad curve among good ones
  const double* columns[] = {x.data()};
  // The view points into columns and ys, which must therefore stay in place until both runs end.
  // The lambda only reads what the workers share.
  auto curve = [&](int i) {
    return TCurveView{columns, ys[static_cast<std::size_t>(i)].data(), nullptr, static_cast<int>(x.size()),
                      starts[static_cast<std::size_t>(i)]};
  };
  std::vector<TCurveResult> one(count), many(count);
  FitCurves(model, {}, count, 1, curve, one);
  FitCurves(model, {}, count, 4, curve, many);
  int ok = 0;
  for (int g = 0; g < count; ++g) {
    const auto i = static_cast<std::size_t>(g);
    ASSERT_EQ(one[i].Status, many[i].Status) << g;
    // All three entries are read for failed curves too, so StdErr needs its full length whatever
    // the status.
    for (std::size_t j = 0; j < 3; ++j) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(one[i].Params[j]), std::bit_cast<std::uint64_t>(many[i].Params[j]));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(one[i].StdErr[j]), std::bit_cast<std::uint64_t>(many[i].StdErr[j]));
    }
    EXPECT_EQ(one[i].Iterations, many[i].Iterations);
    ok += one[i].Ok();
  }
  EXPECT_EQ(one[17].Status, TCurveStatus::BadStart);
  // At most seven may fail: the curve with the NaN and the six far starts.
  EXPECT_GE(ok, count - 7);
}

}  // namespace
}  // namespace sa::batch

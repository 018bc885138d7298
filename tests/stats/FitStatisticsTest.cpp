// The statistics core against the closed forms of a straight line and against the SVD of the
// scaled Jacobian, and its handling of weights, fixed and unidentifiable parameters, too few
// rows and values that are not finite.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "stats/FitStatistics.h"

namespace sa::test {
namespace {

// A fit written out: the Jacobian by columns of parameters, and what the rows hold.
struct TProblem {
  std::vector<TParameterInput> params;
  std::vector<std::vector<double>> columns;  // one per parameter, d fitted / d parameter
  std::vector<double> observed;
  std::vector<double> fitted;
  std::vector<double> weights;
  std::vector<double> jacobian;  // filled by Input()

  TStatisticsInput Input() {
    jacobian.clear();
    for (std::size_t i = 0; i < observed.size(); ++i)
      for (const auto& column : columns) jacobian.push_back(column[i]);
    TStatisticsInput in;
    in.Parameters = params;
    in.Jacobian = jacobian;
    in.Observed = observed;
    in.Fitted = fitted;
    in.Weights = weights;
    return in;
  }
};

// The least-squares line through (x, y), with its closed-form figures.
struct TLine {
  std::vector<double> x, y;
  double a = 0, b = 0;  // y = a + b x
  double s2 = 0, sxx = 0, meanX = 0;

  TLine(std::vector<double> xs, std::vector<double> ys) : x(std::move(xs)), y(std::move(ys)) {
    const double n = static_cast<double>(x.size());
    double meanY = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      meanX += x[i] / n;
      meanY += y[i] / n;
    }
    double sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      sxx += (x[i] - meanX) * (x[i] - meanX);
      sxy += (x[i] - meanX) * (y[i] - meanY);
    }
    b = sxy / sxx;
    a = meanY - b * meanX;
    double rss = 0;
    for (std::size_t i = 0; i < x.size(); ++i) rss += std::pow(y[i] - a - b * x[i], 2);
    s2 = rss / (n - 2);
  }

  TProblem Problem() const {
    TProblem p;
    p.params = {{"a", a}, {"b", b}};
    p.columns = {std::vector<double>(x.size(), 1.0), x};
    p.observed = y;
    for (double xi : x) p.fitted.push_back(a + b * xi);
    return p;
  }
};

const TLine& SampleLine() {
  static const TLine line({0, 1, 2, 3, 4, 5, 6}, {1.1, 2.9, 5.2, 6.8, 9.3, 10.9, 13.2});
  return line;
}

void ExpectRelative(double actual, double expected, double tolerance, const std::string& what) {
  EXPECT_NEAR(actual, expected, std::abs(expected) * tolerance) << what;
}

TEST(FitStatistics, StraightLineMatchesTheClosedForms) {
  const TLine& line = SampleLine();
  TProblem problem = line.Problem();
  const TFitStatistics s = ComputeFitStatistics(problem.Input());
  ASSERT_TRUE(s.Available());
  const double n = 7;
  EXPECT_EQ(s.Rows, 7);
  EXPECT_EQ(s.Dof, 5);
  EXPECT_EQ(s.Rank, 2);
  ExpectRelative(s.S2, line.s2, 1e-12, "s^2");
  ExpectRelative(s.ReducedChi2, line.s2, 1e-12, "unit weights: reduced chi^2 is s^2");
  const double seB = std::sqrt(line.s2 / line.sxx);
  const double seA = std::sqrt(line.s2 * (1 / n + line.meanX * line.meanX / line.sxx));
  ExpectRelative(s.Parameters[1].StdErr, seB, 1e-12, "SE of the slope");
  ExpectRelative(s.Parameters[0].StdErr, seA, 1e-12, "SE of the intercept");
  ExpectRelative(s.Covariance[1], -line.meanX * line.s2 / line.sxx, 1e-12, "cov(a, b)");
  ExpectRelative(s.Correlation[1], s.Covariance[1] / (seA * seB), 1e-12, "r(a, b)");
  EXPECT_EQ(s.Correlation[0], 1.0);
  // t(0.975, 5): the root of 1 - (2/pi) (th + sin th cos th (1 + 2/3 cos^2 th)) = 0.05 with
  // th = atan(t / sqrt 5), the closed form of the distribution for 5 degrees of freedom.
  ExpectRelative(s.TQuantile, 2.5705818356363146, 1e-14, "t quantile");
  ExpectRelative(s.Parameters[1].CiHigh - s.Parameters[1].Value, s.TQuantile * seB, 1e-12, "CI");
  ExpectRelative(s.Parameters[1].T, line.b / seB, 1e-12, "t value");
  ExpectRelative(s.Parameters[1].RelativeStdErrPercent, 100 * seB / line.b, 1e-12, "rel. SE");
  // A p-value read back through the t quantile: P(|T| > t(0.975)) = 0.05.
  TProblem atQuantile = problem;
  atQuantile.params[1].Value = s.TQuantile * seB;
  ExpectRelative(ComputeFitStatistics(atQuantile.Input()).Parameters[1].P, 0.05, 1e-12, "p");

  // Goodness of fit of a normal error model with sigma^2 estimated as Rss / N.
  const double rss = line.s2 * 5;
  const double m2LogL = n * (std::log(2 * M_PI * rss / n) + 1);
  ExpectRelative(s.Aic, m2LogL + 6, 1e-12, "AIC");
  ExpectRelative(s.Bic, m2LogL + 3 * std::log(n), 1e-12, "BIC");
  double sst = 0, meanY = 0;
  for (double y : line.y) meanY += y / n;
  for (double y : line.y) sst += (y - meanY) * (y - meanY);
  ExpectRelative(s.R2, 1 - rss / sst, 1e-12, "R^2");
  ExpectRelative(s.R2Adjusted, 1 - (rss / sst) * 6 / 5, 1e-12, "adjusted R^2");

  // The bands of a line: t s sqrt(1/n + (x - mean x)^2 / Sxx), and 1 more under the root.
  for (double x : {-2.0, 0.0, 3.0, 10.0}) {
    const std::vector<double> g = {1.0, x};
    const TBandHalfWidths band = BandHalfWidths(s, g);
    const double lever = 1 / n + (x - line.meanX) * (x - line.meanX) / line.sxx;
    ExpectRelative(band.Confidence, s.TQuantile * std::sqrt(line.s2 * lever), 1e-12, "band");
    ExpectRelative(band.Prediction, s.TQuantile * std::sqrt(line.s2 * (1 + lever)), 1e-12,
                   "prediction band");
  }
  EXPECT_TRUE(StatisticsNotes(s).empty());
}

TEST(FitStatistics, WeightsActAsTheLossUsesThem) {
  const TLine& line = SampleLine();
  TProblem base = line.Problem();
  base.weights = {1, 2, 1, 3, 1, 2, 1};
  const TFitStatistics once = ComputeFitStatistics(base.Input());
  ASSERT_TRUE(once.Available());
  EXPECT_TRUE(once.Weighted);

  // Only relative weights count for the covariance: W / sum W is what the loss sums.
  TProblem scaled = base;
  for (double& w : scaled.weights) w *= 1000.0;
  const TFitStatistics big = ComputeFitStatistics(scaled.Input());
  for (std::size_t k = 0; k < once.Covariance.size(); ++k)
    ExpectRelative(big.Covariance[k], once.Covariance[k], 1e-12, "covariance, scaled weights");
  ExpectRelative(big.Aic, once.Aic, 1e-12, "AIC, scaled weights");
  // chi^2 reads the weights as 1 / sigma^2, so it scales with them.
  ExpectRelative(big.ReducedChi2, once.ReducedChi2 * 1000.0, 1e-12, "reduced chi^2");

  // A row of weight 0 is no observation: the figures are those without it.
  TProblem withZero = base;
  withZero.columns[0].push_back(1.0);
  withZero.columns[1].push_back(50.0);
  withZero.observed.push_back(-400.0);
  withZero.fitted.push_back(base.params[0].Value + 50.0 * base.params[1].Value);
  withZero.weights.push_back(0.0);
  const TFitStatistics zero = ComputeFitStatistics(withZero.Input());
  EXPECT_EQ(zero.Rows, 7);
  EXPECT_EQ(zero.Dof, 5);
  for (std::size_t k = 0; k < once.Covariance.size(); ++k)
    ExpectRelative(zero.Covariance[k], once.Covariance[k], 1e-12, "covariance, weight 0");
  ExpectRelative(zero.Aic, once.Aic, 1e-12, "AIC, weight 0");

  // The prediction band of an observation of weight W adds s^2 / (W / mean W).
  const std::vector<double> g = {1.0, 2.0};
  const TBandHalfWidths average = BandHalfWidths(once, g, 1.0);
  const TBandHalfWidths heavy = BandHalfWidths(once, g, 4.0);
  EXPECT_EQ(heavy.Confidence, average.Confidence);
  const double c2 = std::pow(average.Confidence / once.TQuantile, 2);
  ExpectRelative(std::pow(heavy.Prediction / once.TQuantile, 2) - c2,
                 (std::pow(average.Prediction / once.TQuantile, 2) - c2) / 4, 1e-12,
                 "prediction variance of a heavier observation");

  TProblem negative = base;
  negative.weights[2] = -1.0;
  EXPECT_EQ(ComputeFitStatistics(negative.Input()).Gap, TStatisticsGap::NegativeWeight);
}

TEST(FitStatistics, DependentColumnsAreNotIdentifiableAndTheRestKeepTheirErrors) {
  // y = a*x + b*x + c: only a + b is determined. c keeps the error of the line's intercept.
  const TLine& line = SampleLine();
  TProblem problem;
  problem.params = {{"a", 0.5 * line.b}, {"b", 0.5 * line.b}, {"c", line.a}};
  problem.columns = {line.x, line.x, std::vector<double>(line.x.size(), 1.0)};
  problem.observed = line.y;
  for (double x : line.x) problem.fitted.push_back(line.a + line.b * x);
  const TFitStatistics s = ComputeFitStatistics(problem.Input());
  ASSERT_TRUE(s.Available());
  EXPECT_EQ(s.Rank, 2);
  EXPECT_TRUE(s.AnyNotIdentifiable());
  for (int j : {0, 1}) {
    EXPECT_FALSE(s.Parameters[j].Identifiable) << s.Parameters[j].Name;
    EXPECT_TRUE(std::isnan(s.Parameters[j].StdErr));
    EXPECT_TRUE(std::isnan(s.Parameters[j].CiLow));
    EXPECT_TRUE(std::isnan(s.Covariance[j * 3 + 2]));
    EXPECT_TRUE(std::isnan(s.Correlation[j * 3 + j]));
  }
  // The undetermined direction takes no degree of freedom: N - rank = 5, the line's, so s^2,
  // the errors, the bands and the information criteria are the line's.
  const TFitStatistics reduced = ComputeFitStatistics(line.Problem().Input());
  EXPECT_EQ(s.Dof, 5);
  ExpectRelative(s.S2, reduced.S2, 1e-12, "s^2 of the dependent model");
  ExpectRelative(s.Aic, reduced.Aic, 1e-12, "AIC of the dependent model");
  EXPECT_TRUE(s.Parameters[2].Identifiable);
  ExpectRelative(s.Parameters[2].StdErr, reduced.Parameters[0].StdErr, 1e-10, "SE of c");
  EXPECT_EQ(s.Correlation[8], 1.0);
  // The curve itself stays determined: its band is the line's.
  const std::vector<double> g3 = {4.0, 4.0, 1.0};
  const std::vector<double> g2 = {1.0, 4.0};
  ExpectRelative(BandHalfWidths(s, g3).Confidence / s.TQuantile,
                 BandHalfWidths(reduced, g2).Confidence / reduced.TQuantile, 1e-10,
                 "band of the dependent model");
  const std::vector<std::string> notes = StatisticsNotes(s);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("Not identifiable"), std::string::npos);
  EXPECT_NE(notes[0].find(": a, b."), std::string::npos) << notes[0];

  // A parameter the model does not depend on at all: its column is zero.
  TProblem unused = line.Problem();
  unused.params.push_back({"d", 3.0});
  unused.columns.push_back(std::vector<double>(line.x.size(), 0.0));
  const TFitStatistics u = ComputeFitStatistics(unused.Input());
  EXPECT_FALSE(u.Parameters[2].Identifiable);
  ExpectRelative(u.Parameters[1].StdErr, reduced.Parameters[1].StdErr, 1e-12,
                 "SE beside a zero column");
}

TEST(FitStatistics, BadlyScaledColumnsAreStillIdentifiable) {
  // Columns of 1e-8 and 1e8 scale: an unscaled rank test would drop the small one.
  const TLine& line = SampleLine();
  TProblem problem = line.Problem();
  for (double& d : problem.columns[0]) d *= 1e-8;
  for (double& d : problem.columns[1]) d *= 1e8;
  problem.params[0].Value = line.a * 1e8;
  problem.params[1].Value = line.b * 1e-8;
  const TFitStatistics s = ComputeFitStatistics(problem.Input());
  const TFitStatistics plain = ComputeFitStatistics(line.Problem().Input());
  ASSERT_EQ(s.Rank, 2);
  ExpectRelative(s.Parameters[0].StdErr, plain.Parameters[0].StdErr * 1e8, 1e-12, "SE of a");
  ExpectRelative(s.Parameters[1].StdErr, plain.Parameters[1].StdErr * 1e-8, 1e-12, "SE of b");
}

TEST(FitStatistics, FixedParametersHaveNoErrorAndNoColumn) {
  const TLine& line = SampleLine();
  TProblem problem = line.Problem();
  problem.params.insert(problem.params.begin() + 1, {"k", 9.0, true});
  problem.columns.insert(problem.columns.begin() + 1, std::vector<double>(line.x.size(), 123.0));
  problem.params[2].OnBound = true;
  const TFitStatistics s = ComputeFitStatistics(problem.Input());
  const TFitStatistics plain = ComputeFitStatistics(line.Problem().Input());
  EXPECT_EQ(s.FreeParameters, 2);
  EXPECT_EQ(s.Dof, 5);
  EXPECT_TRUE(std::isnan(s.Parameters[1].StdErr));
  EXPECT_FALSE(s.AnyNotIdentifiable()) << "a fixed parameter is not reported as unidentifiable";
  ExpectRelative(s.Parameters[2].StdErr, plain.Parameters[1].StdErr, 1e-12,
                 "SE beside a fixed one");
  ExpectRelative(s.Covariance[0 * 3 + 2], plain.Covariance[1], 1e-12, "cov beside a fixed one");
  const std::vector<std::string> notes = StatisticsNotes(s);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("On a bound"), std::string::npos);
  EXPECT_NE(notes[0].find(": b."), std::string::npos);
}

TEST(FitStatistics, MissingStatisticsSayWhy) {
  const TLine& line = SampleLine();
  struct TCase {
    const char* what;
    int rows;  // leading rows of the line kept
    bool allFixed;
    int badRow;  // a derivative made NaN at this row, or -1
    TStatisticsGap gap;
    const char* noteStart;
  };
  const TCase cases[] = {
      {"N = p", 2, false, -1, TStatisticsGap::TooFewRows, "No statistics: 2 observations for 2"},
      {"N < p", 1, false, -1, TStatisticsGap::TooFewRows, "No statistics: 1 observations for 2"},
      {"no free parameter", 7, true, -1, TStatisticsGap::NoFreeParameters, "No statistics: the"},
      {"a derivative is NaN", 7, false, 3, TStatisticsGap::NotFinite, "No statistics: a fitted"},
  };
  for (const TCase& c : cases) {
    TProblem problem = line.Problem();
    for (auto& column : problem.columns) column.resize(static_cast<std::size_t>(c.rows));
    problem.observed.resize(static_cast<std::size_t>(c.rows));
    problem.fitted.resize(static_cast<std::size_t>(c.rows));
    if (c.allFixed)
      for (auto& p : problem.params) p.Fixed = true;
    if (c.badRow >= 0) problem.columns[1][static_cast<std::size_t>(c.badRow)] = std::nan("");
    const TFitStatistics s = ComputeFitStatistics(problem.Input());
    EXPECT_EQ(s.Gap, c.gap) << c.what;
    EXPECT_TRUE(std::isnan(s.S2)) << c.what;
    EXPECT_TRUE(std::isnan(s.Parameters[0].StdErr)) << c.what;
    EXPECT_TRUE(std::isnan(BandHalfWidths(s, std::vector<double>{1, 1}).Confidence)) << c.what;
    const std::vector<std::string> notes = StatisticsNotes(s);
    ASSERT_EQ(notes.size(), 1u) << c.what;
    EXPECT_EQ(notes[0].rfind(c.noteStart, 0), 0u) << notes[0];
  }
}

TEST(FitStatistics, PerfectFitHasZeroErrorsAndTheApproximationIsNoted) {
  TProblem problem;
  problem.params = {{"a", 1.0}, {"b", 2.0}};
  problem.columns = {{1, 1, 1, 1}, {0, 1, 2, 3}};
  problem.observed = {1, 3, 5, 7};
  problem.fitted = problem.observed;
  TStatisticsInput input = problem.Input();
  input.LeastSquaresApproximation = true;
  const TFitStatistics s = ComputeFitStatistics(input);
  ASSERT_TRUE(s.Available());
  EXPECT_EQ(s.S, 0.0);
  EXPECT_EQ(s.R2, 1.0);
  EXPECT_EQ(s.Parameters[1].StdErr, 0.0);
  EXPECT_EQ(s.Parameters[1].P, 0.0);
  EXPECT_EQ(s.Parameters[1].CiLow, 2.0);
  EXPECT_EQ(s.Correlation[0], 1.0);
  const std::vector<std::string> notes = StatisticsNotes(s);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("least-squares approximation"), std::string::npos);
}

// The rank, the identifiable parameters and the covariance as the SVD of the column-scaled
// Jacobian gives them, computed here directly from the whole Jacobian.
struct TSvdOracle {
  int rank = 0;
  double condition = 0;  // of the determined part: largest / smallest kept singular value
  std::vector<bool> identifiable;
  Eigen::MatrixXd covariance;

  TSvdOracle(const TProblem& problem, double s2) {
    const auto n = static_cast<Eigen::Index>(problem.observed.size());
    const auto p = static_cast<Eigen::Index>(problem.columns.size());
    Eigen::MatrixXd a(n, p);
    for (Eigen::Index c = 0; c < p; ++c)
      for (Eigen::Index r = 0; r < n; ++r) a(r, c) = problem.columns[c][r];
    const Eigen::VectorXd scale = a.colwise().norm();
    for (Eigen::Index c = 0; c < p; ++c) a.col(c) /= scale(c);
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullV);
    const Eigen::VectorXd& sigma = svd.singularValues();
    const double limit =
        sigma(0) * static_cast<double>(std::max(n, p)) * std::numeric_limits<double>::epsilon();
    Eigen::MatrixXd inverse = Eigen::MatrixXd::Zero(p, p);
    Eigen::VectorXd nullPart = Eigen::VectorXd::Zero(p);
    for (Eigen::Index k = 0; k < p; ++k) {
      const Eigen::VectorXd v = svd.matrixV().col(k);
      if (sigma(k) > limit) {
        ++rank;
        condition = sigma(0) / sigma(k);
        inverse += v * v.transpose() / (sigma(k) * sigma(k));
      } else {
        nullPart += v.cwiseAbs2();
      }
    }
    for (Eigen::Index c = 0; c < p; ++c) identifiable.push_back(std::sqrt(nullPart(c)) <= 1e-6);
    covariance = s2 * scale.asDiagonal().inverse() * inverse * scale.asDiagonal().inverse();
  }
};

TEST(FitStatistics, RankAndCovarianceAreTheSvdsAtEveryCondition) {
  // Polynomials 1, x, ..., x^d on [0, 1] grow ill-conditioned with d; a column x * (1 + delta
  // * t) beside x is dependent for delta = 0, and for delta near the rounding level it lies
  // on either side of the rank limit. Whichever decomposition forms the figures, the rank,
  // the identifiable parameters and the covariance (to the rounding its condition allows)
  // must be those of the SVD.
  struct Case {
    const char* name;
    int degree;    // the polynomial's, without the extra column when delta < 0
    double delta;  // < 0: no column beside x
  };
  const Case cases[] = {
      {"line", 1, -1},        {"cubic", 3, -1},       {"degree 6", 6, -1},
      {"degree 9", 9, -1},    {"apart 1e-4", 1, 1e-4}, {"apart 1e-10", 1, 1e-10},
      {"apart 1e-13", 1, 1e-13}, {"apart 1e-16", 1, 1e-16}, {"dependent", 1, 0.0},
  };
  for (const Case& c : cases) {
    TProblem problem;
    const int rows = 12;
    std::vector<double> x, t;
    for (int i = 0; i < rows; ++i) {
      x.push_back(static_cast<double>(i) / (rows - 1));
      t.push_back(std::sin(3.0 * i));
    }
    for (int d = 0; d <= c.degree; ++d) {
      std::vector<double> column;
      for (double xi : x) column.push_back(std::pow(xi, d));
      problem.columns.push_back(column);
      problem.params.push_back({"b" + std::to_string(d), 1.0});
    }
    if (c.delta >= 0) {
      std::vector<double> column;
      for (int i = 0; i < rows; ++i) column.push_back(x[i] * (1.0 + c.delta * t[i]));
      problem.columns.push_back(column);
      problem.params.push_back({"e", 1.0});
    }
    for (int i = 0; i < rows; ++i) {
      problem.fitted.push_back(1.0 + x[i]);
      problem.observed.push_back(1.0 + x[i] + 0.01 * std::cos(5.0 * i));
    }
    const TFitStatistics s = ComputeFitStatistics(problem.Input());
    ASSERT_TRUE(s.Available()) << c.name;
    const TSvdOracle oracle(problem, s.S2);
    EXPECT_EQ(s.Rank, oracle.rank) << c.name;
    const std::size_t p = problem.params.size();
    const double tolerance = 100 * oracle.condition *
                             std::numeric_limits<double>::epsilon();
    for (std::size_t i = 0; i < p; ++i) {
      EXPECT_EQ(s.Parameters[i].Identifiable, oracle.identifiable[i]) << c.name << " " << i;
      for (std::size_t j = 0; j < p; ++j) {
        if (!oracle.identifiable[i] || !oracle.identifiable[j]) {
          EXPECT_TRUE(std::isnan(s.Covariance[i * p + j])) << c.name;
          continue;
        }
        const double size = std::sqrt(oracle.covariance(i, i) * oracle.covariance(j, j));
        EXPECT_NEAR(s.Covariance[i * p + j], oracle.covariance(i, j), tolerance * size)
            << c.name << " (" << i << ", " << j << ")";
        EXPECT_EQ(s.Covariance[i * p + j], s.Covariance[j * p + i]) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace sa::test

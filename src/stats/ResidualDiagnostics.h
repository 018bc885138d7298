// What the residuals of a fit say about it: the D'Agostino-Pearson omnibus test of their
// normality, the runs test of their signs, and the parameters the data cannot separate.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "stats/FitStatistics.h"

namespace sa {

// A parameter whose dependency exceeds this is flagged as ambiguous.
inline constexpr double AmbiguousDependency = 0.9999;

struct TNormalityTest {
  bool Available = false;  // needs at least 8 residuals that are not all equal
  double Skewness = 0.0;   // sample skewness m3 / m2^1.5
  double Kurtosis = 0.0;   // sample kurtosis m4 / m2^2 (3 for a normal distribution)
  double ZSkewness = 0.0;  // D'Agostino's normal score of the skewness
  double ZKurtosis = 0.0;  // Anscombe and Glynn's normal score of the kurtosis
  double K2 = 0.0;         // ZSkewness^2 + ZKurtosis^2, chi^2 with 2 degrees of freedom
  double P = 0.0;
};

struct TRunsTest {
  bool Available = false;  // needs a residual of each sign
  int Positive = 0;        // residuals above 0 (those exactly 0 are left out)
  int Negative = 0;
  int Runs = 0;            // maximal sequences of one sign, in row order
  double ExpectedRuns = 0.0;  // 1 + 2 n+ n- / (n+ + n-)
  // P(runs <= Runs) under random order of the signs, from the exact distribution: few runs
  // mean the curve lies on one side of the data over stretches (a systematic deviation).
  double P = 0.0;
};

struct TResidualDiagnostics {
  TNormalityTest Normality;
  TRunsTest Runs;
  // Per parameter, in the statistics' order: 1 - 1 / (C_jj (C^-1)_jj), the share of its
  // variance the other parameters explain; 1 for a parameter that is not identifiable and
  // NaN for a fixed one (or without statistics).
  std::vector<double> Dependency;
  // Plain words: one sentence for each test, and one for the ambiguous parameters (empty
  // when there is none).
  std::string NormalityWords;
  std::string RunsWords;
  std::string DependencyWords;
};

// Standardized residuals: sqrt(w_i) r_i / s for the rows of the fit (w as the statistics
// weigh them: W / sum W for a weighted fit, else 1), in row order; rows of weight 0 are left
// out. Empty without statistics.
std::vector<double> StandardizedResiduals(const TFitStatistics& stats,
                                          std::span<const double> observed,
                                          std::span<const double> fitted,
                                          std::span<const double> weights);

TNormalityTest NormalityTest(std::span<const double> residuals);
TRunsTest RunsTest(std::span<const double> residuals);
std::vector<double> Dependencies(const TFitStatistics& stats);

// All of it, with the words, from the standardized residuals in row order.
TResidualDiagnostics DiagnoseResiduals(const TFitStatistics& stats,
                                       std::span<const double> standardized);

// The normal scores of a normal probability plot: for the i-th smallest of n values
// (i = 1..n) the standard normal quantile of (i - 3/8) / (n + 1/4) (Blom's positions).
std::vector<double> NormalScores(int n);

}  // namespace sa

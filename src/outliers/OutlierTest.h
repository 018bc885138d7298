// The outlier test on the residuals of a robust fit: their robust standard deviation and a
// two-sided t test of each row, the rows reported kept to a false discovery rate Q.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace sa {

// What outlier detection is asked for.
struct TOutlierOptions {
  // The false discovery rate Q in percent: the share of the rows reported as outliers that
  // may be expected to be none. 1 % by default; in (0, 50).
  double Q = 1.0;

  // Empty when the options can be used, else the message that refuses them.
  std::string Validate() const;
};

// The 68.27th percentile of |r| (the share of a normal distribution within one standard
// deviation of its mean) times N / (N - p): an estimate of the scatter that a few wild rows
// do not inflate. residuals: N values, N > p > 0 not required (0 when N <= p).
double RobustStandardDeviation(std::span<const double> residuals, int params);

// The outcome of one test.
struct TOutlierTest {
  std::string Refusal;  // empty when the test was made; else why not, for the user
  double RobustSd = 0.0;
  // Indexes into the residuals of the rows found to be outliers, ascending.
  std::vector<int> Outliers;
};

// Tests every residual of a robust fit of params parameters (the free ones it moved) with
// options.Q (which must be valid). Refused when there are no more residuals than parameters
// (no scatter can be estimated) and when the robust standard deviation is not > 0 (most rows
// fitted exactly, which leaves no scale to measure the others by).
TOutlierTest TestResiduals(std::span<const double> residuals, int params,
                           const TOutlierOptions& options);

// One row found to be an outlier.
struct TOutlierRow {
  int Row = 0;            // the table's row, from 0
  double Observed = 0.0;  // its Y
  double Residual = 0.0;  // Y minus the robust fit's value there
};

// What the detection of a run found: the figures of its test and the rows it marked.
struct TOutlierSummary {
  double Q = 0.0;       // percent, as asked
  int Rows = 0;         // the rows tested: those not excluded by hand
  int Params = 0;       // the parameters of the robust fit
  double Scale = 0.0;   // the scale c of the robust fit's Cauchy loss
  double RobustSd = 0.0;
  std::vector<TOutlierRow> Outliers;  // in row order
};

// What a test found in words, as the Results page, the report and the command line say it:
// "2 outliers among 29 rows at Q = 1 % (robust standard deviation 0.0512)".
std::string OutlierFindingText(const TOutlierSummary& summary);

}  // namespace sa

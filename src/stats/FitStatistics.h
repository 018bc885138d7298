// The uncertainty of a least-squares fit at a given point: goodness-of-fit figures, the
// parameters' covariance by a rank-revealing decomposition, their errors and intervals.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sa {

// Confidence level of every interval and band.
inline constexpr double ConfidenceLevel = 0.95;

// Why a set of statistics could not be formed. None: the figures are there.
enum class TStatisticsGap {
  None,
  NoFreeParameters,   // every parameter is fixed
  TooFewRows,         // N <= p: no degrees of freedom are left
  NotFinite,          // a fitted value, an observation or a derivative is not finite
  NegativeWeight,     // a weighted fit with a weight below 0
  NotDifferentiable,  // the model has no value or no derivative at a row (GapRow)
};

struct TParameterInput {
  std::string Name;
  double Value = 0.0;
  // Held at Value by the fit: it has no column in the decomposition and no error.
  bool Fixed = false;
  // Ended on a bound of its range: the figures are those of the free problem there.
  bool OnBound = false;
};

// What the statistics read. Rows are the observations, columns the parameters in the
// order of Parameters (the fixed ones included; their columns are ignored).
struct TStatisticsInput {
  std::vector<TParameterInput> Parameters;
  // d fitted / d parameter, Rows x Parameters.size(), row-major.
  std::span<const double> Jacobian;
  std::span<const double> Observed;
  std::span<const double> Fitted;
  // Empty: every row weighs 1. Otherwise the rows' own weights W; the fit minimised
  // sum (W / sum W) * residual^2 and the weights are read as 1 / sigma^2 for chi^2.
  std::span<const double> Weights;
  // The fit minimised another loss than a sum of squares: the figures are the
  // least-squares approximation at its point.
  bool LeastSquaresApproximation = false;
  // False: no Student t quantile, p-values or intervals (NaN), for a caller that needs only
  // the errors of many fits (the quantile and the tails cost more than the decomposition).
  bool Tests = true;
};

struct TParameterStatistics {
  std::string Name;
  double Value = 0.0;
  bool Fixed = false;
  bool OnBound = false;
  // False for a fixed parameter and for one whose direction the data cannot tell from
  // the others' (a rank-deficient Jacobian): such a parameter has no error, only NaN.
  bool Identifiable = true;
  double StdErr = 0.0;
  double RelativeStdErrPercent = 0.0;  // 100 * StdErr / |Value|; NaN for a Value of 0
  double T = 0.0;                      // Value / StdErr
  double P = 0.0;                      // two-sided, Student t with Dof degrees of freedom
  double CiLow = 0.0;                  // Value -/+ TQuantile * StdErr
  double CiHigh = 0.0;
};

struct TFitStatistics {
  TStatisticsGap Gap = TStatisticsGap::None;
  int GapRow = -1;  // the first row of the table where NotDifferentiable applies
  bool Available() const { return Gap == TStatisticsGap::None; }
  bool LeastSquaresApproximation = false;
  bool Weighted = false;

  int Rows = 0;            // N: the observations (for a weighted fit those of weight > 0)
  int FreeParameters = 0;  // p
  int Rank = 0;            // of the weighted Jacobian over the free parameters
  int Dof = 0;             // N - p
  // Sum of (w) * residual^2, w = W / sum W for a weighted fit, else 1.
  double Rss = 0.0;
  double S2 = 0.0;  // Rss / Dof, the variance of an observation of weight w = 1
  double S = 0.0;
  // chi^2 / Dof with the weights as given (1 / sigma^2), or unit weights.
  double ReducedChi2 = 0.0;
  // Of the normal error model with the variance estimated (p + 1 figures counted).
  double Aic = 0.0;
  double Bic = 0.0;
  double R2 = 0.0;  // 1 - Rss / (weighted) total sum of squares about the (weighted) mean
  double R2Adjusted = 0.0;
  double TQuantile = 0.0;  // two-sided ConfidenceLevel quantile of Student t, Dof
  // s^2 divided by the mean of the w: the variance of an observation of average weight
  // (s^2 for an unweighted fit), what the prediction band adds.
  double ObservationVariance = 0.0;

  // In the order of the input; fixed parameters included.
  std::vector<TParameterStatistics> Parameters;
  // Parameters.size() squared, row-major. Entries of a parameter that is not identifiable
  // (or fixed) are NaN, so they are never shown as numbers.
  std::vector<double> Covariance;
  std::vector<double> Correlation;
  // The covariance by the pseudo-inverse over every free parameter (fixed ones 0): what
  // the bands use, since the curve's gradient lies in the Jacobian's row space even when
  // single parameters are not identifiable.
  std::vector<double> BandCovariance;

  int ParameterCount() const { return static_cast<int>(Parameters.size()); }
  bool AnyNotIdentifiable() const;
};

// The decomposition's buffers, kept by a caller that forms the statistics of many fits one
// after another (a batch worker), so that a call allocates little more than its result.
// One workspace serves one thread at a time.
class TStatisticsWorkspace {
 public:
  TStatisticsWorkspace();
  ~TStatisticsWorkspace();
  TStatisticsWorkspace(const TStatisticsWorkspace&) = delete;
  TStatisticsWorkspace& operator=(const TStatisticsWorkspace&) = delete;

  struct TImpl;
  TImpl& Impl() { return *impl_; }

 private:
  std::unique_ptr<TImpl> impl_;
};

// Never throws for data; sizes that disagree with the parameter count raise
// std::invalid_argument. The figures are the same bit for bit with or without a workspace.
TFitStatistics ComputeFitStatistics(const TStatisticsInput& input);
TFitStatistics ComputeFitStatistics(const TStatisticsInput& input, TStatisticsWorkspace& workspace);
// The same into stats, whose vectors keep their storage from call to call (a batch worker's
// one set of statistics for all its fits).
void ComputeFitStatistics(const TStatisticsInput& input, TStatisticsWorkspace& workspace,
                          TFitStatistics& stats);
// The sums over the observations that the goodness-of-fit figures are formed from, for a
// caller that decomposes its Jacobian itself (a fit of many data sets, block by block).
struct TFitSums {
  int Rows = 0;  // N, the observations used
  int Rank = 0;
  double Rss = 0.0;      // sum w r^2, w = W / sum W weighted, else 1
  double Chi2 = 0.0;     // sum W r^2 with the weights as given
  double SumLogW = 0.0;  // sum ln w
  double Sst = 0.0;      // sum w (y - weighted mean)^2
  int AllRows = 0;       // every row given, those of weight 0 included
};
// Rank, Dof, Rss, S2, S, ReducedChi2, Aic, Bic, R2, R2Adjusted, ObservationVariance and
// (with tests) TQuantile from the sums, as ComputeFitStatistics forms them; stats.Weighted
// must be set.
void FormFitFigures(TFitStatistics& stats, const TFitSums& sums, bool tests = true);
// A parameter's error, t, p and interval from its variance, with the Dof and TQuantile of
// stats (FormFitFigures formed them); it becomes identifiable.
void FillParameterError(TParameterStatistics& out, double variance, const TFitStatistics& stats);

// The statistics of a fit that has none, for the reason given, over these parameters.
TFitStatistics MissingStatistics(std::vector<TParameterInput> parameters, TStatisticsGap gap,
                                 int gapRow = -1);

// Half-widths of the ConfidenceLevel bands at one point whose gradient d fitted / d b
// (one entry per parameter, fixed ones included) is given: the curve's confidence band
// TQuantile * sqrt(g' C g) and the prediction band of an observation of weight
// observationWeight (relative to the average weight: 1 for the chart) that adds
// ObservationVariance / observationWeight. NaN when the statistics are not available.
struct TBandHalfWidths {
  double Confidence = 0.0;
  double Prediction = 0.0;
};
TBandHalfWidths BandHalfWidths(const TFitStatistics& stats, std::span<const double> gradient,
                               double observationWeight = 1.0);

// The goodness-of-fit figures in the order every report lists them: the window's caption
// (UTF-8), the plain-text label of the command line and the JSON key.
struct TFitFigure {
  const char* Caption;
  const char* Label;
  const char* Key;
  double Value;
  bool Integer;  // a count, shown without a decimal point
};
std::vector<TFitFigure> FitFigures(const TFitStatistics& stats);
// The scale c of a robust loss (> 0), which every report lists after the figures, for a
// robust loss only: a figure not of the statistics but of the loss the run minimised.
TFitFigure RobustScaleFigure(double scale);
// Whether a figure has a value: every figure of available statistics; of missing ones only
// the counts that were formed before the gap (those above 0).
bool FigureKnown(const TFitStatistics& stats, const TFitFigure& figure);

// The per-parameter figures in the order every report lists them after the parameter's name.
// How a column's cell reads for a parameter without an error (fixed, or not identifiable):
enum class TParameterCell {
  Number,      // its number all the same
  Error,       // says why ("fixed", "not identifiable") instead of a number
  AfterError,  // empty, or a dash: the error cell has said why
};
struct TParameterColumn {
  const char* Caption;  // the window's table, the statistics CSV and the printed report
  // The plain-text table's header; an interval's high end has none, its low end's names both.
  const char* Label;
  // The JSON key; likewise the low end's key holds the interval as [low, high].
  const char* Key;
  int Digits;  // significant digits where a report rounds (SignificantFormat)
  double (*Value)(const TParameterStatistics&);
  TParameterCell Cell;
  // Shown by the brief tables too (the plain text and the printed report), not only by the
  // window, the CSV and JSON.
  bool Brief;
  // The low end of an interval whose high end is the next column: the plain text and JSON
  // show the two as one [low, high].
  bool IntervalLow;
};
const std::vector<TParameterColumn>& ParameterColumns();
// Why a parameter has no error ("fixed", "not identifiable"), or null when it has one.
const char* NoErrorReason(const TParameterStatistics& p);
// "%.Ng", N significant digits (1 to 17).
const char* SignificantFormat(int digits);

// One line on why the figures are missing, or on what they mean, for every place that
// shows them: the gap, the least-squares approximation, the parameters that are not
// identifiable or on a bound. Empty when nothing needs saying.
std::vector<std::string> StatisticsNotes(const TFitStatistics& stats);

}  // namespace sa

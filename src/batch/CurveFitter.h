// Fitting one small curve after another by Levenberg-Marquardt with a model compiled once:
// the worker of a batch, which keeps its formula, derivative evaluator and solver from fit
// to fit so that a fit costs its iterations and nothing else.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "batch/CurveModel.h"
#include "stats/FitStatistics.h"

namespace sa::batch {

// The settings every curve of a batch is fitted with. Vectors are by parameter of the
// model (TCurveModel::Parameters) or empty for none.
struct TCurveOptions {
  std::vector<bool> Fixed;
  std::vector<double> Lower;  // -inf: no lower bound
  std::vector<double> Upper;  // +inf: no upper bound
  // Weighted least squares (the rows' weights read as 1 / sigma^2, as loss 2 reads them);
  // otherwise every row weighs 1.
  bool Weighted = false;
  int MaxIterations = 1000;
  // Relative tolerance on the loss's reduction and on the step (the solve ends when either
  // falls below it); the engine's Levenberg-Marquardt runs with 1e-15.
  double Tolerance = 1e-15;
  // Solve every fit with Ceres, also where Eigen's solver would be taken (the benchmark's
  // comparison of the two; the results agree to the tolerance, not bit for bit).
  bool AlwaysCeres = false;
  // Keep the whole statistics of each fit (covariance, intervals, goodness of fit) in its
  // result, not only the standard errors.
  bool KeepStatistics = false;

  // Empty when the options can be run with a model of parameterCount parameters, else the
  // refusal: sizes that disagree, a bound that is not a number, a lower bound above its
  // upper one, MaxIterations below 1, a Tolerance that is not > 0.
  std::string Validate(int parameterCount) const;
  bool Bounded() const;
};

enum class TCurveStatus {
  Converged,      // a tolerance was met
  IterationLimit, // MaxIterations iterations were made
  BadStart,       // the model cannot be evaluated or differentiated at the start values
  TooFewRows,     // no row, or a weighted fit whose weights do not sum to more than 0
  Failed,         // the solver gave up (its message says why)
};

struct TCurveResult {
  TCurveStatus Status = TCurveStatus::Failed;
  // "ok" for a converged fit, else the reason in the program's words.
  std::string Message;
  // By parameter; at the start values when the fit could not start.
  std::vector<double> Params;
  // By parameter: NaN for a fixed parameter, one that is not identifiable, and where the
  // statistics cannot be formed (N <= p).
  std::vector<double> StdErr;
  // Sum of w * residual^2 with w = W / sum W for a weighted fit (the program's RSS), and R^2.
  double Rss = 0.0;
  double R2 = 0.0;
  int Iterations = 0;
  int Evaluations = 0;  // passes of the model over the curve's rows, with derivatives
  double Seconds = 0.0;  // wall time of the fit
  // With KeepStatistics, of a fit that reached its end point (whether or not converged).
  std::optional<TFitStatistics> Statistics;

  bool Ok() const { return Status == TCurveStatus::Converged; }
};

// The status word of a batch's output: "ok" for Converged, else the result's message.
std::string StatusText(const TCurveResult& result);

class TCurveFitter {
 public:
  // Raises TError for options that Validate refuses.
  TCurveFitter(const TCurveModel& model, TCurveOptions options);
  ~TCurveFitter();
  TCurveFitter(const TCurveFitter&) = delete;
  TCurveFitter& operator=(const TCurveFitter&) = delete;

  // Fits one curve of rows rows: x[k] is the column of variable k (rows values each), y the
  // observations, w the weights (rows values; ignored unless the options are weighted or
  // the model reads "Weight"; null means 1), start one value per parameter. Never throws
  // for the data: a curve that cannot be fitted comes back with its status.
  TCurveResult Fit(std::span<const double* const> x, const double* y, const double* w, int rows,
                   std::span<const double> start);

  const TCurveModel& Model() const;

  // ---- implementation (the solvers' residual adapters reach it) ----
  struct TImpl;

 private:
  TCurveResult FitCurve(std::span<const double* const> x, const double* y, const double* w,
                        int rows, std::span<const double> start);
  std::unique_ptr<TImpl> impl_;
};

}  // namespace sa::batch

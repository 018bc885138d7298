// A fitted model's least-squares problem over its table, refitted again and again from
// given points by Levenberg-Marquardt (Ceres Solver), some parameters held, the observed
// values replaceable: what profile and Monte Carlo intervals are made of.
#pragma once

#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/Data.h"
#include "engine/context/TableBinding.h"
#include "expression/Formula.h"
#include "stats/FitStatistics.h"

namespace sa {

// What every refit of one fit shares, read-only once built (so threads may share it).
struct TRefitSetup {
  // Empty when the fit can be refitted; else why not, for the user.
  std::string Refusal;
  int LossKind = 0;
  // The likelihood loss's sigma (data.Sigma); 0 for the other losses.
  double Sigma = 0.0;
  TBinding Binding;  // every free parameter of the model, fixed ones included
  // The optimised parameters: their positions in Binding.Inputs, names, symbols, the fitted
  // values and bounds (infinite where there is none).
  std::vector<int> Position;
  std::vector<std::string> Names;
  std::vector<int> Symbols;
  std::vector<double> Fitted;
  std::vector<double> Lower;
  std::vector<double> Upper;
  std::vector<double> Observed;
  // sqrt(w_i) of each row, w as the loss weighs rows: W / sum W for the weighted squares,
  // else 1. A residual is sqrt(w_i) (y_i - f_i).
  std::vector<double> RootWeights;
  std::vector<double> Weights;  // W of each row for the statistics (loss 2), else empty
  // The model's text and symbol values, for each worker's own compiled copy.
  const TFormula* Model = nullptr;

  int n() const { return static_cast<int>(Names.size()); }
  int Rows() const { return static_cast<int>(Observed.size()); }
};

// The setup of the fit the model holds now (its parameter values after a run) over the
// table, for a run of loss lossKind. Refuses losses other than the squared, weighted squared
// and likelihood ones (their minimum is no least-squares problem), a model without free
// parameters and a table without rows. The model must outlive the setup.
TRefitSetup PrepareRefit(const TData& table, const TFormula& model, int lossKind);

// How exactly a refit places its minimum. Interval: the sum of squares to about 10 digits,
// the parameters to about 8 (the refits inside an interval's search and of simulated data
// sets). Minimum: both to the last digits, the solver's end refined by Gauss-Newton steps
// (the minimum an interval is placed around).
enum class TRefitAccuracy { Interval, Minimum };

// One worker's refits: its own copy of the model and its evaluator, and the work space of
// the unbounded solver, kept from one refit to the next.
class TRefitter {
 public:
  explicit TRefitter(const TRefitSetup& setup);
  ~TRefitter();
  TRefitter(const TRefitter&) = delete;
  TRefitter& operator=(const TRefitter&) = delete;

  // Minimises the sum of squares sum w_i (observed_i - f_i)^2 from x (n() values, within the
  // bounds), the coordinate held (-1: none) kept at its value in x, and leaves the minimum
  // in x. observed: empty for the table's own values. False when the start cannot be
  // evaluated or the solver fails to converge; x then holds the best point it reached.
  bool Fit(std::vector<double>& x, int held, std::span<const double> observed, double& ssq,
           TRefitAccuracy accuracy = TRefitAccuracy::Interval);
  // The sum of squares at x, and the fitted values there (Rows() entries); false where the
  // model has no value at a row.
  bool Evaluate(const std::vector<double>& x, std::span<const double> observed, double& ssq,
                std::vector<double>* fitted = nullptr);
  // The statistics at x over the table's own observations.
  TFitStatistics StatisticsAt(const std::vector<double>& x);

 private:
  class TCost;
  class TFreeSolver;
  bool Polish(std::vector<double>& x, int held, double& ssq);
  const TRefitSetup& setup_;
  TFormula model_;
  std::unique_ptr<TCost> cost_;
  // Null when a parameter has a bound: those refits run on Ceres, whose solver keeps to them.
  std::unique_ptr<TFreeSolver> free_;
};

// The least-squares minimum an interval is placed around, refitted from the fit (a fit by
// another method may end a little away from it), with the statistics there.
struct TRefitMinimum {
  std::string Refusal;  // empty when the refit converged and the statistics exist
  std::vector<double> Optimum;  // the optimised parameters
  double Minimum = 0.0;         // the sum of squares there
  std::vector<double> Fitted;   // the model's value at each row there
  TFitStatistics Statistics;
};
TRefitMinimum RefitMinimum(const TRefitSetup& setup, TRefitter& refitter);

// What every interval of a fit starts from: the setup and the minimum refitted from the fit.
struct TRefitStart {
  std::string Refusal;  // the setup's or the minimum's; empty when both exist
  TRefitSetup Setup;
  TRefitMinimum Minimum;
};
TRefitStart StartRefits(const TData& table, const TFormula& model, int lossKind);

// One row per free parameter of the model (fixed ones included, in the model's order) for a
// result: its name, its value at the minimum (at the fit where there is none) and ends NaN
// until they are found. No rows when the setup was refused.
template <class TRow>
std::vector<TRow> IntervalRows(const TRefitStart& start) {
  std::vector<TRow> rows;
  if (!start.Setup.Refusal.empty()) return rows;
  for (const TParameterInput& input : start.Setup.Binding.Inputs) {
    TRow& row = rows.emplace_back();
    row.Name = input.Name;
    row.Value = input.Value;
    row.Low = row.High = std::numeric_limits<double>::quiet_NaN();
  }
  if (!start.Refusal.empty()) return rows;
  for (int k = 0; k < start.Setup.n(); ++k)
    rows[static_cast<std::size_t>(start.Setup.Position[k])].Value =
        start.Minimum.Optimum[static_cast<std::size_t>(k)];
  return rows;
}

// How many worker threads to use for tasks: threads (0: one per core), at most tasks, at
// least 1.
int WorkerCount(int threads, int tasks);

}  // namespace sa

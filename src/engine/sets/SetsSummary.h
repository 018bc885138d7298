// The outcome of a fit of a table of several data sets, as one value that the window's pages
// and the command line read: per set its parameters, figures and row results; the global
// figures and covariance of a global fit; the test of shared against separate values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/Data.h"
#include "data/Results.h"
#include "engine/run/RunSummary.h"
#include "stats/FitStatistics.h"

namespace sa {

// One data set of the fit.
struct TSetFit {
  std::string Name;  // the table's SetNames entry
  int Set = 0;       // its index in SetNames (a row's Set)
  int Rows = 0;      // its rows that took part in the fit (not excluded)
  // Statistics over the set's parameters as the model sees them for this set: in a global
  // fit the shared parameters first (their figures are the global ones, the same in every
  // set), then the set's own; in a separate fit every parameter of the model. Rss, R2,
  // R2Adjusted and Rows are those of the set's rows; in a global fit Dof, S2, S,
  // TQuantile, ObservationVariance, the errors and Covariance (this set's block of the
  // covariance of all fitted parameters) are those of the global fit, so bands drawn from
  // them are the global fit's. Available() false when they could not be formed.
  TFitStatistics Statistics;
  // The parameter values of the set after the fit, by name (shared ones included).
  std::vector<TLastParam> Values;
  // Of a separate fit: how its own run ended. In a global fit the one run is Run of the
  // summary and this stays default.
  TRunSummary Run;
};

// The extra-sum-of-squares F test of the global fit (shared parameters common) against the
// separate fits (every parameter per set), and the AICc of both over all rows.
struct TSetsComparison {
  // Empty when the figures are there, else why not in one sentence.
  std::string Refusal;
  bool Ok() const { return Refusal.empty(); }
  double F = 0.0;
  int Dof1 = 0;  // dof of the global fit - dof of the separate fits
  int Dof2 = 0;  // dof of the separate fits
  double P = 0.0;  // upper tail of F(Dof1, Dof2)
  // P >= 0.05: the data are consistent with one shared value of the shared parameters.
  bool SharingConsistent = false;
  // "the data are consistent with one shared value" or "the data are not consistent with
  // one shared value".
  std::string Verdict;
  double AiccShared = 0.0;    // of the global fit
  double AiccSeparate = 0.0;  // of the separate fits taken as one model over all rows
  double DeltaAicc() const { return AiccShared - AiccSeparate; }  // < 0: sharing is better
};

// What a fit of several sets gives. Mode Separate: one run per set, Sets[i].Run each;
// Mode Global: the one run of all rows (Run), its Global figures, and the comparison with
// separate fits when some parameter is shared.
struct TSetsFitSummary {
  TSetFitMode Mode = TSetFitMode::Separate;
  // The names of the shared parameters of a global fit, in the model's order (empty in a
  // separate fit).
  std::vector<std::string> Shared;
  std::vector<TSetFit> Sets;  // in the order of the table's SetNames
  // True when every run that makes the result ended with success.
  bool Success = false;
  // Of a global fit: the run, and the figures over all rows (RSS, Dof, S, AIC, BIC, R2)
  // with Parameters the shared ones only; the per-set parameters are in Sets.
  TRunSummary Run;
  std::optional<TFitStatistics> Global;
  // Of a global fit with some shared parameter, once its separate fits have run.
  std::optional<TSetsComparison> Comparison;
  // One per row of the table, in table order: the model at the values of the row's own set
  // (excluded rows included, as ComputeRowResults gives them), with the bands of its set's
  // Statistics. Empty when the fit did not succeed.
  std::vector<TRowResult> RowResults;
};

// The verdicts of the comparison, as every report words them.
inline constexpr const char* SharingConsistentText = "the data are consistent with one shared value";
inline constexpr const char* SharingInconsistentText =
    "the data are not consistent with one shared value";

}  // namespace sa

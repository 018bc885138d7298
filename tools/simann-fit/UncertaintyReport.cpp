// The intervals and tests "fit" reports beside the statistics.

#include "UncertaintyReport.h"

#include <cmath>

#include "NumberFormat.h"
#include "base/NumberText.h"

namespace sa::cli {
namespace {

// An interval end as the text table shows it: its value, or what held it.
std::string EndText(double value, TIntervalEnd end) {
  // A found end of 2.5 reads "2.5" and one stopped at a bound "2.5 (bound)"; for any other outcome
  // the name of the outcome replaces the number.
  if (end == TIntervalEnd::Found) return FormatDouble("%.10g", value);
  if (end == TIntervalEnd::AtBound) return FormatDouble("%.10g", value) + " (bound)";
  return IntervalEndName(end);
}

void Pair(TJsonWriter& json, double low, double high) {
  json.BeginArray();
  json.Number(low);
  json.Number(high);
  json.EndArray();
}

}  // namespace

// The diagnostics are formed on each call, the two kinds of interval only on request. A refusal
// does not stop the work: the refused result stays in the report with its reason, and the writers
// below test that reason before they read any parameter's interval.
TUncertaintyReport ComputeUncertainty(const TData& table, const TFormula& model, int lossIndex,
                                      const TFitStatistics& stats,
                                      const TUncertaintyRequest& request) {
  TUncertaintyReport report;
  report.Diagnostics = DiagnoseFit(table, model, stats);
  if (request.Profile) {
    TProfileOptions options;
    options.Threads = request.Threads;
    report.Profile = ProfileIntervals(table, model, lossIndex, options);
    if (!report.Profile->Refusal.empty()) report.Refusal = report.Profile->Refusal;
  }
  if (request.MonteCarlo) {
    TMonteCarloOptions options;
    options.Replicates = *request.MonteCarlo;
    options.Seed = request.Seed;
    options.Threads = request.Threads;
    options.Errors = request.Errors;
    report.MonteCarlo = MonteCarloIntervals(table, model, lossIndex, options);
    // Refusal keeps the first reason, so the profile's takes precedence when both are refused; the
    // Monte Carlo reason can still be read in its own result.
    if (!report.MonteCarlo->Refusal.empty() && report.Refusal.empty())
      report.Refusal = report.MonteCarlo->Refusal;
  }
  return report;
}

std::string UncertaintyText(const TUncertaintyReport& report, const TFitStatistics& stats) {
  std::string out;
  // An interval kind counts as present only if it was asked for and not refused. The loop relies
  // on this before it indexes Parameters[j], which must run parallel to stats.Parameters.
  const bool profile = report.Profile && report.Profile->Refusal.empty();
  const bool monteCarlo = report.MonteCarlo && report.MonteCarlo->Refusal.empty();
  for (std::size_t j = 0; j < stats.Parameters.size(); ++j) {
    const std::string& name = stats.Parameters[j].Name;
    // A parameter that was not profiled gets no line at all here, while the JSON gives it null.
    if (profile && report.Profile->Parameters[j].Profiled) {
      const TProfileInterval& p = report.Profile->Parameters[j];
      out += "profile 95% interval of " + name + ": [" + EndText(p.Low, p.LowEnd) + ", " +
             EndText(p.High, p.HighEnd) + "]\n";
    }
    if (monteCarlo && report.MonteCarlo->Parameters[j].Simulated) {
      const TMonteCarloInterval& m = report.MonteCarlo->Parameters[j];
      out += "Monte Carlo 95% interval of " + name + ": [" + FormatDouble("%.10g", m.Low) + ", " +
             FormatDouble("%.10g", m.High) + "]\n";
    }
  }
  // The failures are set against the replicates asked for, as in "3 of 1000", so a reader can
  // judge how many refits the intervals rest on.
  if (monteCarlo)
    out += "Monte Carlo refits failed: " + std::to_string(report.MonteCarlo->Failures) + " of " +
           std::to_string(report.MonteCarlo->Replicates) + "\n";
  const TResidualDiagnostics& d = report.Diagnostics.Tests;
  if (d.Normality.Available) out += "normality test p: " + FormatNumber(d.Normality.P) + "\n";
  if (d.Runs.Available) out += "runs test p: " + FormatNumber(d.Runs.P) + "\n";
  // The p-values above are printed whenever their tests are available; the notes in words also
  // need the fit's statistics to be available.
  if (!stats.Available()) return out;
  for (const std::string* words : {&d.NormalityWords, &d.RunsWords, &d.DependencyWords})
    if (!words->empty()) out += "note: " + *words + "\n";
  return out;
}

// Writes members only, so the caller must have the parameter's object open. j is the parameter's
// place in the fit's list and has to be valid for both interval results.
void UncertaintyParameterJson(TJsonWriter& json, const TUncertaintyReport& report, std::size_t j) {
  const bool profile = report.Profile && report.Profile->Refusal.empty() &&
                       report.Profile->Parameters[j].Profiled;
  json.Key("ci95_profile");
  if (profile) {
    const TProfileInterval& p = report.Profile->Parameters[j];
    Pair(json, p.Low, p.High);
    // The names of the ends follow the order of the pair, low then high, and tell how each number
    // was reached. This key is left out when ci95_profile is null.
    json.Key("ci95_profile_ends");
    json.BeginArray();
    json.String(IntervalEndName(p.LowEnd));
    json.String(IntervalEndName(p.HighEnd));
    json.EndArray();
  } else {
    json.Null();
  }
  json.Key("ci95_monte_carlo");
  if (report.MonteCarlo && report.MonteCarlo->Refusal.empty() &&
      report.MonteCarlo->Parameters[j].Simulated) {
    Pair(json, report.MonteCarlo->Parameters[j].Low, report.MonteCarlo->Parameters[j].High);
  } else {
    json.Null();
  }
  json.Key("dependency");
  const std::vector<double>& dependency = report.Diagnostics.Tests.Dependency;
  // Dependency may hold fewer entries than there are parameters, so the index is tested and NAN
  // stands for a missing figure.
  json.Number(j < dependency.size() ? dependency[j] : NAN);
}

// Adds its members to an object the caller has open.
void UncertaintyJson(TJsonWriter& json, const TUncertaintyReport& report) {
  json.Key("monte_carlo_failures");
  // Null here means that no simulation result is available, which differs from 0, a simulation
  // whose refits all succeeded.
  if (report.MonteCarlo && report.MonteCarlo->Refusal.empty()) {
    json.Integer(report.MonteCarlo->Failures);
  } else {
    json.Null();
  }
  const TResidualDiagnostics& d = report.Diagnostics.Tests;
  json.Key("normality_p");
  json.Number(d.Normality.Available ? d.Normality.P : NAN);
  json.Key("runs_p");
  json.Number(d.Runs.Available ? d.Runs.P : NAN);
  json.Key("diagnostics");
  json.BeginArray(true);
  // Unlike UncertaintyText, this writes the notes without asking whether the statistics are
  // available; an empty note is skipped, so the array may be empty.
  for (const std::string* words : {&d.NormalityWords, &d.RunsWords, &d.DependencyWords})
    if (!words->empty()) json.String(*words);
  json.EndArray();
}

}  // namespace sa::cli

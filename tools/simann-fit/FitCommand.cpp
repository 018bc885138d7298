// "fit": open the project as the window does, apply the command line's settings, run one
// method in a TFitRun, print the result and optionally save the fitted project.

#include <csignal>
#include <cstdio>
#include <string>

#include "CommandLine.h"
#include "Commands.h"
#include "Document.h"
#include "FitLimits.h"
#include "FitOptions.h"
#include "FitReport.h"
#include "FitRun.h"
#include "FitSettings.h"
#include "HelpText.h"
#include "InterruptWatch.h"
#include "LibraryModel.h"
#include "ProgressLine.h"
#include "ResidualsFile.h"
#include "SetsFitReport.h"
#include "base/Messages.h"
#include "engine/methods/Random.h"
#include "engine/context/RunStatistics.h"
#include "engine/sets/SetTables.h"

namespace sa::cli {
namespace {

// run() while a message first erases the progress line; the hook must not outlive the
// display, whatever way the run is left.
template <class TRun>
auto WithProgressLine(TStderrSink& sink, TProgressLine& display, TRun run) {
  struct TDetach {
    TStderrSink& sink;
    ~TDetach() { sink.SetBeforeLine(nullptr); }
  } detach{sink};
  sink.SetBeforeLine([&display] { display.Clear(); });
  return run();
}

// --mode and --share into a table of several sets; a usage error for a table of one set or a
// shared name that is no parameter of the model.
void ApplySetOptions(TData& table, const TFormula& model, const TFitOptions& options) {
  if (SetCount(table) <= 1) {
    if (options.Mode || options.Share)
      throw TUsageError("--mode and --share take a project of more than one data set");
    return;
  }
  if (options.Profile || options.MonteCarlo)
    throw TUsageError("--profile and --monte-carlo take a project of one data set");
  if (options.Mode) table.SetFitMode = *options.Mode;
  if (!options.Share) return;
  for (const std::string& name : *options.Share) {
    if (model.FindSymbolIndex(name) < 0 || !IsParameterName(table, name))
      throw TUsageError("--share: " + name + " is not a parameter of the model");
  }
  table.SharedParams = *options.Share;
}

// The fit of a table of several sets, its output and files.
int FitSetsCommand(TData& table, const TFormula& model, const TFormula& loss,
                   const TRunRequest& request, const TFitOptions& options, TStderrSink& sink,
                   const TProjectIndexes& indexes) {
  const TInterruptWatch interrupt;
  TProgressLine display(!options.Quiet && !options.Json && TProgressLine::StderrIsTerminal());
  const TSetsFitSummary summary = WithProgressLine(
      sink, display, [&] { return RunSets(table, model, loss, request, display, interrupt); });
  display.Clear();
  if (!summary.Success) return ExitRunFailed;
  const std::string text =
      options.Json ? SetsFitJson(summary, request) : SetsFitText(summary);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  if (options.ResidualsTo &&
      !SaveResidualsText(*options.ResidualsTo, SetsResidualsCsv(table, summary)))
    return ExitFileError;
  if (options.SaveTo && !SaveDocument(table, *options.SaveTo, indexes)) return ExitFileError;
  if (const int signal = interrupt.Signal()) return InterruptedExitCode(signal);
  return ExitSuccess;
}

}  // namespace

int FitCommand(std::vector<std::string> args, TStderrSink& sink) {
  TFitOptions options;
  try {
    options = ParseFitOptions(std::move(args));
  } catch (const TUsageError& e) {
    return ReportUsageError("fit", e.what());
  }
  if (options.Help) {
    std::fputs(FitHelp(), stdout);
    return ExitSuccess;
  }
  sink.SetQuiet(options.Quiet);
  if (const std::optional<std::string> clash = OutputClash(options)) {
    return ReportUsageError("fit", *clash);
  }

  std::optional<TDocument> doc = LoadDocument(options.Project);
  if (!doc) return ExitFileError;
  TData& table = *doc->Table;

  TRunRequest request;
  request.Method = options.Method.value_or(doc->RunIndexes.MethodIndex);
  request.Loss = options.Loss.value_or(doc->RunIndexes.LossIndex);
  request.Schedule = options.Schedule.value_or(doc->RunIndexes.ScheduleIndex);
  request.Settings.StepFactor = options.StepFactor;
  request.Settings.AnnealStart = doc->AnnealStart;
  request.Limits.MaxSteps = options.MaxSteps;
  request.Limits.MaxSeconds = options.MaxSeconds;
  request.Limits.Threads = options.Threads;
  request.Limits.Seed = options.Seed;
  // Each hand-off makes the worker wait for the main thread; the display shows no more
  // than ten a second, and without a display fewer still are enough.
  request.Limits.ProgressIntervalMs = 100;

  if (options.ModelLibrary &&
      !UseLibraryModel(table, LibraryModelById(*options.ModelLibrary), UsesWeights(request.Loss))) {
    return ExitRunFailed;
  }

  // As after Open: the loss formula is compiled without looking at the outcome (a run with
  // the user loss checks it), the model is compiled by Calculate and must succeed.
  TFormula model;
  TFormula loss;
  loss.Compile(table.LossFormula);
  if (!model.Compile(table.Formula)) {
    ShowError(model.ErrorText());
    return ExitRunFailed;
  }
  try {
    for (const TAssignment& assignment : options.Sets) {
      ApplyAssignment(table, request.Settings.AnnealStart, model, assignment);
    }
    ApplyLimits(table, model, options);
    ApplySetOptions(table, model, options);
    for (const int row : options.Exclude) {
      if (row >= table.RowCount)
        throw TUsageError("--exclude: row " + std::to_string(row + 1) + " is beyond the " +
                          std::to_string(table.RowCount) + " rows of the table");
      // A row the project marks as an outlier keeps that mark.
      if (!table.Rows[static_cast<std::size_t>(row)].Excluded())
        table.Rows[static_cast<std::size_t>(row)].Mark = TRowMark::Excluded;
    }
  } catch (const TUsageError& e) {
    return ReportUsageError("fit", e.what());
  }
  request.Settings.ReadTable(table);
  if (options.Outliers) request.Outliers = TOutlierOptions{.Q = *options.Outliers};
  // A seeded run sets the generator itself when it starts.
  if (!options.Seed) SeedRandomFromClock();
  if (SetCount(table) > 1) {
    const TAnnealStart& start = request.Settings.AnnealStart;
    table.Alpha = start.Alpha;
    table.Beta = start.Beta;
    table.R = start.R;
    table.C = start.C;
    return FitSetsCommand(table, model, loss, request, options, sink,
                          {request.Loss, request.Method, request.Schedule});
  }

  // From here to the end a first Ctrl-C (or SIGTERM) stops the run as the Stop button does:
  // the best point so far is printed and saved, and the exit status tells the interruption.
  const TInterruptWatch interrupt;
  TProgressLine display(!options.Quiet && !options.Json && TProgressLine::StderrIsTerminal());
  const TRunSummary run = WithProgressLine(
      sink, display, [&] { return RunMethod(table, model, loss, request, display, interrupt); });
  display.Clear();
  if (!run.Started || !run.Success) return ExitRunFailed;
  if (const int signal = interrupt.Signal()) {
    ShowInfo(std::string("Interrupted by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
             ": the result is the best point so far");
  }

  TFitReport report;
  report.Run = run;
  report.Request = request;
  // The run rebuilt LastParams from the model's parameters, in their order.
  for (const TLastParam& entry : table.LastParams) {
    report.Parameters.emplace_back(entry.Name, entry.Value);
    report.States.push_back(LimitStateOf(table.ParamLimits, entry.Name, entry.Value));
  }
  const std::optional<TPointEvaluation> stats = EvaluatePoint(
      table, model, loss, request.Loss, TPointDetail::LossOnly, run.RobustScale);
  if (!stats) {
    // Hooke and Jeeves never evaluates its start point alone; when neither it nor any
    // neighbour can be evaluated it "succeeds" without a single usable figure.
    ShowError("The model cannot be evaluated at the fitted parameters");
    return ExitRunFailed;
  }
  report.Stats = *stats;
  if (report.Run.Statistics) {
    TUncertaintyRequest uncertainty;
    uncertainty.Profile = options.Profile;
    uncertainty.MonteCarlo = options.MonteCarlo;
    if (options.ResampleResiduals) uncertainty.Errors = TSimulatedErrors::Residuals;
    // Seeded as the run is, so the intervals repeat with it; without --seed from 1.
    uncertainty.Seed = static_cast<std::uint64_t>(options.Seed.value_or(1));
    uncertainty.Threads = options.Threads;
    report.Uncertainty =
        ComputeUncertainty(table, model, request.Loss, *report.Run.Statistics, uncertainty);
  }
  const std::string text = options.Json ? FitJson(report) : FitText(report);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);

  if (options.ResidualsTo) {
    // Statistics that could not be formed (N <= p, no derivative) leave the band cells empty.
    const TFitStatistics stats =
        run.Statistics ? *run.Statistics : StatisticsAtModel(table, model, request.Loss);
    if (!WriteResidualsFile(*options.ResidualsTo, table, model, stats)) return ExitFileError;
  }

  if (options.SaveTo) {
    // What the window's Save copies from its own state into the table first.
    const TAnnealStart& start = request.Settings.AnnealStart;
    table.Alpha = start.Alpha;
    table.Beta = start.Beta;
    table.R = start.R;
    table.C = start.C;
    const TProjectIndexes indexes{request.Loss, request.Method, request.Schedule};
    if (!SaveDocument(table, *options.SaveTo, indexes)) return ExitFileError;
  }
  if (const int signal = interrupt.Signal()) return InterruptedExitCode(signal);
  // Intervals asked for and refused: the fit is printed, the command did not do it all.
  if (!report.Uncertainty.Refusal.empty()) {
    ShowError(report.Uncertainty.Refusal);
    return ExitRunFailed;
  }
  return ExitSuccess;
}

}  // namespace sa::cli

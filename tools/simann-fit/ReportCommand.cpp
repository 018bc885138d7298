// "report": the fit a project holds (its last parameter values) written as the window's
// File > Export Report writes it, HTML or (in a build with Qt) PDF by OUT's extension.

#include <cstdio>

#include "CommandLine.h"
#include "Commands.h"
#include "Document.h"
#include "HelpText.h"
#include "PdfModule.h"
#include "base/AsciiCase.h"
#include "base/Messages.h"
#include "engine/context/RunContext.h"
#include "engine/context/RunStatistics.h"
#include "engine/sets/SetsAtValues.h"
#include "engine/run/EvaluatePoint.h"
#include "files/FileText.h"
#include "report/FitReport.h"
#include "uncertainty/FitDiagnostics.h"

namespace sa::cli {
namespace {

bool EndsWith(const std::string& name, const char* extension) {
  const std::string ext(extension);
  return name.size() >= ext.size() && EqualsIgnoringCase(name.substr(name.size() - ext.size()), ext);
}

}  // namespace

int ReportCommand(std::vector<std::string> args) {
  std::vector<std::string> files;
  bool profile = false;
  std::optional<int> monteCarlo;
  try {
    TArgCursor cursor(std::move(args));
    while (!cursor.AtEnd()) {
      if (cursor.NextIsOption()) {
        if (cursor.Flag("--help") || cursor.Flag("-h")) {
          std::fputs(ReportHelp(), stdout);
          return ExitSuccess;
        }
        if (cursor.Flag("--profile")) {
          profile = true;
        } else if (auto v = cursor.Option("--monte-carlo")) {
          monteCarlo = static_cast<int>(IntegerInRange("--monte-carlo", *v, 2, 1000000));
        } else {
          throw TUsageError("unknown option '" + cursor.Take() + "'");
        }
        continue;
      }
      if (!cursor.AtEnd()) files.push_back(cursor.Take());
    }
    if (files.size() != 2) throw TUsageError("expected PROJECT and OUT");
    if (!EndsWith(files[1], ".html") && !EndsWith(files[1], ".htm") && !EndsWith(files[1], ".pdf"))
      throw TUsageError("OUT must end in .html or .pdf");
  } catch (const TUsageError& e) {
    return ReportUsageError("report", e.what());
  }
#ifndef SA_HAVE_REPORT_PDF
  if (EndsWith(files[1], ".pdf")) {
    ShowError("This build has no PDF writer (it needs Qt): write the report as .html");
    return ExitUsage;
  }
#endif

  std::optional<TDocument> doc = LoadDocument(files[0]);
  if (!doc) return ExitFileError;
  const TData& table = *doc->Table;
  TFormula model;
  if (!model.Compile(table.Formula)) {
    ShowError(model.ErrorText());
    return ExitRunFailed;
  }
  LastParamsToFormula(table, model);
  const int loss = doc->RunIndexes.LossIndex;
  // A project of several sets: each set's figures at its values (and the global fit's), as
  // the window's report of that fit shows them; the intervals that refit take one set.
  std::optional<TSetsFitSummary> sets;
  if (SetCount(table) > 1) {
    if (profile || monteCarlo)
      return ReportUsageError("report", "--profile and --monte-carlo take a project of one data set");
    sets = SetsSummaryAtValues(table, model, loss);
  }
  // The scale a fit of the project's robust loss minimised: its Scale, or formed as a run
  // forms it (the least-squares fit reaches the same minimum from the fitted values).
  TFormula lossFormula;
  lossFormula.Compile(table.LossFormula);
  const double robustScale =
      sets ? 0.0 : RobustScaleOf(*doc->Table, model, lossFormula, loss).value_or(0.0);
  const TFitStatistics stats = sets ? TFitStatistics{} : StatisticsAtModel(table, model, loss);
  const TFitDiagnostics diagnostics = sets ? TFitDiagnostics{} : DiagnoseFit(table, model, stats);
  std::optional<TProfileResult> profiled;
  std::optional<TMonteCarloResult> simulated;
  if (profile) {
    profiled = ProfileIntervals(table, model, loss, {});
    if (!profiled->Refusal.empty()) {
      ShowError(profiled->Refusal);
      return ExitRunFailed;
    }
  }
  if (monteCarlo) {
    TMonteCarloOptions options;
    options.Replicates = *monteCarlo;
    simulated = MonteCarloIntervals(table, model, loss, options);
    if (!simulated->Refusal.empty()) {
      ShowError(simulated->Refusal);
      return ExitRunFailed;
    }
  }
  TReportInput input;
  input.Title = files[0];
  input.Table = &table;
  input.Model = &model;
  input.LossIndex = loss;
  if (sets) {
    input.Sets = &*sets;
  } else {
    input.Statistics = &stats;
    input.Diagnostics = &diagnostics;
  }
  input.Profile = profiled ? &*profiled : nullptr;
  input.MonteCarlo = simulated ? &*simulated : nullptr;
  input.RobustScale = robustScale;
  const TReportDocument report = BuildFitReport(input);
#ifdef SA_HAVE_REPORT_PDF
  if (EndsWith(files[1], ".pdf")) {
    const std::string error = WriteReportPdfByModule(report, files[1]);
    if (!error.empty()) {
      ShowError(error);
      return ExitFileError;
    }
    return ExitSuccess;
  }
#endif
  if (!SaveFileSafely(files[1], StandaloneHtml(report))) {
    ShowError("Cannot write " + files[1]);
    return ExitFileError;
  }
  return ExitSuccess;
}

}  // namespace sa::cli

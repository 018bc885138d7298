// Writing the result of a fit.

#include "FitReport.h"

#include <algorithm>
#include <cmath>

#include "JsonWriter.h"
#include "NumberFormat.h"
#include "base/NumberText.h"
#include "engine/settings/RunSettings.h"

namespace sa::cli {

namespace {

// States may be shorter than Parameters, even empty; a parameter without an entry counts as inside
// its bounds and gets no mark in either report.
TLimitState StateOf(const TFitReport& report, std::size_t i) {
  return i < report.States.size() ? report.States[i] : TLimitState::Inside;
}

// How the text report explains an end: the limits by the options that set them, the
// method's own stop in the words it always had, the rest as the run's end message says (the
// signal of a stop, the solver's own reason).
std::string EndExplanation(const TRunSummary& run) {
  // None shares the text of Criterion, so a run that recorded no reason reads as one stopped by
  // its method. Reasons not listed here fall through to the run's own message, so a new one needs
  // a case just when its text should differ.
  switch (run.EndReason) {
    case TEndReason::StepLimit:
      return "the step limit of --max-steps was reached";
    case TEndReason::TimeLimit:
      return "stopped after --max-seconds";
    case TEndReason::None:
    case TEndReason::Criterion:
      return EndReasonRow(TEndReason::Criterion).Message;
    default:
      break;
  }
  return run.EndMessage;
}

// A figure of the statistics as the text table shows it: a dash where there is none.
std::string Cell(const char* format, double value) {
  return std::isnan(value) ? std::string("-") : FormatDouble(format, value);
}

// Pads but does not cut: a text as long as the width or longer comes back whole, with no blank
// after it. A width of 0 therefore means no padding.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// A column of the plain-text parameter table: a brief one, its interval's high end with it.
struct TTextColumn {
  // Both pointers lead into the list that ParameterColumns returns and own nothing, so that list
  // must outlive the columns made from it.
  const TParameterColumn* Column;
  const TParameterColumn* High;  // the interval's high end, or null
  std::size_t Width;             // 0 for the last column, which is not padded
};
// Picks the brief columns in their order. A low end takes the column after it along as its high
// end, whether or not that one is marked brief, so the two must stay neighbours in
// ParameterColumns.
std::vector<TTextColumn> TextColumns() {
  const std::vector<TParameterColumn>& all = ParameterColumns();
  std::vector<TTextColumn> columns;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!all[i].Brief) continue;
    // The test on the size keeps a low end in last place from reaching past the list; it is then
    // shown as a plain number.
    const bool interval = all[i].IntervalLow && i + 1 < all.size();
    // Wide enough for the widest number of its digits, -d.ddde+100, and two blanks.
    columns.push_back({&all[i], interval ? &all[i + 1] : nullptr,
                       static_cast<std::size_t>(all[i].Digits) + 9});
    // The high end is already part of this column, so it is skipped and does not appear a second
    // time.
    if (interval) ++i;
  }
  // Without padding on the last column the lines do not end in blanks.
  if (!columns.empty()) columns.back().Width = 0;
  return columns;
}
// The standard error's cell says why a parameter has none; the cells after it are empty.
std::string TextCell(const TTextColumn& c, const TParameterStatistics& p) {
  // A null reason means the parameter has a standard error, and its cells are formatted as usual.
  // Otherwise columns that are neither the error nor after it, such as one before it, still show
  // their figures.
  if (const char* reason = NoErrorReason(p)) {
    if (c.Column->Cell == TParameterCell::Error) return reason;
    if (c.Column->Cell == TParameterCell::AfterError) return {};
  }
  const char* format = SignificantFormat(c.Column->Digits);
  // Each end of an interval uses its own column's digits, and an end that is NaN shows as a dash
  // inside the brackets.
  if (c.High == nullptr) return Cell(format, c.Column->Value(p));
  return "[" + Cell(format, c.Column->Value(p)) + ", " +
         Cell(SignificantFormat(c.High->Digits), c.High->Value(p)) + "]";
}

}  // namespace

std::string ParameterTableText(const TFitStatistics& s) {
  // 9 is the length of the heading "parameter". A longer name widens the column for all rows: a
  // name of 12 characters makes it 14 wide with the two blanks.
  std::size_t nameWidth = 9;
  for (const TParameterStatistics& p : s.Parameters) nameWidth = std::max(nameWidth, p.Name.size());
  const std::vector<TTextColumn> columns = TextColumns();
  std::string out = Padded("parameter", nameWidth + 2);
  for (const TTextColumn& c : columns) out += Padded(c.Column->Label, c.Width);
  out += "\n";
  for (const TParameterStatistics& p : s.Parameters) {
    out += Padded(p.Name, nameWidth + 2);
    // Header and rows use the same widths from TextColumns, which is what keeps them aligned.
    for (const TTextColumn& c : columns) out += Padded(TextCell(c, p), c.Width);
    out += "\n";
  }
  return out;
}

// Opens with a blank line to set the block apart from what FitText wrote before it. Table and
// figures need available statistics, but the notes and the uncertainty part are added in either
// case, so a report without figures can still say why.
std::string StatisticsText(const TFitStatistics& s, const TUncertaintyReport& uncertainty) {
  std::string out = "\n";
  if (s.Available()) {
    out += ParameterTableText(s);
    for (const TFitFigure& f : FitFigures(s))
      out += std::string(f.Label) + ": " +
             (f.Integer ? std::to_string(static_cast<long long>(f.Value)) : FormatNumber(f.Value)) +
             "\n";
  }
  for (const std::string& note : StatisticsNotes(s)) out += "note: " + note + "\n";
  return out + UncertaintyText(uncertainty, s);
}

// Writes keys and values into an object that the caller has opened and will close. StatisticsJson
// uses this to add the uncertainty keys of the same parameter to the same object.
void ParameterFiguresJson(TJsonWriter& json, const TParameterStatistics& p) {
  // Every statistic column under its key, an interval's two ends as one [low, high].
  const std::vector<TParameterColumn>& columns = ParameterColumns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    json.Key(columns[c].Key);
    if (columns[c].IntervalLow && c + 1 < columns.size()) {
      json.BeginArray();
      json.Number(columns[c].Value(p));
      // The increment takes the high end and moves the loop past it, so it gets no key of its own.
      // The low end must be written first, in a statement of its own, for the pair to come out as
      // [low, high].
      json.Number(columns[++c].Value(p));
      json.EndArray();
    } else {
      json.Number(columns[c].Value(p));
    }
  }
  json.Key("identifiable");
  json.Bool(p.Identifiable);
  json.Key("fixed");
  json.Bool(p.Fixed);
  json.Key("on_bound");
  json.Bool(p.OnBound);
}

// Writes the same top-level keys whether or not the statistics are available; a reader must look
// at "available" before using the figures.
void StatisticsJson(TJsonWriter& json, const TFitStatistics& s,
                    const TUncertaintyReport& uncertainty) {
  const std::size_t count = s.Parameters.size();
  json.BeginObject();
  json.Key("available");
  json.Bool(s.Available());
  json.Key("least_squares_approximation");
  json.Bool(s.LeastSquaresApproximation);
  json.Key("weighted");
  json.Bool(s.Weighted);
  for (const TFitFigure& f : FitFigures(s)) {
    json.Key(f.Key);
    // Figures are kept as doubles, and the flag marks those that are counts, which are written as
    // JSON integers.
    if (f.Integer) {
      json.Integer(static_cast<std::int64_t>(f.Value));
    } else {
      json.Number(f.Value);
    }
  }
  json.Key("parameters");
  json.BeginObject();
  for (std::size_t j = 0; j < count; ++j) {
    const TParameterStatistics& p = s.Parameters[j];
    json.Key(p.Name);
    json.BeginObject();
    ParameterFiguresJson(json, p);
    // The uncertainty is looked up by position, so its parameters must be in the order of
    // s.Parameters.
    UncertaintyParameterJson(json, uncertainty, j);
    json.EndObject();
  }
  json.EndObject();
  for (const auto& [key, matrix] :
       {std::pair{"covariance", &s.Covariance}, std::pair{"correlation", &s.Correlation}}) {
    json.Key(key);
    json.BeginArray(true);
    for (std::size_t r = 0; r < count; ++r) {
      json.BeginArray();
      // Both matrices are stored row by row in one flat array and must hold count * count values
      // in the order of the parameters. With two parameters, row 1 and column 0 is element 2.
      // Without parameters nothing is read and the arrays stay empty.
      for (std::size_t c = 0; c < count; ++c) json.Number((*matrix)[r * count + c]);
      json.EndArray();
    }
    json.EndArray();
  }
  json.Key("notes");
  json.BeginArray(true);
  for (const std::string& note : StatisticsNotes(s)) json.String(note);
  json.EndArray();
  UncertaintyJson(json, uncertainty);
  json.EndObject();
}

// Builds the plain-text report from top to bottom: parameters with their limit marks, the fit's
// figures, the state of the method, minima, outliers and the end. The statistics block comes last,
// if the run has one.
std::string FitText(const TFitReport& report) {
  std::string out;
  for (std::size_t i = 0; i < report.Parameters.size(); ++i) {
    const auto& [name, value] = report.Parameters[i];
    out += name + " = " + FormatNumber(value);
    switch (StateOf(report, i)) {
      case TLimitState::Fixed:
        out += " (fixed)";
        break;
      case TLimitState::AtLower:
        out += " (at lower bound)";
        break;
      case TLimitState::AtUpper:
        out += " (at upper bound)";
        break;
      case TLimitState::Inside:
        break;
    }
    out += "\n";
  }
  out += "loss: " + FormatNumber(report.Stats.Loss) + "\n";
  out += "standard error: " + FormatNumber(report.Stats.StdErr) + "\n";
  out += "R^2: " + FormatNumber(report.Stats.RSquared) + "\n";
  out += "steps: " + std::to_string(report.Run.Steps) + "\n";
  // Hooke and Jeeves keeps neither a temperature nor a line step.
  const int method = report.Request.Method;
  // The text shows just the figure that the method works with, and none for a method outside these
  // three groups. FitJson writes all three whatever the method, so its keys do not depend on it.
  if (IsAnnealingMethod(method)) {
    out += "alpha: " + FormatNumber(report.Run.Temperature) + "\n";
  } else if (UsesLineSearch(method)) {
    out += "line step: " + FormatNumber(report.Run.LineStep) + "\n";
  } else if (UsesTrustRegion(method)) {
    out += "trust region: " + FormatNumber(report.Run.TrustRegionRadius) + "\n";
  }
  out += "evaluations: " + std::to_string(report.Run.Evaluations) + "\n";
  // A loss that is not robust has no scale to show, so the line is left out.
  if (IsRobustLoss(report.Request.Loss)) {
    const TFitFigure scale = RobustScaleFigure(report.Run.RobustScale);
    out += std::string(scale.Label) + ": " + FormatNumber(scale.Value) + "\n";
  }
  // Numbered from 1 in the order the run lists them. A run without minima adds no lines here.
  for (std::size_t i = 0; i < report.Run.Minima.size(); ++i) {
    const TMinimum& minimum = report.Run.Minima[i];
    out += "minimum " + std::to_string(i + 1) + ": loss " + FormatNumber(minimum.Loss) + ", " +
           std::to_string(minimum.Chains) + (minimum.Chains == 1 ? " chain:" : " chains:");
    for (const TLastParam& value : minimum.Values)
      out += " " + value.Name + " = " + FormatNumber(value.Value);
    out += "\n";
  }
  // The summary is absent when no detection ran, and present with an empty list when one ran and
  // found nothing; the second case still prints the finding.
  if (const std::optional<TOutlierSummary>& found = report.Run.Outliers) {
    out += "outliers: " + OutlierFindingText(*found) + "\n";
    for (const TOutlierRow& row : found->Outliers) {
      // Rows are counted from 0 inside and shown from 1, the numbering that --exclude takes: row 4
      // prints as 5 and can be typed back as it stands.
      out += "outlier: row " + std::to_string(row.Row + 1) + ", observed " +
             FormatNumber(row.Observed) + ", residual " + FormatNumber(row.Residual) + "\n";
    }
  }
  out += std::string("end: ") + EndReasonRow(report.Run.EndReason).Name + " (" +
         EndExplanation(report.Run) + ")\n";
  if (report.Run.Statistics) out += StatisticsText(*report.Run.Statistics, report.Uncertainty);
  return out;
}

// Writes the whole report as one JSON object. Keys are written in the order of the calls, and each
// Key must be followed by exactly one value, array or object, which is why absent parts write Null
// where their key is already out.
std::string FitJson(const TFitReport& report) {
  TJsonWriter json;
  json.BeginObject();
  json.Key("parameters");
  json.BeginObject();
  for (const auto& [name, value] : report.Parameters) {
    json.Key(name);
    json.Number(value);
  }
  json.EndObject();
  json.Key("loss");
  json.Number(report.Stats.Loss);
  json.Key("stderr");
  json.Number(report.Stats.StdErr);
  json.Key("r2");
  json.Number(report.Stats.RSquared);
  json.Key("steps");
  json.Integer(report.Run.Steps);
  json.Key("alpha");
  // The same figure as the "alpha" line of the text report; it is written for all methods, not
  // just the annealing ones.
  json.Number(report.Run.Temperature);
  json.Key("line_step");
  json.Number(report.Run.LineStep);
  json.Key("end");
  json.String(EndReasonRow(report.Run.EndReason).Name);
  json.Key("method");
  json.Integer(report.Request.Method);
  json.Key("loss_index");
  // A separate key, because "loss" already holds the value of the loss; this is the index of the
  // loss function, as --loss takes it.
  json.Integer(report.Request.Loss);
  // Only a robust loss has a scale: every other report stays as it was.
  if (IsRobustLoss(report.Request.Loss)) {
    const TFitFigure scale = RobustScaleFigure(report.Run.RobustScale);
    json.Key(scale.Key);
    json.Number(scale.Value);
  }
  json.Key("schedule");
  json.Integer(report.Request.Schedule);
  json.Key("seed");
  // Null says that no seed was set for the run, which differs from a seed of 0.
  if (report.Request.Limits.Seed) {
    json.Integer(*report.Request.Limits.Seed);
  } else {
    json.Null();
  }
  json.Key("seconds");
  json.Number(report.Run.Seconds);
  json.Key("step_factor");
  json.Integer(report.Request.Settings.StepFactor);
  json.Key("fixed");
  json.BeginArray();
  for (std::size_t i = 0; i < report.Parameters.size(); ++i) {
    // A parameter has a single state, so it is listed here or under "at_bound", not in both. One
    // inside its bounds is in neither list.
    if (StateOf(report, i) == TLimitState::Fixed) json.String(report.Parameters[i].first);
  }
  json.EndArray();
  json.Key("at_bound");
  json.BeginObject();
  for (std::size_t i = 0; i < report.Parameters.size(); ++i) {
    const TLimitState state = StateOf(report, i);
    if (state != TLimitState::AtLower && state != TLimitState::AtUpper) continue;
    json.Key(report.Parameters[i].first);
    json.String(LimitStateName(state));
  }
  json.EndObject();
  json.Key("statistics");
  // Null means the run has no statistics at all. Statistics that exist but could not be worked out
  // are still an object, with "available" false.
  if (report.Run.Statistics) {
    StatisticsJson(json, *report.Run.Statistics, report.Uncertainty);
  } else {
    json.Null();
  }
  // The distinct minima of a global search, best first; empty for the other methods.
  json.Key("minima");
  json.BeginArray();
  for (const TMinimum& minimum : report.Run.Minima) {
    json.BeginObject();
    json.Key("loss");
    json.Number(minimum.Loss);
    json.Key("chains");
    json.Integer(minimum.Chains);
    json.Key("parameters");
    json.BeginObject();
    // A minimum carries its own names and values, which need not equal the fitted parameters at
    // the top of the report.
    for (const TLastParam& value : minimum.Values) {
      json.Key(value.Name);
      json.Number(value.Value);
    }
    json.EndObject();
    json.EndObject();
  }
  json.EndArray();
  // Only a run that detected outliers lists them: every other report stays as it was.
  if (const std::optional<TOutlierSummary>& found = report.Run.Outliers) {
    // The three arrays run in parallel: the same position in "rows", "observed" and "residuals"
    // belongs to one outlier, so all three must be filled from the same list in the same order.
    json.Key("outliers");
    json.BeginObject();
    json.Key("rows");
    json.BeginArray();
    // Counted from 1 as in the text report, so row 0 is written as 1.
    for (const TOutlierRow& row : found->Outliers) json.Integer(row.Row + 1);
    json.EndArray();
    json.Key("observed");
    json.BeginArray();
    for (const TOutlierRow& row : found->Outliers) json.Number(row.Observed);
    json.EndArray();
    json.Key("residuals");
    json.BeginArray();
    for (const TOutlierRow& row : found->Outliers) json.Number(row.Residual);
    json.EndArray();
    json.Key("robust_sd");
    json.Number(found->RobustSd);
    json.Key("tested");
    // The number of rows that the summary gives for the detection as a whole, not the number of
    // outliers found.
    json.Integer(found->Rows);
    json.Key("q");
    json.Number(found->Q);
    json.EndObject();
  }
  json.Key("end_message");
  // The run's own message, unlike the text report, which puts some ends in the words of the
  // command's options through EndExplanation.
  json.String(report.Run.EndMessage);
  json.Key("trust_region");
  json.Number(report.Run.TrustRegionRadius);
  json.Key("evaluations");
  json.Integer(report.Run.Evaluations);
  // The solver's iterations; the other methods count only steps.
  json.Key("iterations");
  if (UsesTrustRegion(report.Request.Method)) {
    json.Integer(report.Run.Iterations);
  } else {
    json.Null();
  }
  json.EndObject();
  // The text is taken after the outermost object is closed. The newline ends the output as a
  // complete line.
  return json.Text() + "\n";
}

}  // namespace sa::cli

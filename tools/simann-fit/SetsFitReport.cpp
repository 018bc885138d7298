// Writing the result of a fit of several data sets.

#include "SetsFitReport.h"

#include <cmath>
#include <vector>

#include "FitReport.h"
#include "JsonWriter.h"
#include "NumberFormat.h"
#include "ResidualsFile.h"
#include "engine/run/RunSummary.h"
#include "files/CommaText.h"

namespace sa::cli {
namespace {

// Any mode other than Global reads as "separate". Both the text and the JSON take the word from
// here.
const char* ModeName(TSetFitMode mode) {
  return mode == TSetFitMode::Global ? "global" : "separate";
}

std::string Cell(double value) {
  return std::isfinite(value) ? FormatNumber(value) : std::string();
}

// The run a set's figures come from: its own in a separate fit, the global one otherwise.
const TRunSummary& RunOf(const TSetsFitSummary& summary, const TSetFit& set) {
  return summary.Mode == TSetFitMode::Global ? summary.Run : set.Run;
}

}  // namespace

// Builds the text in two parts: a block per set, then, for a global fit alone, the figures that
// belong to all sets together. Where the end reason and the full statistics appear depends on the
// mode: inside each set's block for separate fits, once after the blocks for a global one.
std::string SetsFitText(const TSetsFitSummary& summary) {
  std::string out = std::string("mode: ") + ModeName(summary.Mode) + "\n";
  for (const TSetFit& set : summary.Sets) {
    out += "\nset " + set.Name + ": " + std::to_string(set.Rows) + " rows\n";
    for (const TLastParam& value : set.Values) out += value.Name + " = " + FormatNumber(value.Value) + "\n";
    out += "rss: " + FormatNumber(set.Statistics.Rss) + "\n";
    out += "R^2: " + FormatNumber(set.Statistics.R2) + "\n";
    if (summary.Mode == TSetFitMode::Separate) {
      // Each set is a fit of its own, with its own figures.
      out += std::string("end: ") + EndReasonRow(set.Run.EndReason).Name + " (" + set.Run.EndMessage + ")\n";
      out += StatisticsText(set.Statistics, {});
    } else if (set.Statistics.Available()) {
      // The errors are the global fit's, whose figures follow once for all sets.
      out += "\n" + ParameterTableText(set.Statistics);
    }
  }
  // Separate fits have said everything in their blocks; what follows reads the summary's own run
  // and its shared names.
  if (summary.Mode != TSetFitMode::Global) return out;
  out += "\nshared:";
  for (const std::string& name : summary.Shared) out += " " + name;
  out += "\n";
  out += std::string("end: ") + EndReasonRow(summary.Run.EndReason).Name + " (" +
         summary.Run.EndMessage + ")\n";
  if (summary.Global) out += StatisticsText(*summary.Global, {});
  if (summary.Comparison) {
    const TSetsComparison& c = *summary.Comparison;
    out += "\ncomparison of shared and separate values:\n";
    // A refused comparison has no figures to print, so its reason takes their place and ends the
    // text.
    if (!c.Ok()) return out + "note: " + c.Refusal + "\n";
    out += "F: " + FormatNumber(c.F) + " with " + std::to_string(c.Dof1) + " and " +
           std::to_string(c.Dof2) + " degrees of freedom\n";
    out += "p: " + FormatNumber(c.P) + "\n";
    out += "AICc shared: " + FormatNumber(c.AiccShared) + "\n";
    out += "AICc separate: " + FormatNumber(c.AiccSeparate) + "\n";
    out += "verdict: " + c.Verdict + "\n";
  }
  return out;
}

// Writes the keys in a fixed order. Missing values mostly appear as null rather than as a missing
// key, so a reader can look up the same names for either mode; comparison_refusal is the
// exception, present only after a refusal.
std::string SetsFitJson(const TSetsFitSummary& summary, const TRunRequest& request) {
  TJsonWriter json;
  json.BeginObject();
  json.Key("mode");
  json.String(ModeName(summary.Mode));
  json.Key("method");
  json.Integer(request.Method);
  json.Key("loss_index");
  json.Integer(request.Loss);
  json.Key("seed");
  // The seed is the one the request carries; null means the request named none.
  if (request.Limits.Seed) {
    json.Integer(*request.Limits.Seed);
  } else {
    json.Null();
  }
  json.Key("success");
  json.Bool(summary.Success);
  // The shared parameters, as a fit of one set gives its parameters.
  json.Key("parameters");
  // Without global figures this stays an empty object, not null, while "statistics" below becomes
  // null. Here a name maps to a bare number; in a set's "parameters" it maps to an object of
  // figures.
  json.BeginObject();
  if (summary.Global)
    for (const TParameterStatistics& p : summary.Global->Parameters) {
      json.Key(p.Name);
      json.Number(p.Value);
    }
  json.EndObject();
  json.Key("statistics");
  if (summary.Global) {
    StatisticsJson(json, *summary.Global, {});
  } else {
    json.Null();
  }
  json.Key("sets");
  json.BeginArray(true);
  for (const TSetFit& set : summary.Sets) {
    json.BeginObject();
    json.Key("name");
    json.String(set.Name);
    json.Key("rows");
    json.Integer(set.Rows);
    json.Key("parameters");
    json.BeginObject();
    for (const TParameterStatistics& p : set.Statistics.Parameters) {
      json.Key(p.Name);
      json.BeginObject();
      ParameterFiguresJson(json, p);
      json.EndObject();
    }
    json.EndObject();
    json.Key("rss");
    json.Number(set.Statistics.Rss);
    json.Key("r2");
    json.Number(set.Statistics.R2);
    json.Key("end");
    // In a global fit RunOf gives the one common run, so each set repeats the same end reason.
    json.String(EndReasonRow(RunOf(summary, set).EndReason).Name);
    json.EndObject();
  }
  json.EndArray();
  json.Key("comparison");
  // Three outcomes can be told apart: an object when the test was made, null with
  // comparison_refusal when it was refused, and null alone when the summary holds no comparison.
  if (summary.Comparison && summary.Comparison->Ok()) {
    const TSetsComparison& c = *summary.Comparison;
    json.BeginObject();
    json.Key("f");
    json.Number(c.F);
    json.Key("dof1");
    json.Integer(c.Dof1);
    json.Key("dof2");
    json.Integer(c.Dof2);
    json.Key("p");
    json.Number(c.P);
    json.Key("aicc_shared");
    json.Number(c.AiccShared);
    json.Key("aicc_separate");
    json.Number(c.AiccSeparate);
    json.Key("verdict");
    json.String(c.Verdict);
    json.EndObject();
  } else {
    json.Null();
  }
  if (summary.Comparison && !summary.Comparison->Ok()) {
    json.Key("comparison_refusal");
    json.String(summary.Comparison->Refusal);
  }
  json.EndObject();
  return json.Text() + "\n";
}

std::string SetsResidualsCsv(const TData& table, const TSetsFitSummary& summary) {
  std::vector<std::string> header{"set"};
  // The loop keeps the returned vector alive until it ends, so its strings can be moved out
  // instead of copied.
  for (std::string& name : ResidualsHeader(table)) header.push_back(std::move(name));
  const bool marks = HasExcludedRows(table);
  std::string out = ToCommaText(header) + "\r\n";
  for (std::size_t i = 0; i < table.Rows.size(); ++i) {
    const TDataRec& row = table.Rows[i];
    // The set's name is text, so it passes through ToCommaText like the header, unlike the numeric
    // cells. An index beyond SetNames gives an empty name instead of a read past the end.
    std::string line = ToCommaText({row.Set < table.SetNames.size() ? table.SetNames[row.Set] : ""}) + ",";
    for (double x : row.X) line += Cell(x) + ",";
    line += Cell(row.Y) + "," + Cell(row.W) + ",";
    // RowResults may be shorter than the table; a row beyond its end is written like one that was
    // not evaluated.
    const TRowResult* result = i < summary.RowResults.size() ? &summary.RowResults[i] : nullptr;
    if (result != nullptr && result->Evaluated) {
      line += Cell(result->Yth) + "," + Cell(result->Residual) + ",";
      // A missing band becomes NAN, which Cell turns into an empty cell, so a row can show its
      // fitted value and residual without half-widths.
      line += Cell(result->Confidence().value_or(NAN)) + "," + Cell(result->Prediction().value_or(NAN));
    } else {
      // Three commas separate four empty cells: fitted, residual and the two half-widths. The
      // mark's cell brings its own leading comma, so none may be added here.
      line += ",,,";
    }
    if (marks) line += std::string(",") + RowMarkText(row.Mark);
    out += line + "\r\n";
  }
  return out;
}

}  // namespace sa::cli

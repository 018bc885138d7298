// The report's HTML keeps to what both a browser and Qt's rich text show: tables with
// borders, headings, paragraphs, and pictures by name.

#include "report/FitReport.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/NumberText.h"
#include "engine/context/RunStatistics.h"
#include "engine/sets/SetTables.h"
#include "engine/sets/SetsStatistics.h"
#include "engine/settings/RunSettings.h"
#include "report/SvgPlot.h"
#include "stats/ResidualDiagnostics.h"

namespace sa {
namespace {

// Both ends count as samples, so i / (CurveSamples - 1) runs from 0 to 1 in 200 equal steps.
// Pictures and SetsGraph share this spacing.
constexpr int CurveSamples = 201;
constexpr int PlotWidth = 640, PlotHeight = 360, SmallHeight = 240;

// Seven digits: what a reader compares, narrow enough for the table on a printed page.
constexpr int ReportDigits = 7;
// Returns HTML, not plain text: a NaN becomes an entity, so the result must not be escaped again.
// The default format holds its own 7, so a change to ReportDigits does not reach it. The format
// has to suit a double, which is why whole numbers are passed with "%.0f".
std::string Cell(double value, const char* format = "%.7g") {
  return std::isnan(value) ? std::string("&mdash;") : FormatDouble(format, value);
}

// Failed leaves the switch and shares the return below it with any value outside the enumerators.
// Without a default case, a compiler can warn when an enumerator is added and not handled here.
std::string ProfileEnd(double value, TIntervalEnd end) {
  switch (end) {
    case TIntervalEnd::Found: return Cell(value);
    case TIntervalEnd::AtBound: return Cell(value) + " (bound)";
    case TIntervalEnd::Unbounded: return "unbounded";
    case TIntervalEnd::Failed: break;
  }
  return "failed";
}

// Cells go in as raw HTML so that they can hold entities and bold text. The caller must therefore
// escape names and other free text first.
std::string Row(const std::vector<std::string>& cells, bool header = false) {
  std::string out = "<tr>";
  for (const std::string& c : cells) out += (header ? "<th>" : "<td>") + c + (header ? "</th>" : "</td>");
  return out + "</tr>\n";
}

// The name ties the picture in Figures to its img tag. StandaloneHtml looks for the exact text
// from "<img src=" to the closing quote of the name, so src must stay the first attribute and the
// name must be written the same in both places. The caption is plain text and is escaped here, so
// callers pass it unescaped.
void AddFigure(TReportDocument& report, const std::string& name, const TSvgPlot& plot,
               const std::string& caption, std::string& html) {
  report.Figures.push_back({name, plot.Svg(), plot.Width(), plot.Height()});
  html += "<p><img src=\"" + name + "\" width=\"" + std::to_string(plot.Width()) +
          "\" height=\"" + std::to_string(plot.Height()) + "\" alt=\"" + XmlEscape(caption) +
          "\"><br><i>" + XmlEscape(caption) + "</i></p>\n";
}

// A brief column's cell, at most ReportDigits: the standard error's says why a parameter has
// none, the cells after it hold a dash.
std::string ParameterCell(const TParameterColumn& column, const TParameterStatistics& p) {
  // Only the error column and those after it are replaced when there is a reason. The other
  // columns fall through and still show their values.
  if (const char* reason = NoErrorReason(p)) {
    if (column.Cell == TParameterCell::Error) return reason;
    if (column.Cell == TParameterCell::AfterError) return "&mdash;";
  }
  // The cap only lowers precision: a column of 10 digits is shown with 7, one of 4 keeps 4.
  return Cell(column.Value(p), SignificantFormat(std::min(column.Digits, ReportDigits)));
}

constexpr char TableOpen[] = "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n";

// The brief columns of the parameters, and their dependencies when given.
std::string ParameterTable(const std::vector<TParameterStatistics>& parameters,
                           const std::vector<double>* dependency) {
  std::vector<std::string> columns = {"Parameter"};
  // The header and the rows below filter the same column list by Brief, in the same order. Both
  // loops must change together, or values end up under the wrong captions.
  for (const TParameterColumn& column : ParameterColumns())
    if (column.Brief) columns.emplace_back(column.Caption);
  if (dependency) columns.emplace_back("Dependency");
  std::string out = TableOpen + Row(columns, true);
  for (std::size_t j = 0; j < parameters.size(); ++j) {
    const TParameterStatistics& p = parameters[j];
    std::vector<std::string> cells = {XmlEscape(p.Name)};
    for (const TParameterColumn& column : ParameterColumns())
      if (column.Brief) cells.push_back(ParameterCell(column, p));
    // A null dependency drops the column altogether, while a vector shorter than the parameter
    // list keeps it and fills the missing cells with dashes.
    if (dependency)
      cells.push_back(j < dependency->size() ? Cell((*dependency)[j], "%.5f") : "&mdash;");
    out += Row(cells);
  }
  return out + "</table>\n";
}

// The parameters with their asymptotic intervals; then, where computed, the profile and
// Monte Carlo intervals in a table of their own, so each fits the printed page's width.
std::string Parameters(const TReportInput& in) {
  const TFitStatistics& s = *in.Statistics;
  const std::string open = TableOpen;
  std::string out = ParameterTable(s.Parameters, &in.Diagnostics->Tests.Dependency);
  if (!in.Profile && !in.MonteCarlo) return out;
  std::vector<std::string> head = {"Parameter"};
  if (in.Profile) head.insert(head.end(), {"Profile low", "Profile high"});
  if (in.MonteCarlo) head.insert(head.end(), {"Monte Carlo low", "Monte Carlo high"});
  out += "<p>95 % intervals beyond the asymptotic ones:</p>\n" + open + Row(head, true);
  // The profile and Monte Carlo results are read by the same index j, with no check of size or
  // name. Each must hold an entry for every parameter, in the order of s.Parameters.
  for (std::size_t j = 0; j < s.Parameters.size(); ++j) {
    std::vector<std::string> cells = {XmlEscape(s.Parameters[j].Name)};
    if (in.Profile) {
      const TProfileInterval& q = in.Profile->Parameters[j];
      cells.push_back(q.Profiled ? ProfileEnd(q.Low, q.LowEnd) : "&mdash;");
      cells.push_back(q.Profiled ? ProfileEnd(q.High, q.HighEnd) : "&mdash;");
    }
    if (in.MonteCarlo) {
      const TMonteCarloInterval& m = in.MonteCarlo->Parameters[j];
      cells.push_back(m.Simulated ? Cell(m.Low) : "&mdash;");
      cells.push_back(m.Simulated ? Cell(m.High) : "&mdash;");
    }
    out += Row(cells);
  }
  return out + "</table>\n";
}

// The figures' rows by caption and value; a dash where stats, when given, does not know one.
std::string FigureRows(const std::vector<TFitFigure>& figures, const TFitStatistics* s) {
  std::string out;
  // A null s short-circuits the test, so FigureKnown is never asked and the value is printed,
  // though Cell still turns a NaN into a dash. Figures that are not integers get ten digits here,
  // more than the parameter tables show.
  for (const TFitFigure& f : figures)
    out += Row({XmlEscape(f.Caption), s == nullptr || FigureKnown(*s, f)
                                          ? Cell(f.Value, f.Integer ? "%.0f" : "%.10g")
                                          : "&mdash;"});
  return out;
}

std::string FigureTable(const std::vector<TFitFigure>& figures, const TFitStatistics* s) {
  return TableOpen + Row({"Figure", "Value"}, true) + FigureRows(figures, s) + "</table>\n";
}

// The goodness of fit, then the robust loss's scale (robustScale > 0), known whatever the
// statistics.
std::string Figures(const TFitStatistics& s, double robustScale = 0.0) {
  // The scale row is built apart with a null pointer, so statistics that are not known cannot turn
  // it into a dash. The default of 0 leaves the row out, as for a global fit.
  std::string rows = FigureRows(FitFigures(s), &s);
  if (robustScale > 0.0) rows += FigureRows({RobustScaleFigure(robustScale)}, nullptr);
  return TableOpen + Row({"Figure", "Value"}, true) + rows + "</table>\n";
}

std::string Correlation(const TFitStatistics& s) {
  const std::size_t n = s.Parameters.size();
  std::vector<std::string> head = {""};
  for (const TParameterStatistics& p : s.Parameters) head.push_back(XmlEscape(p.Name));
  std::string out = "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n" + Row(head, true);
  for (std::size_t r = 0; r < n; ++r) {
    std::vector<std::string> cells = {"<b>" + XmlEscape(s.Parameters[r].Name) + "</b>"};
    // The matrix is stored row by row and must hold n * n values: with 3 parameters, row 1 and
    // column 2 are found at 1 * 3 + 2 = 5.
    for (std::size_t c = 0; c < n; ++c) cells.push_back(Cell(s.Correlation[r * n + c], "%.3f"));
    out += Row(cells);
  }
  return out + "</table>\n";
}

// The graph with its bands and the residual plots, for a table of one variable.
void Pictures(const TReportInput& in, TReportDocument& report, std::string& html) {
  const TData& table = *in.Table;
  const TFitStatistics& s = *in.Statistics;
  const std::string xName = table.VarNames.empty() ? "x" : table.VarNames[0];
  std::vector<double> x, y;
  for (const TDataRec& row : table.Rows) {
    // A row without X still adds an entry, so x[i] and y[i] keep to row i of the table. The
    // residual loop below depends on that.
    x.push_back(row.X.empty() ? NAN : row.X[0]);
    y.push_back(row.Y);
  }
  // Only the fitted graph and the residual plot need a single variable. The normal plot and the
  // histogram after this block are drawn for any number of variables.
  if (table.VarNames.size() == 1 && !x.empty()) {
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    std::vector<double> positions;
    // With data from 0 to 10, i = 1 gives 0.05 and i = 200 gives 10, so the curve covers the whole
    // range of the data and goes no further.
    for (int i = 0; i < CurveSamples; ++i)
      positions.push_back(*lo + (*hi - *lo) * i / (CurveSamples - 1));
    const std::vector<TFittedPoint> curve = CurveWithBands(table, *in.Model, s, positions);
    std::vector<double> cx, fit, clo, chi, plo, phi;
    for (const TFittedPoint& p : curve) {
      // A point that is not Ok is dropped from all six vectors at once, which keeps the curve and
      // the band edges the same length and matched by index.
      if (!p.Ok) continue;
      cx.push_back(p.X);
      fit.push_back(p.Fitted);
      clo.push_back(p.Fitted - p.Confidence);
      chi.push_back(p.Fitted + p.Confidence);
      plo.push_back(p.Fitted - p.Prediction);
      phi.push_back(p.Fitted + p.Prediction);
    }
    TSvgPlot graph(PlotWidth, PlotHeight, xName, "Y");
    // Without available statistics the bands are left out, but the points and the curve are still
    // drawn.
    if (s.Available()) {
      graph.Band(cx, plo, phi, "#707070");
      graph.Band(cx, clo, chi, "#ff0000");
    }
    graph.Points(x, y, "#1030c0");
    graph.Line(cx, fit, "#d00000");
    AddFigure(report, "graph.svg", graph,
              "The data, the fitted curve and its 95 % confidence band (red) and prediction "
              "band (grey)", html);

    const std::vector<TFittedPoint> rows = RowsWithBands(table, *in.Model, s);
    std::vector<double> rx, r;
    // The fitted rows are taken to be in table order, one for each row, because i also indexes x
    // and y. Failed rows are skipped, not removed beforehand, so that i stays right for those that
    // follow.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i].Ok) continue;
      rx.push_back(x[i]);
      r.push_back(y[i] - rows[i].Fitted);
    }
    TSvgPlot residuals(PlotWidth, SmallHeight, xName, "Residual");
    residuals.Line({*lo, *hi}, {0.0, 0.0}, "#808080", true);
    residuals.Points(rx, r, "#1030c0");
    AddFigure(report, "residuals.svg", residuals, "Residuals against " + xName, html);
  }
  // A copy is sorted, so the diagnostics keep their own order. Fewer than two values end the
  // pictures here, which also protects front(), back() and the logarithm below from an empty
  // vector.
  std::vector<double> z = in.Diagnostics->Standardized;
  if (z.size() < 2) return;
  std::sort(z.begin(), z.end());
  const std::vector<double> scores = NormalScores(static_cast<int>(z.size()));
  // As z is sorted, its largest magnitude lies at one of its ends. For the scores the first alone
  // is enough, since normal scores are symmetric about zero. With z from -2.5 to 1.9 and a first
  // score of -1.8, the reference line runs from -2.5 to 2.5.
  const double edge = std::max({std::fabs(scores.front()), std::fabs(z.front()), std::fabs(z.back())});
  TSvgPlot normal(PlotWidth / 2 - 8, SmallHeight + 40, "Normal score", "Standardized residual");
  normal.Line({-edge, edge}, {-edge, edge}, "#808080", true);
  normal.Points(scores, z, "#1030c0");
  AddFigure(report, "normal.svg", normal, "Normal probability plot", html);
  // Sturges' rule, rounded up: 29 values give log2(29) + 1 = 5.86, hence 6 bins.
  const int bins = static_cast<int>(std::ceil(std::log2(static_cast<double>(z.size())) + 1.0));
  // When all values are equal the range is zero. A width of 1 then avoids a division of zero by
  // zero below and puts every value in the first bin.
  const double width = z.back() > z.front() ? (z.back() - z.front()) / bins : 1.0;
  std::vector<double> edges, counts(static_cast<std::size_t>(bins), 0.0);
  for (int b = 0; b <= bins; ++b) edges.push_back(z.front() + b * width);
  // The largest value falls on the last edge and would get an index one too high, so the clamp
  // moves it into the last bin. From -2 to 2.8 in 6 bins of 0.8, the value 2.8 gives 4.8 / 0.8 = 6
  // and is counted in bin 5.
  for (double v : z)
    counts[static_cast<std::size_t>(std::clamp(static_cast<int>((v - z.front()) / width), 0, bins - 1))] += 1.0;
  TSvgPlot histogram(PlotWidth / 2 - 8, SmallHeight + 40, "Standardized residual", "Count");
  histogram.Bars(edges, counts, "#4060e0");
  AddFigure(report, "histogram.svg", histogram, "Histogram of the standardized residuals", html);
}

// The colours of the sets in the report's graph, with the words its caption names them by;
// sets beyond the list take its colours again.
struct TSetColour {
  // Css and Words must name the same colour: the caption is the graph's only legend and identifies
  // a set by the word alone.
  const char* Css;
  const char* Words;
};
constexpr TSetColour SetColours[] = {
    {"#1030c0", "blue"},   {"#d00000", "red"},    {"#108010", "green"}, {"#e07000", "orange"},
    {"#8020a0", "purple"}, {"#00a0a0", "teal"},   {"#a06020", "brown"}, {"#606060", "grey"},
};

// Each set's points and its curve (the model at the set's values), one colour per set, for
// a table of one variable.
void SetsGraph(const TReportInput& in, TReportDocument& report, std::string& html) {
  const TData& table = *in.Table;
  if (table.VarNames.size() != 1 || table.Rows.empty()) return;
  TFormula model;
  // Parameter and variable values are overwritten for each set below, so the work is done on a
  // local copy and the caller's model keeps its values. If the copy cannot be compiled, no figure
  // is added.
  if (!model.CompileCopyOf(*in.Model)) return;
  TFormulaSymbol* variable = model.FindSymbol(table.VarNames[0]);
  // The range is taken over the rows of all sets, so each curve spans the full width of the graph,
  // even where its own set has no points.
  double lo = INFINITY, hi = -INFINITY;
  for (const TDataRec& row : table.Rows) {
    lo = std::min(lo, row.X[0]);
    hi = std::max(hi, row.X[0]);
  }
  TSvgPlot graph(PlotWidth, PlotHeight, table.VarNames[0], "Y");
  std::string legend;
  const std::vector<std::vector<int>> rows = RowsBySet(table);
  for (const TSetFit& set : in.Sets->Sets) {
    // The set's number, from 0, also picks its rows below. With eight colours, set 8 takes blue
    // again, like set 0.
    const TSetColour& colour = SetColours[static_cast<std::size_t>(set.Set) % std::size(SetColours)];
    std::vector<double> x, y;
    for (const int r : rows[static_cast<std::size_t>(set.Set)]) {
      x.push_back(table.Rows[static_cast<std::size_t>(r)].X[0]);
      y.push_back(table.Rows[static_cast<std::size_t>(r)].Y);
    }
    graph.Points(x, y, colour.Css);
    // Symbols keep their values from one set to the next, so each set must list every parameter
    // that differs between sets. Names the model does not know are passed over.
    for (const TLastParam& value : set.Values)
      if (TFormulaSymbol* symbol = model.FindSymbol(value.Name)) symbol->Value = value.Value;
    std::vector<double> cx, cy;
    // If the model has no symbol for the variable, the loop does not run: the set's points are
    // drawn and its curve stays empty.
    for (int i = 0; i < CurveSamples && variable != nullptr; ++i) {
      variable->Value = lo + (hi - lo) * i / (CurveSamples - 1);
      double value = 0.0;
      // Positions where the model cannot be evaluated are left out of both vectors, so cx and cy
      // stay paired.
      if (model.Evaluate(value)) {
        cx.push_back(variable->Value);
        cy.push_back(value);
      }
    }
    graph.Line(cx, cy, colour.Css);
    legend += (legend.empty() ? "" : ", ") + set.Name + " " + colour.Words;
  }
  AddFigure(report, "graph.svg", graph, "Each data set and its fitted curve: " + legend, html);
}

// The fit of several sets: each set's parameters and figures, then for a global fit the
// shared parameters, the figures over all rows and the test of sharing, then the graph.
void SetsSections(const TReportInput& in, TReportDocument& report, std::string& h) {
  const TSetsFitSummary& fit = *in.Sets;
  const bool global = fit.Mode == TSetFitMode::Global;
  h += global ? "<p>One global fit of every data set, the shared parameters common to all.</p>\n"
              : "<p>Each data set fitted separately.</p>\n";
  // Appends to the report only when there are notes, so no empty list is written. It serves each
  // set and the global fit alike.
  const auto notes = [&h](const TFitStatistics& s) {
    const std::vector<std::string> words = StatisticsNotes(s);
    if (words.empty()) return;
    h += "<ul>\n";
    for (const std::string& w : words) h += "<li>" + XmlEscape(w) + "</li>\n";
    h += "</ul>\n";
  };
  for (const TSetFit& set : fit.Sets) {
    h += "<h2>Data set " + XmlEscape(set.Name) + "</h2>\n" + ParameterTable(set.Statistics.Parameters, nullptr) +
         FigureTable(SetFitFigures(fit, set), &set.Statistics);
    notes(set.Statistics);
  }
  if (fit.Global) {
    // fit.Shared only decides whether this section appears; the table itself lists all of
    // fit.Global->Parameters.
    if (!fit.Shared.empty())
      h += "<h2>Shared parameters</h2>\n" + ParameterTable(fit.Global->Parameters, nullptr);
    h += "<h2>Goodness of fit of the global fit</h2>\n" + Figures(*fit.Global);
    notes(*fit.Global);
  }
  if (fit.Comparison) {
    const TSetsComparison& c = *fit.Comparison;
    h += "<h2>Shared against separate values</h2>\n";
    // The null statistics make every sharing figure print its value. A comparison that is not Ok
    // shows its refusal in place of the table and the verdict.
    h += c.Ok() ? FigureTable(SharingFigures(c), nullptr) + "<p>" + XmlEscape(c.Verdict) +
                      " (5 % level).</p>\n"
                : "<p>" + XmlEscape(c.Refusal) + "</p>\n";
  }
  h += "<h2>Graph</h2>\n";
  SetsGraph(in, report, h);
}

}  // namespace

// in.Table must always be set, and in.Sets chooses between two reports. A fit of sets ends early
// with its own sections. A single fit goes on to read in.Statistics, in.Diagnostics and in.Model,
// which must then be set too. Since h refers to report.Html, the helpers add text and figures to
// the same document, and the order of the calls is the order on the page.
TReportDocument BuildFitReport(const TReportInput& in) {
  TReportDocument report;
  const TData& table = *in.Table;
  std::string& h = report.Html;
  h = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Fit report: " +
      XmlEscape(in.Title) +
      "</title>\n<style>body{font-family:sans-serif;max-width:60em;margin:1em auto;}"
      "table{border-collapse:collapse;margin:0.5em 0;}td,th{padding:2px 6px;}"
      "td{text-align:right;white-space:nowrap;}</style></head><body>\n";
  h += "<h1>Fit report: " + XmlEscape(in.Title) + "</h1>\n";
  h += "<h2>Model</h2>\n<p><code>" + XmlEscape(in.ModelText.empty() ? table.Formula : in.ModelText) +
       "</code></p>\n<p>Loss: " +
       XmlEscape(in.LossIndex >= 0 && in.LossIndex < LossCount
                     ? LossRows[static_cast<std::size_t>(in.LossIndex)].Caption
                     : "?") +
       "</p>\n";

  double yMin = INFINITY, yMax = -INFINITY;
  for (const TDataRec& row : table.Rows) {
    // The running value comes first on purpose: with a NaN the comparison is false and std::min
    // and std::max return their first argument, so a NaN Y leaves the range as it was.
    yMin = std::min(yMin, row.Y);
    yMax = std::max(yMax, row.Y);
  }
  std::string vars;
  for (const std::string& v : table.VarNames) vars += (vars.empty() ? "" : ", ") + XmlEscape(v);
  // The weighting note needs one set of statistics to ask: the single fit's, else the global
  // fit's, else the first set's. With no sets at all it is null, which is tested before use below.
  const TFitStatistics* weights =
      in.Sets == nullptr ? in.Statistics
      : in.Sets->Global  ? &*in.Sets->Global
      : in.Sets->Sets.empty() ? nullptr
                              : &in.Sets->Sets.front().Statistics;
  std::string sets;
  if (in.Sets) {
    for (const TSetFit& set : in.Sets->Sets) sets += (sets.empty() ? "" : ", ") + XmlEscape(set.Name);
    // The names gathered so far are wrapped into the final phrase, for example " in 2 data sets
    // (A, B)". For a single fit it stays empty and adds nothing to the sentence.
    sets = " in " + std::to_string(in.Sets->Sets.size()) + " data sets (" + sets + ")";
  }
  h += "<h2>Data</h2>\n<p>" + std::to_string(table.RowCount) + " rows of " +
       std::to_string(table.VarNames.size()) + (table.VarNames.size() == 1 ? " variable (" : " variables (") +
       vars + ")" + sets + "; observed values from " + Cell(yMin) + " to " + Cell(yMax) +
       (weights != nullptr && weights->Weighted ? "; weighted by W" : "") + ".</p>\n";
  // This return must stay ahead of the reference to *in.Statistics below, which a fit of sets does
  // not need to supply. Outliers, intervals and the model comparison are not reported on this
  // path.
  if (in.Sets) {
    SetsSections(in, report, h);
    h += "</body></html>\n";
    return report;
  }
  const TFitStatistics& s = *in.Statistics;

  if (in.Outliers) {
    h += "<h2>Outliers</h2>\n<p>" + XmlEscape(OutlierFindingText(*in.Outliers)) +
         "; the fit leaves them out.</p>\n";
    if (!in.Outliers->Outliers.empty()) {
      h += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n" +
           Row({"Row", "Observed", "Residual of the robust fit"}, true);
      // Rows are stored from 0 and shown from 1, so a stored row 0 appears as row 1.
      for (const TOutlierRow& o : in.Outliers->Outliers)
        h += Row({std::to_string(o.Row + 1), Cell(o.Observed), Cell(o.Residual)});
      h += "</table>\n";
    }
  }

  h += "<h2>Parameters</h2>\n" + Parameters(in);
  if (in.MonteCarlo)
    h += "<p>Monte Carlo: " + std::to_string(in.MonteCarlo->Replicates) +
         " simulated data sets, " + std::to_string(in.MonteCarlo->Failures) +
         " refits failed.</p>\n";
  h += "<h2>Goodness of fit</h2>\n" + Figures(s, in.RobustScale);
  h += "<h2>Correlation of the parameters</h2>\n" + Correlation(s);

  std::vector<std::string> words;
  for (const std::string& note : StatisticsNotes(s)) words.push_back(note);
  const TResidualDiagnostics& d = in.Diagnostics->Tests;
  // Pointers spare a copy of each text. A test that has no words adds no item, so the list has no
  // blank entries.
  for (const std::string* w : {&d.NormalityWords, &d.RunsWords, &d.DependencyWords})
    if (!w->empty()) words.push_back(*w);
  h += "<h2>Residual tests and notes</h2>\n<ul>\n";
  for (const std::string& w : words) h += "<li>" + XmlEscape(w) + "</li>\n";
  h += "</ul>\n";

  if (in.Comparison) {
    const TModelComparison& c = *in.Comparison;
    // Missing names fall back to the letters, which the table below uses for its rows in any case.
    const std::string a = in.ComparisonNames.size() > 0 ? in.ComparisonNames[0] : "A";
    const std::string b = in.ComparisonNames.size() > 1 ? in.ComparisonNames[1] : "B";
    h += "<h2>Comparison</h2>\n<p>A: " + XmlEscape(a) + "; B: " + XmlEscape(b) + "</p>\n";
    h += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n" +
         Row({"", "AICc", "Akaike weight"}, true) + Row({"A", Cell(c.AiccA), Cell(c.WeightA, "%.4g")}) +
         Row({"B", Cell(c.AiccB), Cell(c.WeightB, "%.4g")}) + "</table>\n";
    // The F line appears only for nested models, while the AICc table above and its words below
    // are printed for either kind.
    if (c.Nested)
      h += "<p>F = " + Cell(c.F, "%.6g") + " (" + std::to_string(c.DofNumerator) + " and " +
           std::to_string(c.DofDenominator) + " degrees of freedom), p = " + Cell(c.P, "%.4g") +
           "</p>\n";
    h += "<p>" + XmlEscape(c.AiccWords) + "</p>\n";
    if (!c.FWords.empty()) h += "<p>" + XmlEscape(c.FWords) + "</p>\n";
  }

  h += "<h2>Graph and residuals</h2>\n";
  Pictures(in, report, h);
  h += "</body></html>\n";
  return report;
}

// Makes one self-contained page by putting each figure's SVG in the place of its img tag, working
// on a copy so that the report keeps its links by name. The caption after the tag stays, and a
// figure whose tag is not found is skipped.
std::string StandaloneHtml(const TReportDocument& report) {
  std::string html = report.Html;
  for (const TReportFigure& figure : report.Figures) {
    const std::string tag = "<img src=\"" + figure.Name + "\"";
    const std::size_t at = html.find(tag);
    if (at == std::string::npos) continue;
    // The first '>' after the start is taken as the end of the tag, so alt text must not hold a
    // bare one. The length includes that character: a tag from 100 to 180 replaces 81 characters.
    const std::size_t end = html.find('>', at);
    html.replace(at, end + 1 - at, figure.Svg);
  }
  return html;
}

}  // namespace sa

// Result values and their CSV text.

#include "data/Results.h"

#include <charconv>
#include <cmath>
#include <exception>

#include "base/TextEncoding.h"

namespace sa {
namespace {

// The shortest text that reads back as the same double; never a locale's decimal comma.
std::string Number(double value) {
  // The shortest form of a double takes at most 24 characters, such as -2.2250738585072014e-308,
  // so the buffer suffices. to_chars writes no terminating zero, hence the length is taken from
  // r.ptr.
  char buffer[32];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

// A figure's cell: empty where there is none (NaN, or no value at all).
std::string NumberCell(std::optional<double> value) {
  return value && !std::isnan(*value) ? Number(*value) : std::string();
}

// Missing statistics leave every parameter without an error; the notes say why.
std::string ParameterStatus(const TFitStatistics& s, const TParameterStatistics& p) {
  // The order decides which single status is shown: a fixed parameter stays "fixed" even when it
  // is also on a bound or not identifiable.
  if (p.Fixed) return "fixed";
  if (s.Available() && !p.Identifiable) return "not identifiable";
  if (p.OnBound) return "on a bound";
  return {};
}

}  // namespace

std::string CsvLine(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // The comma goes before each cell but the first, so an empty cell at the end still keeps its
    // column.
    if (i > 0) line += ',';
    line += CsvCell(cells[i]);
  }
  return line + "\r\n";
}

std::string ParametersCsvSection(const TFitStatistics& s, const std::string& title) {
  std::string out = title + "\r\n";
  std::vector<std::string> header = {"Parameter"};
  // Header and rows walk the same ParameterColumns list, which keeps captions above their values;
  // Status is added last in both.
  for (const TParameterColumn& column : ParameterColumns()) header.emplace_back(column.Caption);
  header.emplace_back("Status");
  out += CsvLine(header);
  for (const TParameterStatistics& p : s.Parameters) {
    std::vector<std::string> cells = {p.Name};
    for (const TParameterColumn& column : ParameterColumns())
      cells.push_back(NumberCell(column.Value(p)));
    cells.push_back(ParameterStatus(s, p));
    out += CsvLine(cells);
  }
  return out;
}

// The robust loss's scale after the figures (robustScale > 0; else nothing): known whatever
// the statistics.
std::string RobustScaleCsvLine(double robustScale) {
  // Zero, negative and NaN scales all fail this test and give no line.
  if (!(robustScale > 0.0)) return {};
  const TFitFigure scale = RobustScaleFigure(robustScale);
  return CsvLine({scale.Caption, Number(scale.Value)});
}

std::string FiguresCsvSection(const std::vector<TFitFigure>& figures, const TFitStatistics* s,
                              const std::string& title) {
  std::string out = title + "\r\n" + CsvLine({"Figure", "Value"});
  // Without statistics (s is null) a figure is written by its value alone; with them, one that
  // FigureKnown rejects keeps its caption but gets an empty cell.
  for (const TFitFigure& f : figures)
    out += CsvLine({f.Caption, s == nullptr || FigureKnown(*s, f) ? NumberCell(f.Value) : std::string()});
  return out;
}

namespace {

std::string CorrelationSection(const TFitStatistics& s) {
  const std::size_t count = s.Parameters.size();
  // The empty first cell is the corner above the row names, so the parameter names start over the
  // first column of values.
  std::vector<std::string> header = {""};
  for (const TParameterStatistics& p : s.Parameters) header.push_back(p.Name);
  std::string out = "Correlation of the parameters\r\n" + CsvLine(header);
  for (std::size_t r = 0; r < count; ++r) {
    std::vector<std::string> cells = {s.Parameters[r].Name};
    // Correlation is read row by row and must hold count * count values: with 3 parameters, row 1
    // and column 2 is element 1 * 3 + 2 = 5.
    for (std::size_t c = 0; c < count; ++c)
      cells.push_back(NumberCell(s.Correlation[r * count + c]));
    out += CsvLine(cells);
  }
  return out;
}

}  // namespace

TRowResult::TRowResult(bool evaluated, double yth, double residual, std::optional<double> relative,
                       std::optional<double> confidence, std::optional<double> prediction)
    : Yth(yth), Residual(residual), Evaluated(evaluated) {
  // An absent figure is not set at all, so the result keeps its initial state for it.
  if (relative) SetRelative(*relative);
  if (confidence) SetConfidence(*confidence);
  if (prediction) SetPrediction(*prediction);
}

std::vector<TRowResult> ComputeRowResults(const TData& table, TFormula& model) {
  const int n = table.VarCount;
  // Symbols are looked up once, before the rows, instead of by name for each row. A variable
  // without a name or without a symbol in the model stays null and is skipped below.
  std::vector<TFormulaSymbol*> variables(static_cast<std::size_t>(n), nullptr);
  for (int i = 0; i < n && i < static_cast<int>(table.VarNames.size()); ++i) {
    variables[static_cast<std::size_t>(i)] =
        model.FindSymbol(table.VarNames[static_cast<std::size_t>(i)]);
  }
  std::vector<TRowResult> results;
  results.reserve(table.Rows.size());
  for (const TDataRec& rec : table.Rows) {
    for (int i = 0; i < n; ++i) {
      if (TFormulaSymbol* symbol = variables[static_cast<std::size_t>(i)]) {
        // This writes into the caller's model, whose variables hold the last row's X values after
        // the call.
        symbol->Value = rec.X[static_cast<std::size_t>(i)];
      }
    }
    TRowResult result;
    double yth = 0.0;
    try {
      // Evaluate can report failure by its return value or by an exception; both leave the row
      // unevaluated, and the loop goes on with the next row.
      result.Evaluated = model.Evaluate(yth);
    } catch (const std::exception&) {
      // A floating-point fault counts as a failed evaluation of this row.
      result.Evaluated = false;
    }
    if (result.Evaluated) {
      result.Yth = yth;
      result.Residual = rec.Y - yth;
      // The relative residual is taken against the measured Y and is left unset when Y is 0, which
      // would divide by zero. Y = 4 and yth = 3 give a residual of 1 and a relative one of 0.25.
      if (rec.Y != 0.0) result.SetRelative(result.Residual / rec.Y);
    }
    // Failed rows are added too, so results[r] belongs to table.Rows[r]; ResultsCsv pairs them by
    // that index.
    results.push_back(result);
  }
  return results;
}

std::string ResultsCsv(const TData& table, const std::vector<TRowResult>& results) {
  std::string out;
  // The marks' column only when some row is excluded: every other export stays as it was.
  const bool marks = HasExcludedRows(table);
  // The set column only for a table of sets: the export of one set stays as it was.
  const bool sets = SetCount(table) > 1;
  // The optional set column comes first and the marks' column last, in the header and in the rows
  // alike; both places must change together.
  if (sets) out += "set,";
  for (const std::string& name : table.VarNames) out += CsvCell(name) + ",";
  out += "Y,W,Yth,Residual,RelResidual,ConfidenceHalfWidth,PredictionHalfWidth";
  if (marks) out += std::string(",") + ExcludedColumnTitle;
  out += "\r\n";
  for (std::size_t r = 0; r < table.Rows.size(); ++r) {
    const TDataRec& rec = table.Rows[r];
    // A set index beyond the known names gives an empty cell, so the later columns do not shift.
    if (sets) out += CsvCell(rec.Set < table.SetNames.size() ? table.SetNames[rec.Set] : "") + ",";
    for (const double x : rec.X) out += Number(x) + ",";
    out += Number(rec.Y) + "," + Number(rec.W) + ",";
    // A results list shorter than the table is allowed: rows past its end are written like
    // unevaluated ones.
    if (r < results.size() && results[r].Evaluated) {
      const TRowResult& result = results[r];
      out += Number(result.Yth) + "," + Number(result.Residual) + ",";
      // The comma after this cell is written with the next one, so a missing relative residual
      // leaves an empty cell.
      if (const std::optional<double> relative = result.Relative()) out += Number(*relative);
      out += "," + NumberCell(result.Confidence()) + "," + NumberCell(result.Prediction());
    } else {
      // Four commas separate five empty cells, from Yth to PredictionHalfWidth; the comma before
      // the first was written after W.
      out += ",,,,";
    }
    if (marks) out += std::string(",") + RowMarkText(rec.Mark);
    out += "\r\n";
  }
  return out;
}

std::string StatisticsCsv(const TFitStatistics* stats, const std::vector<std::string>& notes,
                          double robustScale) {
  // The byte-order mark must be the first bytes of the text, so it is put in before any section.
  std::string out(Utf8ByteOrderMark);
  std::vector<std::string> allNotes = notes;
  if (stats != nullptr) {
    out += ParametersCsvSection(*stats, "Parameters") + "\r\n" +
           FiguresCsvSection(FitFigures(*stats), stats, "Goodness of fit") +
           RobustScaleCsvLine(robustScale) + "\r\n" +
           CorrelationSection(*stats) + "\r\n";
    // The caller's notes come first, then those derived from the statistics; both are collected
    // before the Notes section is written.
    for (std::string& note : StatisticsNotes(*stats)) allNotes.push_back(std::move(note));
  }
  out += "Notes\r\n";
  // Each note is a line of one cell; a note with a comma is quoted by CsvLine and so stays in one
  // column.
  for (const std::string& note : allNotes) out += CsvLine({note});
  return out;
}

std::string StatisticsFileName(const std::string& resultsFileName) {
  const std::size_t slash = resultsFileName.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = resultsFileName.rfind('.');
  // A point that starts the name (".csv") marks no extension.
  const std::size_t at =
      dot == std::string::npos || dot <= nameStart ? resultsFileName.size() : dot;
  // "out/fit.csv" has nameStart 4 and its point at 7, giving "out/fit-statistics.csv". In
  // "a.b/fit" the last point lies before the name, so the suffix goes to the end:
  // "a.b/fit-statistics".
  return resultsFileName.substr(0, at) + "-statistics" + resultsFileName.substr(at);
}

std::string CsvCell(const std::string& text) {
  // Only a comma, a quote or a line break forces quoting; other text is returned unchanged.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    // A quote inside a quoted cell is doubled, so a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace sa

// Result values and their CSV text.

#include "data/Results.h"

#include <charconv>
#include <exception>

namespace sa {
namespace {

// The shortest text that reads back as the same double; never a locale's decimal comma.
std::string Number(double value) {
  char buffer[32];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

// A cell as CSV wants it: quoted when it holds a comma, a quote or a line break.
std::string CsvCell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::vector<TRowResult> ComputeRowResults(const TData& table, TFormel& model) {
  const int n = table.VarCount;
  std::vector<TFormelSymbol*> variables(static_cast<std::size_t>(n), nullptr);
  for (int i = 0; i < n && i < static_cast<int>(table.VarNames.size()); ++i) {
    variables[static_cast<std::size_t>(i)] =
        model.FindSymbol(table.VarNames[static_cast<std::size_t>(i)]);
  }
  std::vector<TRowResult> results;
  results.reserve(table.Rows.size());
  for (const TDataRec& rec : table.Rows) {
    for (int i = 0; i < n; ++i) {
      if (TFormelSymbol* symbol = variables[static_cast<std::size_t>(i)]) {
        symbol->Value = rec.X[static_cast<std::size_t>(i)];
      }
    }
    TRowResult result;
    double yth = 0.0;
    try {
      result.Evaluated = model.Evaluate(yth);
    } catch (const std::exception&) {
      // A floating-point fault counts as a failed evaluation of this row.
      result.Evaluated = false;
    }
    if (result.Evaluated) {
      result.Yth = yth;
      result.Residual = rec.Y - yth;
      if (rec.Y != 0.0) result.Relative = result.Residual / rec.Y;
    }
    results.push_back(result);
  }
  return results;
}

std::string ResultsCsv(const TData& table, const std::vector<TRowResult>& results) {
  std::string out;
  for (const std::string& name : table.VarNames) out += CsvCell(name) + ",";
  out += "Y,W,Yth,Residual,RelResidual\r\n";
  for (std::size_t r = 0; r < table.Rows.size(); ++r) {
    const TDataRec& rec = table.Rows[r];
    for (const double x : rec.X) out += Number(x) + ",";
    out += Number(rec.Y) + "," + Number(rec.W) + ",";
    if (r < results.size() && results[r].Evaluated) {
      const TRowResult& result = results[r];
      out += Number(result.Yth) + "," + Number(result.Residual) + ",";
      if (result.Relative) out += Number(*result.Relative);
    } else {
      out += ",,";
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace sa

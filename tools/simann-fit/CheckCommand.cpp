// "check": read a project and show what it holds, as text for a reader or as one JSON
// object with the whole document.

#include <cstdio>
#include <string>

#include "CommandLine.h"
#include "Commands.h"
#include "Document.h"
#include "HelpText.h"
#include "JsonWriter.h"
#include "NumberFormat.h"
#include "data/DataSets.h"
#include "data/SettingTable.h"
#include "engine/context/RunContext.h"
#include "engine/settings/RunSettings.h"
#include "expression/Formula.h"

namespace sa::cli {
namespace {

// "&1 Standard Simulated Annealing." reads "Standard Simulated Annealing" outside the
// radio group, whose accelerator and numbering it carries.
std::string PlainCaption(const char* caption) {
  // The three steps depend on their order: "&1 Standard Simulated Annealing." becomes "1 Standard
  // Simulated Annealing.", then loses "1 ", then its final point.
  std::string text;
  for (const char* c = caption; *c != '\0'; ++c) {
    if (*c != '&') text += *c;
  }
  // The digit is only at the front once the '&' is gone. One digit followed by a space counts as
  // numbering, so a caption such as "10 Steps" would stay whole, and the size test keeps a caption
  // of nothing but "1 " from ending up empty.
  if (text.size() > 2 && text[0] >= '0' && text[0] <= '9' && text[1] == ' ') text.erase(0, 2);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// N is deduced from the caption array, so the accepted range follows the list it is called with.
// The index is printed as it was read even when no caption belongs to it: with three captions, 7
// gives "7 (outside 0..2; a run uses 0)".
template <std::size_t N>
std::string IndexLine(const char* label, int index, const std::array<const char*, N>& captions) {
  std::string line = std::string(label) + ": " + std::to_string(index);
  // N is cast to int, not the index to unsigned, so that a negative index fails the test; this is
  // what guards the subscript below.
  if (index >= 0 && index < static_cast<int>(N)) {
    line += " (" + PlainCaption(captions[static_cast<std::size_t>(index)]) + ")";
  } else {
    line += " (outside 0.." + std::to_string(N - 1) + "; a run uses 0)";
  }
  return line + "\n";
}

// A model of several lines keeps them, each further one indented under the first; the
// line break that ends the editor's last line is not shown.
std::string Indented(const std::string& text, std::size_t indent) {
  std::string out;
  std::string line;
  bool first = true;
  // The break is written before each line but the first, not after each line, so the result does
  // not end with a break of its own and the caller adds one.
  const auto flush = [&] {
    if (!first) {
      out += '\n';
      out.append(indent, ' ');
    }
    out += line;
    line.clear();
    first = false;
  };
  for (const char c : text) {
    // Dropping '\r' makes "\r\n" count as one break.
    if (c == '\r') continue;
    if (c == '\n') {
      flush();
    } else {
      line += c;
    }
  }
  // Text after the last '\n' still has to be written. With "a\nb\n" the line is empty here and two
  // lines come out; with "a\n\n" only the last break goes, and the empty second line keeps its
  // indent.
  if (!line.empty() || first) flush();
  return out;
}

// The count is kept apart from the vector, as nTi is from Ti, and the subscript is not checked:
// values must hold at least count entries.
std::string NumberList(const std::vector<double>& values, int count) {
  if (count <= 0) return "none";
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += FormatShortest(values[static_cast<std::size_t>(i)]);
  }
  return out;
}

// A table shows its sets when it holds anything of them, as the project writes their
// sections only then.
bool ShowsSets(const TData& table) {
  // Any one of the four is enough, so a fit mode other than Separate shows the sets even when none
  // has a name. CheckText and CheckJson both ask here, which keeps the two outputs in agreement.
  return !table.SetNames.empty() || !table.SetParams.empty() || !table.SharedParams.empty() ||
         table.SetFitMode != TSetFitMode::Separate;
}

// The rows of each set, excluded ones included.
std::vector<int> SetRowCounts(const TData& table) {
  // Sized by the number of sets, not by the rows found, so that a set without rows is still
  // listed, with 0.
  std::vector<int> counts(static_cast<std::size_t>(SetCount(table)), 0);
  for (const TDataRec& row : table.Rows) {
    // A row whose set number lies past the last set is counted nowhere; the counts can then add up
    // to less than the number of rows.
    if (row.Set < counts.size()) ++counts[row.Set];
  }
  return counts;
}

// SetParams may be shorter than the list of sets; null stands for a set with nothing of its own.
// The pointer leads into the table, so it holds only while SetParams is unchanged.
const TSetParams* OwnParams(const TData& table, std::size_t set) {
  return set < table.SetParams.size() ? &table.SetParams[set] : nullptr;
}

// "data sets: 2 (fit: global; shared: b)" and a line per set with its rows and what it holds
// of its own.
std::string SetsText(const TData& table) {
  std::string shared;
  for (const std::string& name : table.SharedParams) shared += (shared.empty() ? "" : ", ") + name;
  std::string out = "data sets: " + std::to_string(SetCount(table)) + " (fit: " +
                    SetFitModeName(table.SetFitMode) +
                    "; shared: " + (shared.empty() ? "none" : shared) + ")\n";
  const std::vector<int> rows = SetRowCounts(table);
  for (std::size_t set = 0; set < rows.size(); ++set) {
    // Names are all or none: once there is one, SetNames needs an entry for each set that SetCount
    // reports.
    const std::string name = table.SetNames.empty() ? "(one set)" : table.SetNames[set];
    out += "  " + name + ": " + std::to_string(rows[set]) + (rows[set] == 1 ? " row" : " rows");
    if (const TSetParams* own = OwnParams(table, set)) {
      for (const TLastParam& value : own->Values) {
        out += "; " + value.Name + " = " + FormatShortest(value.Value);
      }
      for (const TParamLimit& limit : own->Limits) {
        // An entry without any limit is still printed, so that a set holding one can be told from
        // a set that has no entry for the name.
        out += "; " + limit.Name + " " + (limit.HasAny() ? LimitText(limit) : "no limit");
      }
    }
    out += "\n";
  }
  return out;
}

// Nothing here stops the listing: a model that does not compile costs only the parameter lines,
// and the settings, limits and sets still follow.
std::string CheckText(const TDocument& doc) {
  const TData& table = *doc.Table;
  std::string out;
  out += "file: " + doc.FileName + "\n";
  out += std::string("format: ") + (doc.IsProjectFile ? "project file (.sa)" : "plain text") + "\n";
  out += "rows: " + std::to_string(table.RowCount) + "\n";
  out += "variables: " + std::to_string(table.VarCount) + "\n";
  out += "names:";
  for (const std::string& name : table.VarNames) out += " " + name;
  out += "\n";
  // 7 is the length of "model: ", which puts further lines under the first.
  out += "model: " + Indented(table.Formula, 7) + "\n";

  TFormula model;
  if (!model.Compile(table.Formula)) {
    out += "parameters: the model does not compile: " + model.ErrorText() + "\n";
  } else {
    // A run starts from the last parameter values; a parameter without one starts at 0.
    LastParamsToFormula(table, model);
    // The symbols already carry the last values at this point, and those are the values printed
    // below. Symbols holds indexes into this same model.
    const TParamTable params = BuildParamTable(table, model);
    out += "parameters: " + std::to_string(params.Count()) + "\n";
    for (const int symbolIndex : params.Symbols) {
      const TFormulaSymbol* symbol = model.SymbolAt(symbolIndex);
      bool stored = false;
      for (const TLastParam& entry : table.LastParams) {
        // Symbols are compared, not text, so the model's own lookup decides which name is meant.
        // The flag is needed because a stored 0 and a missing value both print as 0.
        if (model.FindSymbol(entry.Name) == symbol) stored = true;
      }
      out += "  " + symbol->Name + " = " + FormatShortest(symbol->Value) +
             (stored ? "" : " (no last value; starts at 0)") + "\n";
    }
  }
  out += "loss formula: " + table.LossFormula + "\n";
  if (doc.IsProjectFile) {
    out += IndexLine("loss function", doc.ReadIndexes.LossIndex, LossCaptions);
    out += IndexLine("method", doc.ReadIndexes.MethodIndex, MethodCaptions);
    out += IndexLine("schedule", doc.ReadIndexes.ScheduleIndex, ScheduleCaptions);
  } else {
    out += "loss function, method, schedule: not kept in plain text (a run uses 0)\n";
  }
  // Every setting of the table; the one of an entry per parameter (Ti) lists its entries.
  for (const TSettingRow& row : SettingTable) {
    // A null TableField marks the row that has no single number in the table; its values are in
    // Ti.
    out += std::string(row.Name) + ": " +
           (row.TableField != nullptr ? FormatShortest(table.*row.TableField)
                                      : NumberList(table.Ti, table.nTi)) +
           "\n";
  }
  out += "last parameters:";
  if (table.LastParams.empty()) out += " none";
  for (std::size_t i = 0; i < table.LastParams.size(); ++i) {
    out += (i == 0 ? " " : ", ") + table.LastParams[i].Name + " = " +
           FormatShortest(table.LastParams[i].Value);
  }
  out += "\n";
  // Also the limits of names the model no longer has: the file keeps them.
  out += "parameter limits:";
  if (table.ParamLimits.empty()) out += " none";
  for (std::size_t i = 0; i < table.ParamLimits.size(); ++i) {
    out +=
        (i == 0 ? " " : "; ") + table.ParamLimits[i].Name + " " + LimitText(table.ParamLimits[i]);
  }
  out += "\n";
  if (ShowsSets(table)) out += SetsText(table);
  return out;
}

// {"name", "fixed", "lower", "upper"}, a bound that is none as null.
void WriteLimitJson(TJsonWriter& json, const TParamLimit& limit) {
  json.BeginObject();
  json.Key("name");
  json.String(limit.Name);
  json.Key("fixed");
  json.Bool(limit.Fixed);
  // The optional is tested, not its value: a bound of 0 is written as 0, and only a missing one as
  // null.
  const auto bound = [&json](const char* key, const std::optional<double>& value) {
    json.Key(key);
    if (value) {
      json.Number(*value);
    } else {
      json.Null();
    }
  };
  bound("lower", limit.Lower);
  bound("upper", limit.Upper);
  json.EndObject();
}

// The model is written as text and not compiled, so a faulty formula does not change the output.
// Each Begin call needs its End call, and inside an object a key comes before each value.
std::string CheckJson(const TDocument& doc) {
  const TData& table = *doc.Table;
  TJsonWriter json;
  json.BeginObject();
  json.Key("vars");
  json.BeginArray();
  for (const std::string& name : table.VarNames) json.String(name);
  json.EndArray();
  json.Key("rows");
  json.BeginArray(true);
  for (const TDataRec& row : table.Rows) {
    // Values stand by position: with two variables a row is [x1, x2, y, w]. The row's set number
    // is not written.
    json.BeginArray();
    for (const double x : row.X) json.Number(x);
    json.Number(row.Y);
    json.Number(row.W);
    json.EndArray();
  }
  json.EndArray();
  json.Key("formula");
  json.String(table.Formula);
  json.Key("loss_formula");
  json.String(table.LossFormula);
  for (const TSettingRow& row : SettingTable) {
    json.Key(row.JsonKey);
    if (row.TableField != nullptr) {
      json.Number(table.*row.TableField);
      continue;
    }
    json.BeginArray();
    // With no entries the array is empty, where the text output says "none".
    for (int i = 0; i < table.nTi; ++i) json.Number(table.Ti[static_cast<std::size_t>(i)]);
    json.EndArray();
  }
  json.Key("last_params");
  json.BeginArray(true);
  for (const TLastParam& entry : table.LastParams) {
    json.BeginArray();
    json.String(entry.Name);
    json.Number(entry.Value);
    json.EndArray();
  }
  json.EndArray();
  // For plain text the three keys are left out, so a reader can tell "not kept" from an index of
  // 0. The indexes go out as read, also those outside the captions.
  if (doc.IsProjectFile) {
    json.Key("loss_index");
    json.Integer(doc.ReadIndexes.LossIndex);
    json.Key("method");
    json.Integer(doc.ReadIndexes.MethodIndex);
    json.Key("schedule");
    json.Integer(doc.ReadIndexes.ScheduleIndex);
  }
  // Only with limits, as the project file writes its section only then.
  if (!table.ParamLimits.empty()) {
    json.Key("param_limits");
    json.BeginArray(true);
    for (const TParamLimit& limit : table.ParamLimits) WriteLimitJson(json, limit);
    json.EndArray();
  }
  // Only with sets, as the project file writes their sections only then.
  if (ShowsSets(table)) {
    json.Key("set_fit_mode");
    json.String(SetFitModeName(table.SetFitMode));
    json.Key("shared");
    json.BeginArray();
    for (const std::string& name : table.SharedParams) json.String(name);
    json.EndArray();
    json.Key("sets");
    json.BeginArray(true);
    const std::vector<int> rows = SetRowCounts(table);
    for (std::size_t set = 0; set < rows.size(); ++set) {
      json.BeginObject();
      json.Key("name");
      // Without names the single set gets an empty name here, not the "(one set)" of the text
      // output.
      json.String(table.SetNames.empty() ? std::string() : table.SetNames[set]);
      json.Key("rows");
      json.Integer(rows[set]);
      const TSetParams* own = OwnParams(table, set);
      json.Key("start_values");
      json.BeginArray();
      // The choice yields a temporary copy, which the loop keeps alive to its end. A set with
      // nothing of its own gets empty arrays, so each set has the same keys.
      for (const TLastParam& value : own ? own->Values : std::vector<TLastParam>()) {
        json.BeginArray();
        json.String(value.Name);
        json.Number(value.Value);
        json.EndArray();
      }
      json.EndArray();
      json.Key("param_limits");
      json.BeginArray();
      for (const TParamLimit& limit : own ? own->Limits : std::vector<TParamLimit>()) {
        WriteLimitJson(json, limit);
      }
      json.EndArray();
      json.EndObject();
    }
    json.EndArray();
  }
  json.EndObject();
  return json.Text() + "\n";
}

}  // namespace

// Arguments are read completely before the file is touched, so a wrong command line is reported
// even when the project could not be loaded.
int CheckCommand(std::vector<std::string> args) {
  std::string project;
  bool asJson = false;
  try {
    TArgCursor cursor(std::move(args));
    bool haveProject = false;
    while (!cursor.AtEnd()) {
      if (cursor.NextIsOption()) {
        // Arguments are taken from left to right: help wins over whatever follows it, but an
        // unknown option before it is reported first.
        if (cursor.Flag("--help") || cursor.Flag("-h")) {
          std::fputs(CheckHelp(), stdout);
          return ExitSuccess;
        }
        if (cursor.Flag("--json")) {
          asJson = true;
          continue;
        }
        throw TUsageError("unknown option '" + cursor.Take() + "'");
      }
      if (cursor.AtEnd()) break;
      if (haveProject) throw TUsageError("more than one project given");
      project = cursor.Take();
      haveProject = true;
    }
    if (!haveProject) throw TUsageError("missing PROJECT");
  } catch (const TUsageError& e) {
    return ReportUsageError("check", e.what());
  }

  const std::optional<TDocument> doc = LoadDocument(project);
  if (!doc) return ExitFileError;
  // The whole text is built before any of it is printed, so a failure while building leaves no
  // half-written JSON on the output.
  const std::string text = asJson ? CheckJson(*doc) : CheckText(*doc);
  std::fputs(text.c_str(), stdout);
  return ExitSuccess;
}

}  // namespace sa::cli

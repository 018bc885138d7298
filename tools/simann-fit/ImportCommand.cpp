// "import": a CSV or other delimited text table into a new project, with the reader the
// window's Import Data uses; columns by header name or number, the format detected or given.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "Document.h"
#include "FileProgressLine.h"
#include "HelpText.h"
#include "LibraryModel.h"
#include "base/FileNames.h"
#include "base/Messages.h"
#include "data/PasteTable.h"
#include "data/TableImport.h"
#include "expression/Formula.h"
#include "files/TableFile.h"

namespace sa::cli {
namespace {

struct TImportOptions {
  std::string In;
  std::string Out;
  std::vector<std::string> X;  // column names or numbers, in variable order
  std::optional<std::string> Y;
  std::optional<std::string> W;
  std::optional<std::string> Group;  // the column of the data sets
  std::optional<TSeparator> Separator;
  std::optional<char> DecimalMark;
  std::optional<bool> Header;
  int SkipLines = 0;
  bool SkipBadRows = false;
  std::optional<std::string> Model;
  std::optional<std::string> ModelLibrary;  // an id the library has
};

std::optional<TImportOptions> ParseOptions(std::vector<std::string> args) {
  TImportOptions options;
  std::vector<std::string> files;
  TArgCursor cursor(std::move(args));
  while (!cursor.AtEnd()) {
    if (!cursor.NextIsOption()) {
      if (!cursor.AtEnd()) files.push_back(cursor.Take());
      continue;
    }
    if (cursor.Flag("--help") || cursor.Flag("-h")) {
      std::fputs(ImportHelp(), stdout);
      return std::nullopt;
    }
    if (std::optional<std::string> v = cursor.Option("--x")) {
      options.X.push_back(*v);
    } else if (std::optional<std::string> y = cursor.Option("--y")) {
      options.Y = *y;
    } else if (std::optional<std::string> w = cursor.Option("--w")) {
      options.W = *w;
    } else if (std::optional<std::string> group = cursor.Option("--group")) {
      options.Group = *group;
    } else if (std::optional<std::string> sep = cursor.Option("--sep")) {
      options.Separator = SeparatorByName(*sep);
      if (!options.Separator) {
        throw TUsageError("--sep takes comma, semicolon, tab or blanks, not '" + *sep + "'");
      }
    } else if (std::optional<std::string> mark = cursor.Option("--decimal")) {
      if (*mark != "." && *mark != ",") throw TUsageError("--decimal takes '.' or ','");
      options.DecimalMark = mark->front();
    } else if (cursor.Flag("--header")) {
      options.Header = true;
    } else if (cursor.Flag("--no-header")) {
      options.Header = false;
    } else if (std::optional<std::string> skip = cursor.Option("--skip")) {
      options.SkipLines = static_cast<int>(IntegerInRange("--skip", *skip, 0, 1000000));
    } else if (cursor.Flag("--skip-bad-rows")) {
      options.SkipBadRows = true;
    } else if (std::optional<std::string> model = cursor.Option("--model")) {
      options.Model = *model;
    } else if (std::optional<std::string> id = cursor.Option("--model-library")) {
      LibraryModelById(*id);
      options.ModelLibrary = *id;
    } else {
      throw TUsageError("unknown option '" + cursor.Take() + "'");
    }
  }
  if (files.size() != 2) throw TUsageError("expected IN and OUT");
  if (options.Model && options.ModelLibrary) {
    throw TUsageError("--model and --model-library exclude each other");
  }
  options.In = files[0];
  options.Out = files[1];
  return options;
}

std::string ColumnList(const TTextTable& table) {
  std::string list;
  for (int c = 0; c < table.ColumnCount; ++c) {
    if (c > 0) list += ", ";
    list += std::to_string(c + 1);
    if (static_cast<std::size_t>(c) < table.Header.size() && !table.Header[c].empty()) {
      list += " '" + CellTextForMessage(table.Header[static_cast<std::size_t>(c)]) + "'";
    }
  }
  return list;
}

int ColumnOf(const TTextTable& table, const std::string& name) {
  if (const std::optional<int> column = FindColumn(table, name)) return *column;
  throw TUsageError("no column '" + CellTextForMessage(name) + "' (the columns are " +
                    ColumnList(table) + ")");
}

// A column that --x or --w names while --y is left to its default, the last column of
// numbers, which is that column too: "chosen twice" alone would not say by what.
void RefuseTheDefaultObservedColumn(const TImportOptions& options, const TColumnRoles& roles) {
  if (options.Y || roles.Y < 0) return;
  const bool byX = std::find(roles.X.begin(), roles.X.end(), roles.Y) != roles.X.end();
  if (!byX && roles.W != roles.Y) return;
  throw TUsageError("Column " + std::to_string(roles.Y + 1) + " is chosen twice: by " +
                    (byX ? "--x" : "--w") +
                    " and as the observed value, which is the last column of numbers unless "
                    "--y names another");
}

// The options' columns; what they leave open follows the default: the observed value in
// the last column of numbers, every other column of numbers not taken a variable.
// The set column is never one of the defaults: a column of set numbers is no variable.
TColumnRoles RolesOf(const TImportOptions& options, const TTextTable& table) {
  TColumnRoles defaults = DefaultColumnRoles(table);
  if (options.Group) {
    defaults.Set = ColumnOf(table, *options.Group);
    std::erase(defaults.X, defaults.Set);
    if (defaults.Y == defaults.Set) {
      defaults.Y = defaults.X.empty() ? -1 : defaults.X.back();
      if (!defaults.X.empty()) defaults.X.pop_back();
    }
  }
  TColumnRoles roles = defaults;
  if (options.Y) roles.Y = ColumnOf(table, *options.Y);
  if (options.W) roles.W = ColumnOf(table, *options.W);
  roles.X.clear();
  if (!options.X.empty()) {
    for (const std::string& x : options.X) {
      if (const std::optional<int> whole = FindColumn(table, x)) {
        roles.X.push_back(*whole);
        continue;
      }
      // "--x a,b" names two columns unless a column is called "a,b".
      std::vector<std::string> parts;
      AddColumns(parts, x);
      for (const std::string& part : parts) roles.X.push_back(ColumnOf(table, part));
    }
    RefuseTheDefaultObservedColumn(options, roles);
    return roles;
  }
  RefuseTheDefaultObservedColumn(options, roles);
  // The default's observed column is a variable when --y takes another one.
  std::vector<int> candidates = defaults.X;
  if (defaults.Y >= 0) candidates.push_back(defaults.Y);
  std::sort(candidates.begin(), candidates.end());
  for (const int c : candidates) {
    if (c != roles.Y && c != roles.W) roles.X.push_back(c);
  }
  return roles;
}

std::string Rows(int count) {
  return CountText(static_cast<std::size_t>(count), "row", "rows");
}

}  // namespace

int ImportCommand(std::vector<std::string> args) {
  std::optional<TImportOptions> options;
  try {
    options = ParseOptions(std::move(args));
    if (!options) return ExitSuccess;
    if (SameFile(options->In, options->Out)) {
      throw TUsageError("OUT '" + options->Out + "' is the table IN itself");
    }
    if (options->Model) {
      TFormula model;
      if (!model.Compile(*options->Model)) {
        throw TUsageError("--model: " + model.ErrorText());
      }
    }
  } catch (const TUsageError& e) {
    return ReportUsageError("import", e.what());
  }

  // One progress line for reading the file and splitting it into cells, the two parts of
  // the work that grow with the file.
  std::optional<TFileProgressLine> reading(std::in_place, "Reading", options->In);
  std::shared_ptr<const std::string> text;
  try {
    reading->Progress()->Stage(0.0, 0.2);
    text = std::make_shared<const std::string>(ReadTableText(options->In, reading->Progress()));
  } catch (const TError& e) {
    reading.reset();
    ShowError(e.what());
    return ExitFileError;
  }
  // The decimal mark and the header are guessed under the separator the user names.
  TTableFormat format = DetectTableFormat(*text, options->SkipLines, options->Separator);
  if (options->DecimalMark) format.DecimalMark = *options->DecimalMark;
  if (options->Header) format.HasHeader = *options->Header;
  if (format.Separator == TSeparator::Comma && format.DecimalMark == ',') {
    reading.reset();
    return ReportUsageError("import", "the decimal mark ',' cannot be the separator too");
  }

  // One split serves the choice of columns, the plan and the build; a table file may be large.
  TTableImport import;
  import.Format = format;
  reading->Progress()->Stage(0.2, 1.0);
  import.Table = SplitTable(std::move(text), format, reading->Progress());
  reading.reset();
  if (import.Table.Records.empty() || import.Table.UnclosedQuoteLine > 0) {
    const int line = import.Table.UnclosedQuoteLine;
    ShowError(options->In + ": " +
              (line > 0 ? "line " + std::to_string(line) + ": a quote is not closed"
                        : std::string("No data rows")));
    return ExitFileError;
  }
  try {
    // With data rows, what the reader refuses is the choice of columns.
    import.Roles = RolesOf(*options, import.Table);
    import.Plan = PlanImport(import.Table, import.Roles);
  } catch (const std::runtime_error& e) {
    return ReportUsageError("import", e.what());
  }

  const TImportPlan& plan = import.Plan;
  if (!plan.Problems.empty()) {
    ShowError(options->In + ": " + ProblemListText(plan.Problems));
    if (!options->SkipBadRows) {
      ShowError(Rows(plan.ProblemRows) + " with empty or non-numeric cells; --skip-bad-rows " +
                "leaves them out");
      return ExitFileError;
    }
    ShowInfo("left out " + Rows(plan.ProblemRows));
  }
  for (const TNameChange& change : plan.Renamed) {
    ShowInfo("column '" + CellTextForMessage(change.From) + "' is named " + change.To);
  }
  if (options->X.empty()) {
    if (const std::string unused = UnusedColumnsText(import.Table, import.Roles); !unused.empty()) {
      ShowInfo(unused);
    }
  }

  std::unique_ptr<TData> table;
  TReadNotes notes;
  try {
    TFileProgressLine building("Importing", options->In);
    table = BuildImportedTable(std::move(import), options->SkipBadRows, notes,
                               building.Progress());
  } catch (const TError& e) {
    ShowError(options->In + ": " + e.what());
    return ExitFileError;
  }
  // A weight not > 0 is kept, as the window's import keeps it (a fit with a weighted loss
  // refuses or reweights it then): a warning, not an error, since the project is written.
  if (notes.nonPositiveWeightSeen) {
    const auto rows = std::count_if(table->Rows.begin(), table->Rows.end(),
                                    [](const TDataRec& row) { return !(row.W > 0.0); });
    ShowInfo("warning: " + CountText(static_cast<std::size_t>(rows), "row has", "rows have") +
             " a weight that is not > 0 (w>0), kept as read");
  }
  if (options->Model) table->Formula = *options->Model;
  // A new project's loss is the plain sum of squares: its start reads no weights.
  if (options->ModelLibrary &&
      !UseLibraryModel(*table, LibraryModelById(*options->ModelLibrary), false)) {
    return ExitRunFailed;
  }
  if (!SaveDocument(*table, options->Out, TProjectIndexes{})) return ExitFileError;

  std::string names;
  for (const std::string& name : table->VarNames) names += (names.empty() ? "" : ", ") + name;
  const std::string sets =
      options->Group
          ? " in " + CountText(static_cast<std::size_t>(SetCount(*table)), "data set", "data sets")
          : std::string();
  std::printf("%s of %s (%s)%s written to %s\n", Rows(table->RowCount).c_str(),
              CountText(table->VarNames.size(), "variable", "variables").c_str(), names.c_str(),
              sets.c_str(), options->Out.c_str());
  return ExitSuccess;
}

}  // namespace sa::cli

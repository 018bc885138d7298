// Reading the options of "fit".

#include "FitOptions.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

#include "CommandLine.h"
#include "LibraryModel.h"
#include "NumberFormat.h"
#include "base/AsciiCase.h"
#include "base/FileNames.h"
#include "engine/settings/RunSettings.h"

namespace sa::cli {
namespace {

// The index of a row of rows (the methods or the losses) given by its index or its name,
// ignoring case; else a usage error naming the option and the rows' names.
template <class TRows>
int RowIndex(std::string_view option, const std::string& text, const TRows& rows) {
  // Names are tried before numbers, so a row's name wins even if it reads as an integer.
  for (const auto& row : rows) {
    if (EqualsIgnoringCase(row.Name, text)) return row.Index;
  }
  const long long last = static_cast<long long>(rows.size()) - 1;
  // ParseInteger just decides whether the text is meant as an index; IntegerInRange then holds it
  // to the list, 0 to 6 for seven rows. The typed number is returned as it is, so a row's Index
  // must equal its position in rows.
  if (ParseInteger(text)) return static_cast<int>(IntegerInRange(option, text, 0, last));
  std::string names;
  for (const auto& row : rows) names += std::string(names.empty() ? "" : ", ") + row.Name;
  throw TUsageError(std::string(option) + " takes an integer from 0 to " + std::to_string(last) +
                    " or one of " + names + ", not '" + text + "'");
}

}  // namespace

// Splits at the first '=', so a name cannot contain one, and whatever follows goes to the number
// parser whole. An empty option drops the prefix together with its blank, for text that came from
// no option.
TAssignment ParseAssignment(const std::string& option, const std::string& text) {
  const std::string prefix = option.empty() ? std::string() : option + " ";
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) {
    throw TUsageError(prefix + "'" + text + "' is not NAME=VALUE");
  }
  const std::optional<double> value = ParseFiniteNumber(std::string_view(text).substr(eq + 1));
  if (!value) {
    throw TUsageError(prefix + "'" + text + "': the value is not a finite number");
  }
  return {text.substr(0, eq), *value};
}

TBoundsOption ParseBoundsOption(const std::string& text) {
  const std::size_t eq = text.find('=');
  // The colon is searched after the '=' so that one inside the name does not count. Without an '='
  // colon becomes npos too, which lets the single test below refuse both mistakes.
  const std::size_t colon = eq == std::string::npos ? eq : text.find(':', eq + 1);
  if (eq == 0 || colon == std::string::npos) {
    throw TUsageError("--bounds '" + text + "' is not NAME=LOW:HIGH");
  }
  // An empty side means no bound there, which differs from a bound of 0: "a=:5" has no Lower and
  // an Upper of 5, and "a=:" opens both sides. The two sides are not compared with each other
  // here; ApplyLimits has the finished limit checked.
  const auto side = [&](std::string_view value) -> std::optional<double> {
    if (value.empty()) return std::nullopt;
    if (const std::optional<double> number = ParseFiniteNumber(value)) return number;
    throw TUsageError("--bounds '" + text + "': '" + std::string(value) +
                      "' is not a finite number");
  };
  const std::string_view all(text);
  // For "a=0:5" eq is 1 and colon is 3, so the low side is the one character at 2 and the high
  // side starts at 4.
  return {text.substr(0, eq), side(all.substr(eq + 1, colon - eq - 1)),
          side(all.substr(colon + 1))};
}

std::vector<int> ParseRowList(const std::string& text) {
  const auto refuse = [&text] {
    return TUsageError("--exclude takes row numbers from 1 and ranges, as 3,7,10-12, not '" +
                       text + "'");
  };
  // A row number is decimal digits only, from 1 to the largest int.
  const auto number = [&](std::string_view digits) {
    int value = 0;
    const char* end = digits.data() + digits.size();
    const auto [at, ec] = std::from_chars(digits.data(), end, value);
    // from_chars stops at the first character it cannot use, so at != end refuses "3x". It does
    // accept a minus sign: in "3--5" the second number reads as -5, and value < 1 refuses it. An
    // item such as "-3" has no digits before its dash and fails as empty.
    if (digits.empty() || ec != std::errc() || at != end || value < 1) throw refuse();
    return value;
  };
  std::vector<int> rows;
  std::string_view rest(text);
  while (true) {
    const std::size_t comma = rest.find(',');
    // With no comma left, comma is npos and substr takes the whole rest, which is the last item. A
    // trailing comma, as in "3,", leaves an empty item for the next turn, and number refuses it.
    const std::string_view item = rest.substr(0, comma);
    const std::size_t dash = item.find('-');
    const int first = number(item.substr(0, dash));
    const int last = dash == std::string_view::npos ? first : number(item.substr(dash + 1));
    // This must come before the size test below, which relies on last - first not being negative.
    if (last < first) throw refuse();
    // A range is taken whole, so its size must stay within what a table can hold.
    if (last - first >= (1 << 28)) throw refuse();
    // Rows are typed from 1 and kept from 0: "3,7,10-12" gives 2, 6, 9, 10, 11.
    for (int row = first; row <= last; ++row) rows.push_back(row - 1);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  // unique removes just neighbouring duplicates, so the sort has to come first: "5,3-5" becomes 4,
  // 2, 3, 4 and then 2, 3, 4.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::optional<std::string> OutputClash(const TFitOptions& options) {
  const auto quoted = [](const std::string& name) { return "'" + name + "'"; };
  for (const auto& [option, file] : {std::pair{"--save", options.SaveTo},
                                     std::pair{"--residuals", options.ResidualsTo}}) {
    // An output that was not asked for holds no name and cannot clash.
    if (file && SameFile(*file, options.Project)) {
      return std::string(option) + " " + quoted(*file) + " is the project itself";
    }
  }
  if (options.SaveTo && options.ResidualsTo && SameFile(*options.SaveTo, *options.ResidualsTo)) {
    return "--save and --residuals name the same file " + quoted(*options.ResidualsTo);
  }
  return std::nullopt;
}

// Each turn of the loop takes the project, a flag or an option with its value. When an option with
// a single value is repeated, the last one wins, while --set, --fix, --bounds and --exclude add to
// their lists. The first mistake raises, so a caller does not get half-read options.
TFitOptions ParseFitOptions(std::vector<std::string> args) {
  TFitOptions options;
  TArgCursor cursor(std::move(args));
  bool haveProject = false;
  while (!cursor.AtEnd()) {
    if (!cursor.NextIsOption()) {
      // NextIsOption can step over a "--", so the end has to be tested again before Take.
      if (cursor.AtEnd()) break;  // "--" was the last argument
      const std::string& project = cursor.Take();
      // The flag, not an empty Project, tells whether one was given, so an empty argument counts
      // as a project too.
      if (haveProject) throw TUsageError("more than one project given ('" + project + "')");
      options.Project = project;
      haveProject = true;
      continue;
    }
    if (cursor.Flag("--help") || cursor.Flag("-h")) {
      // Parsing goes on after --help, so a bad option later in the line still raises.
      options.Help = true;
    } else if (cursor.Flag("--json")) {
      options.Json = true;
    } else if (cursor.Flag("--quiet") || cursor.Flag("-q")) {
      options.Quiet = true;
    } else if (cursor.Flag("--profile")) {
      options.Profile = true;
    } else if (cursor.Flag("--resample-residuals")) {
      options.ResampleResiduals = true;
    } else if (auto v = cursor.Option("--monte-carlo")) {
      options.MonteCarlo = static_cast<int>(IntegerInRange("--monte-carlo", *v, 2, 1000000));
    } else if (auto v = cursor.Option("--model-library")) {
      // The result is dropped: the call is here to refuse an unknown id before it is stored.
      LibraryModelById(*v);
      options.ModelLibrary = *v;
    } else if (auto v = cursor.Option("--method")) {
      options.Method = RowIndex("--method", *v, MethodRows);
    } else if (auto v = cursor.Option("--loss")) {
      options.Loss = RowIndex("--loss", *v, LossRows);
    } else if (auto v = cursor.Option("--schedule")) {
      options.Schedule = static_cast<int>(IntegerInRange("--schedule", *v, 0, ScheduleCount - 1));
    } else if (auto v = cursor.Option("--step-factor")) {
      options.StepFactor =
          static_cast<int>(IntegerInRange("--step-factor", *v, MinStepFactor, MaxStepFactor));
    } else if (auto v = cursor.Option("--seed")) {
      // The upper limit is the largest int32, so the cast loses nothing; negative seeds are
      // refused.
      options.Seed = static_cast<std::int32_t>(
          IntegerInRange("--seed", *v, 0, std::numeric_limits<std::int32_t>::max()));
    } else if (auto v = cursor.Option("--max-steps")) {
      options.MaxSteps = IntegerInRange("--max-steps", *v, 0, std::numeric_limits<int>::max());
    } else if (auto v = cursor.Option("--max-seconds")) {
      const std::optional<double> seconds = ParseFiniteNumber(*v);
      // The number must be known to exist before it is read, so the order of these tests matters.
      // Zero is refused along with negative values.
      if (!seconds || !(*seconds > 0.0) || *seconds > MaxRunSeconds) {
        throw TUsageError(
            "--max-seconds takes a number of seconds > 0 and at most 10000000, not '" + *v + "'");
      }
      options.MaxSeconds = *seconds;
    } else if (auto v = cursor.Option("--threads")) {
      // 0 cannot be typed: it is the default that stands for one thread per core, had by leaving
      // the option out.
      options.Threads = static_cast<int>(IntegerInRange("--threads", *v, 1, MaxStarts));
    } else if (auto v = cursor.Option("--set")) {
      options.Sets.push_back(ParseAssignment("--set", *v));
    } else if (auto v = cursor.Option("--fix")) {
      if (v->empty()) throw TUsageError("--fix needs a parameter name");
      options.Fixes.push_back(*v);
    } else if (auto v = cursor.Option("--bounds")) {
      options.Bounds.push_back(ParseBoundsOption(*v));
    } else if (auto v = cursor.Option("--exclude")) {
      // Rows of a repeated --exclude are merged and the list is put in order again after each one,
      // which keeps it ascending and free of duplicates. "--exclude 3 --exclude 1-3" goes from 2
      // to 2, 0, 1, 2 and ends as 0, 1, 2.
      for (const int row : ParseRowList(*v)) options.Exclude.push_back(row);
      std::sort(options.Exclude.begin(), options.Exclude.end());
      options.Exclude.erase(std::unique(options.Exclude.begin(), options.Exclude.end()),
                            options.Exclude.end());
    } else if (auto v = cursor.Option("--outliers")) {
      const std::optional<double> q = ParseFiniteNumber(*v);
      // The range is judged by the options of the outlier detection itself, whose Validate answers
      // with an empty text when it accepts them.
      if (!q || !TOutlierOptions{.Q = *q}.Validate().empty())
        throw TUsageError("--outliers takes a false discovery rate in percent, more than 0 and "
                          "less than 50, not '" + *v + "'");
      options.Outliers = *q;
    } else if (auto v = cursor.Option("--save")) {
      if (v->empty()) throw TUsageError("--save needs a file name");
      options.SaveTo = *v;
    } else if (auto v = cursor.Option("--mode")) {
      if (*v == "separate") {
        options.Mode = TSetFitMode::Separate;
      } else if (*v == "global") {
        options.Mode = TSetFitMode::Global;
      } else {
        throw TUsageError("--mode takes separate or global, not '" + *v + "'");
      }
    } else if (auto v = cursor.Option("--share")) {
      std::vector<std::string> names;
      // The loop also runs when begin equals the size, so that a trailing comma yields an empty
      // name and is refused, as is an empty value. For "a,b" begin goes 0, 2, 4 and the loop ends
      // after "b".
      for (std::size_t begin = 0; begin <= v->size();) {
        const std::size_t comma = std::min(v->find(',', begin), v->size());
        names.push_back(v->substr(begin, comma - begin));
        if (names.back().empty()) throw TUsageError("--share takes NAME[,NAME...], not '" + *v + "'");
        begin = comma + 1;
      }
      // A repeated --share replaces the earlier list instead of adding to it.
      options.Share = std::move(names);
    } else if (auto v = cursor.Option("--residuals")) {
      if (v->empty()) throw TUsageError("--residuals needs a file name");
      options.ResidualsTo = *v;
    } else {
      throw TUsageError("unknown option '" + cursor.Take() + "'");
    }
  }
  // Tested after the loop, because the project may stand anywhere among the options; a malformed
  // option is therefore reported before a missing project.
  if (!haveProject && !options.Help) throw TUsageError("missing PROJECT");
  return options;
}

}  // namespace sa::cli

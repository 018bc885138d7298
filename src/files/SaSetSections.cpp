// The set sections of a ".sa" project.
//
//   [Data Sets]           nSets=<n>, Fit Mode=separate|global, Shared=<comma text>,
//                         Set<i>=<name> for i in 0..n-1
//   [Set Rows]            Row<first>=<set>: row <first> and those after it up to the next
//                         entry belong to set <set>; rows before the first entry to set 0.
//                         Runs, not one entry per row: sets are usually blocks of rows, and a
//                         table of a million rows in four sets so takes four lines.
//   [Set Start Values]    Set<i>.<parameter>=<value>
//   [Set Parameter Limits] Set<i>.<parameter>=fixed,lower,upper as in [Parameter Limits];
//                         "0,," says the set has no limit where the document has one.
// Everything is read in one pass over each section's entries: linear in the file's size.

#include "files/SaSetSections.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/AsciiCase.h"
#include "data/DataSets.h"
#include "expression/Formula.h"
#include "files/CommaText.h"
#include "files/FileNumbers.h"

namespace sa {
namespace {

constexpr const char* kSetsSection = "Data Sets";
constexpr const char* kSetRowsSection = "Set Rows";
constexpr const char* kSetValuesSection = "Set Start Values";
constexpr const char* kSetLimitsSection = "Set Parameter Limits";
constexpr std::array<const char*, 4> kSetSections = {kSetsSection, kSetRowsSection,
                                                     kSetValuesSection, kSetLimitsSection};

// The decimal number after prefix (letter case ignored) up to the end or to stop; none for
// another text or a number beyond the range of int.
std::optional<int> IndexAfter(std::string_view text, std::string_view prefix,
                              std::size_t& end, char stop) {
  if (text.size() <= prefix.size() || !EqualsIgnoringCase(text.substr(0, prefix.size()), prefix)) {
    return std::nullopt;
  }
  end = std::min(text.find(stop, prefix.size()), text.size());
  const std::string_view digits = text.substr(prefix.size(), end - prefix.size());
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return ParseFileInteger(digits);
}

std::optional<int> RowIndex(std::string_view key) {
  std::size_t end = 0;
  const std::optional<int> index = IndexAfter(key, "Row", end, '\0');
  return index && end == key.size() ? index : std::nullopt;
}

// "Set<i>.<parameter>": the set and the parameter name (at most a formula name's length).
struct TSetKey {
  int Set;
  std::string Name;
};
std::optional<TSetKey> ParseSetKey(std::string_view key) {
  std::size_t end = 0;
  const std::optional<int> set = IndexAfter(key, "Set", end, '.');
  if (!set || end >= key.size() - 1) return std::nullopt;
  const std::string_view name = key.substr(end + 1);
  if (name.size() > static_cast<std::size_t>(TFormula::MaxNameLength)) return std::nullopt;
  return TSetKey{*set, std::string(name)};
}

std::string SetKey(std::size_t set, const std::string& name) {
  return "Set" + std::to_string(set) + "." + name;
}

// "fixed,lower,upper" with fixed 0 or 1 and each bound empty or a finite number, lower below
// upper when both are given.
std::optional<TParamLimit> ParseSetLimit(const std::string& name, std::string_view value) {
  const std::size_t first = value.find(',');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = value.find(',', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::optional<int> fixed = ParseFileInteger(value.substr(0, first));
  if (!fixed || (*fixed != 0 && *fixed != 1)) return std::nullopt;
  bool ok = true;
  const auto bound = [&ok](std::string_view field) -> std::optional<double> {
    if (field.find_first_not_of(' ') == std::string_view::npos) return std::nullopt;
    const std::optional<double> number = ParseFileNumber(field);
    if (!number || !std::isfinite(*number)) ok = false;
    return number;
  };
  TParamLimit limit;
  limit.Name = name;
  limit.Fixed = *fixed == 1;
  limit.Lower = bound(value.substr(first + 1, second - first - 1));
  limit.Upper = bound(value.substr(second + 1));
  if (!ok || (limit.Lower && limit.Upper && !(*limit.Lower < *limit.Upper))) return std::nullopt;
  return limit;
}

bool HasSetContent(const TData& table) {
  const bool perSet = std::any_of(table.SetParams.begin(), table.SetParams.end(),
                                  [](const TSetParams& p) { return p != TSetParams{}; });
  return !table.SetNames.empty() || perSet || !table.SharedParams.empty() ||
         table.SetFitMode != TSetFitMode::Separate;
}

bool ReadSetNames(const TIniFile& ini, TData& table) {
  if (!ini.HasSection(kSetsSection)) return true;
  // Without "nSets" the table is one set without a name that keeps a mode or shared names.
  const std::optional<std::string> countText = ini.FindValue(kSetsSection, "nSets");
  const std::optional<int> count = countText ? ParseFileInteger(*countText) : 0;
  if (!count || (countText && *count < 1) || *count > MaxSetCount) return false;
  std::vector<std::optional<std::string>> names(static_cast<std::size_t>(*count));
  for (const TIniEntry& entry : ini.SectionEntries(kSetsSection)) {
    std::size_t end = 0;
    const std::optional<int> set = IndexAfter(entry.Key, "Set", end, '\0');
    if (!set || end != entry.Key.size()) continue;  // nSets, Fit Mode, Shared
    if (*set >= *count || names[static_cast<std::size_t>(*set)]) return false;
    names[static_cast<std::size_t>(*set)] = entry.Value;
  }
  std::unordered_set<std::string> seen;
  for (std::optional<std::string>& name : names) {
    if (!name || SetNameRefusal(*name) || !seen.insert(*name).second) return false;
    table.SetNames.push_back(std::move(*name));
  }
  if (const std::optional<std::string> mode = ini.FindValue(kSetsSection, "Fit Mode")) {
    const std::optional<TSetFitMode> parsed = SetFitModeFromName(*mode);
    if (!parsed) return false;
    table.SetFitMode = *parsed;
  }
  table.SharedParams = FromCommaText(ini.ReadString(kSetsSection, "Shared", ""));
  return true;
}

bool ReadSetRows(const TIniFile& ini, TData& table) {
  const int sets = SetCount(table);
  int previous = -1;
  int set = 0;
  std::vector<std::pair<int, int>> starts;  // (first row, set)
  for (const TIniEntry& entry : ini.SectionEntries(kSetRowsSection)) {
    const std::optional<int> row = RowIndex(entry.Key);
    const std::optional<int> value = ParseFileInteger(entry.Value);
    if (!row || *row <= previous || *row >= table.RowCount || !value || *value < 0 ||
        *value >= sets) {
      return false;
    }
    starts.emplace_back(*row, *value);
    previous = *row;
  }
  std::size_t next = 0;
  for (int i = 0; i < table.RowCount; ++i) {
    if (next < starts.size() && starts[next].first == i) set = starts[next++].second;
    table.Rows[static_cast<std::size_t>(i)].Set = static_cast<std::uint16_t>(set);
  }
  return true;
}

TSetParams& ParamsOf(TData& table, int set) {
  if (table.SetParams.size() <= static_cast<std::size_t>(set)) {
    table.SetParams.resize(static_cast<std::size_t>(set) + 1);
  }
  return table.SetParams[static_cast<std::size_t>(set)];
}

bool ReadSetParams(const TIniFile& ini, TData& table) {
  const int sets = SetCount(table);
  for (const TIniEntry& entry : ini.SectionEntries(kSetValuesSection)) {
    const std::optional<TSetKey> key = ParseSetKey(entry.Key);
    const std::optional<double> value = ParseFileNumber(entry.Value);
    if (!key || key->Set >= sets || !value) return false;
    ParamsOf(table, key->Set).Values.push_back({key->Name, *value});
  }
  for (const TIniEntry& entry : ini.SectionEntries(kSetLimitsSection)) {
    const std::optional<TSetKey> key = ParseSetKey(entry.Key);
    if (!key || key->Set >= sets) return false;
    std::optional<TParamLimit> limit = ParseSetLimit(key->Name, entry.Value);
    if (!limit) return false;
    ParamsOf(table, key->Set).Limits.push_back(std::move(*limit));
  }
  return true;
}

}  // namespace

std::string LimitFileValue(const TParamLimit& limit) {
  const auto bound = [](const std::optional<double>& value) {
    return value ? FormatFileNumber(*value) : std::string();
  };
  return std::string(limit.Fixed ? "1" : "0") + "," + bound(limit.Lower) + "," +
         bound(limit.Upper);
}

bool IsSetSection(std::string_view name) {
  return std::any_of(kSetSections.begin(), kSetSections.end(),
                     [name](const char* own) { return EqualsIgnoringCase(name, own); });
}

void WriteSetSections(TIniFile& ini, const TData& table) {
  if (!HasSetContent(table)) return;
  if (!table.SetNames.empty()) {
    ini.WriteInteger(kSetsSection, "nSets", static_cast<int>(table.SetNames.size()));
  }
  ini.WriteString(kSetsSection, "Fit Mode", SetFitModeName(table.SetFitMode));
  if (!table.SharedParams.empty()) {
    ini.WriteString(kSetsSection, "Shared", ToCommaText(table.SharedParams));
  }
  for (std::size_t i = 0; i < table.SetNames.size(); ++i) {
    ini.AppendString(kSetsSection, "Set" + std::to_string(i), table.SetNames[i]);
  }

  std::uint16_t current = 0;
  for (std::size_t i = 0; i < table.Rows.size(); ++i) {
    const std::uint16_t set = table.Rows[i].Set;
    if (set == current) continue;
    ini.AppendString(kSetRowsSection, "Row" + std::to_string(i), std::to_string(set));
    current = set;
  }

  for (std::size_t set = 0; set < table.SetParams.size(); ++set) {
    for (const TLastParam& value : table.SetParams[set].Values) {
      ini.AppendString(kSetValuesSection, SetKey(set, value.Name), FormatFileNumber(value.Value));
    }
  }
  for (std::size_t set = 0; set < table.SetParams.size(); ++set) {
    for (const TParamLimit& limit : table.SetParams[set].Limits) {
      ini.AppendString(kSetLimitsSection, SetKey(set, limit.Name), LimitFileValue(limit));
    }
  }
}

bool ReadSetSections(const TIniFile& ini, TData& table) {
  return ReadSetNames(ini, table) && ReadSetRows(ini, table) && ReadSetParams(ini, table);
}

}  // namespace sa

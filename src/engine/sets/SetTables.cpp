// The data sets of a table as the fits read them: shared parameters, per-set start values
// and limits, the rows of each set and the one-set table of a set.

#include "engine/sets/SetTables.h"

#include <algorithm>
#include <utility>

#include "base/AsciiCase.h"
#include "engine/context/RunContext.h"

namespace sa {
namespace {

const TSetParams* OwnParams(const TData& table, int set) {
  if (set < 0 || set >= static_cast<int>(table.SetParams.size())) return nullptr;
  return &table.SetParams[static_cast<std::size_t>(set)];
}

// Whether a set's own value or limit of the parameter applies: not for a shared parameter
// of a global fit, which is the document's in every set (an own entry, say from a separate
// fit before, is kept for a later separate fit but not read).
bool OwnEntryApplies(const TData& table, std::string_view name) {
  return !(IsGlobalFit(table) && IsSharedParameter(table, name));
}

}  // namespace

bool IsGlobalFit(const TData& table) {
  return SetCount(table) > 1 && table.SetFitMode == TSetFitMode::Global;
}

bool IsSharedParameter(const TData& table, std::string_view name) {
  return std::any_of(table.SharedParams.begin(), table.SharedParams.end(),
                     [name](const std::string& shared) { return EqualsIgnoringCase(shared, name); });
}

std::vector<std::string> SharedParameters(const TData& table, const TFormula& model) {
  std::vector<std::string> shared;
  for (int k = 0; k < model.SymbolCount(); ++k) {
    const std::string& name = model.SymbolAt(k)->Name;
    if (IsParameterName(table, name) && IsSharedParameter(table, name)) shared.push_back(name);
  }
  return shared;
}

std::string SetName(const TData& table, int set) {
  return set >= 0 && set < static_cast<int>(table.SetNames.size())
             ? table.SetNames[static_cast<std::size_t>(set)]
             : std::string();
}

double StartValueInSet(const TData& table, int set, const TFormula& model, int symbol) {
  double value = StartValue(table, model, symbol);
  const TSetParams* own = OwnParams(table, set);
  const std::string& name = model.SymbolAt(symbol)->Name;
  if (own == nullptr || !OwnEntryApplies(table, name)) return value;
  // As for the document's values: the last entry of the name wins.
  for (const TLastParam& entry : own->Values)
    if (EqualsIgnoringCase(entry.Name, name)) value = entry.Value;
  return value;
}

const TParamLimit* LimitInSet(const TData& table, int set, std::string_view name) {
  if (const TSetParams* own = OwnParams(table, set); own != nullptr && OwnEntryApplies(table, name)) {
    if (const TParamLimit* limit = FindParamLimit(own->Limits, name)) return limit;
  }
  return FindParamLimit(table.ParamLimits, name);
}

std::vector<std::vector<int>> RowsBySet(const TData& table) {
  std::vector<std::vector<int>> rows(static_cast<std::size_t>(SetCount(table)));
  for (int i = 0; i < table.RowCount; ++i) {
    const std::size_t set = table.Rows[static_cast<std::size_t>(i)].Set;
    // A row whose set is beyond the names belongs to none; the readers never make one.
    if (set < rows.size()) rows[set].push_back(i);
  }
  return rows;
}

TData SetTable(const TData& table, int set, const std::vector<int>& rows) {
  // Everything but the rows is copied; the whole table's rows are not, so splitting a table
  // of many sets costs its rows once.
  TData& source = const_cast<TData&>(table);
  std::vector<TDataRec> all;
  all.swap(source.Rows);
  struct TRestore {
    TData& table;
    std::vector<TDataRec>& rows;
    ~TRestore() { rows.swap(table.Rows); }
  } restore{source, all};
  TData sub(table);
  sub.Rows.reserve(rows.size());
  for (const int row : rows) {
    sub.Rows.push_back(all[static_cast<std::size_t>(row)]);
    sub.Rows.back().Set = 0;
  }
  sub.RowCount = static_cast<int>(sub.Rows.size());
  sub.SetNames.clear();
  sub.SetParams.clear();
  sub.SharedParams.clear();
  sub.SetFitMode = TSetFitMode::Separate;
  if (const TSetParams* own = OwnParams(table, set)) {
    for (const TLastParam& entry : own->Values) {
      if (!OwnEntryApplies(table, entry.Name)) continue;
      auto same = [&entry](const TLastParam& p) { return EqualsIgnoringCase(p.Name, entry.Name); };
      sub.LastParams.erase(std::remove_if(sub.LastParams.begin(), sub.LastParams.end(), same),
                           sub.LastParams.end());
      sub.LastParams.push_back(entry);
    }
    for (const TParamLimit& limit : own->Limits)
      if (OwnEntryApplies(table, limit.Name)) SetParamLimit(sub.ParamLimits, limit);
  }
  return sub;
}

std::vector<TLastParam> SetValues(const TData& table, int set, const TFormula& model) {
  std::vector<TLastParam> values;
  for (const int symbol : BuildParamTable(table, model).Symbols)
    values.push_back({model.SymbolAt(symbol)->Name, StartValueInSet(table, set, model, symbol)});
  return values;
}

}  // namespace sa

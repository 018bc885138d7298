// A table of sets' figures at its values: a global table's by the block statistics, each set
// of a separate table as a one-set table of its rows and values.

#include "engine/sets/SetsAtValues.h"

#include "data/Results.h"
#include "engine/context/RunContext.h"
#include "engine/context/RunStatistics.h"
#include "engine/sets/SetTables.h"
#include "engine/sets/SetsStatistics.h"

namespace sa {
namespace {

// The rows passed in include excluded ones, but fit.Rows counts only the others: rows 0, 1 and 2
// with row 1 excluded give 2.
TSetFit NamedSet(const TData& table, int set, const std::vector<int>& rows) {
  TSetFit fit;
  fit.Set = set;
  fit.Name = SetName(table, set);
  for (const int row : rows)
    if (!table.Rows[static_cast<std::size_t>(row)].Excluded()) ++fit.Rows;
  return fit;
}

}  // namespace

TSetsFitSummary SetsSummaryAtValues(const TData& table, const TFormula& model, int lossKind) {
  const std::vector<std::vector<int>> rows = RowsBySet(table);
  TSetsFitSummary summary;
  summary.Mode = table.SetFitMode;
  summary.Success = true;
  TFormula atValues;
  // The values are loaded into this copy, so the caller's const model stays as it is.
  atValues.CompileCopyOf(model);
  if (IsGlobalFit(table)) {
    summary.Shared = SharedParameters(table, atValues);
    LastParamsToFormula(table, atValues);
    TSetsStatistics stats = GlobalStatistics(table, atValues, lossKind);
    for (int set = 0; set < SetCount(table); ++set) {
      TSetFit fit = NamedSet(table, set, rows[static_cast<std::size_t>(set)]);
      if (static_cast<std::size_t>(set) < stats.Sets.size())
        fit.Statistics = std::move(stats.Sets[static_cast<std::size_t>(set)]);
      fit.Values = SetValues(table, set, atValues);
      summary.Sets.push_back(std::move(fit));
    }
    // Moving the elements out above left the length of stats.Sets unchanged, so this still tells
    // whether figures were formed.
    if (!stats.Sets.empty()) summary.Global = std::move(stats.Global);
    // Needs summary.Sets complete, with the statistics already moved in.
    summary.RowResults = SetRowResults(table, atValues, summary.Sets);
    return summary;
  }
  summary.RowResults.resize(static_cast<std::size_t>(table.RowCount));
  for (int set = 0; set < SetCount(table); ++set) {
    const std::vector<int>& own = rows[static_cast<std::size_t>(set)];
    // SetTable swaps the rows out of table while it copies, const or not, so no other thread may
    // read table meanwhile.
    const TData setTable = SetTable(table, set, own);
    // One model serves all sets in turn, so each set's values must be loaded before its figures
    // are formed.
    LastParamsToFormula(setTable, atValues);
    TSetFit fit = NamedSet(table, set, own);
    fit.Values = setTable.LastParams;
    fit.Statistics = StatisticsAtModel(setTable, atValues, lossKind);
    std::vector<TRowResult> results = ComputeRowResults(setTable, atValues);
    if (fit.Statistics.Available()) AddBands(results, setTable, atValues, fit.Statistics);
    // Results come in the set's own row order: with own = {1, 3}, results[1] goes to table row 3.
    for (std::size_t r = 0; r < own.size(); ++r)
      summary.RowResults[static_cast<std::size_t>(own[r])] = results[r];
    summary.Sets.push_back(std::move(fit));
  }
  return summary;
}

}  // namespace sa

// The table's columns copied once per binding, so the evaluators read contiguous rows.

#include "engine/context/TableBinding.h"

namespace sa {

TBinding BindParameters(const TData& table, const TFormula& model) {
  TBinding b;
  b.Params = BuildParamTable(table, model);
  for (int symbol : b.Params.Symbols) {
    const TFormulaSymbol* s = model.SymbolAt(symbol);
    // A fixed parameter has no error; one on a bound has that of the unbounded problem.
    const TLimitState state = LimitStateOf(table.ParamLimits, s->Name, s->Value);
    b.Inputs.push_back({s->Name, s->Value, state == TLimitState::Fixed,
                        state == TLimitState::AtLower || state == TLimitState::AtUpper});
  }
  b.Columns.assign(static_cast<std::size_t>(model.SymbolCount()), nullptr);
  b.Storage.reserve(static_cast<std::size_t>(model.SymbolCount()));
  return b;
}

namespace {

bool Takes(TRowSet set, const TDataRec& row) {
  return set == TRowSet::All || !row.Excluded();
}

}  // namespace

void BindRows(TBinding& b, const TData& table, const TFormula& model, TRowSet set) {
  const TVarTable vars = BuildVarTable(table, model);
  for (const auto& [symbol, column] : vars.Vars) {
    std::vector<double>& x = b.Storage.emplace_back();
    for (const TDataRec& row : table.Rows)
      if (Takes(set, row)) x.push_back(row.X[static_cast<std::size_t>(column)]);
    b.Columns[static_cast<std::size_t>(symbol)] = x.data();
  }
  if (vars.HasWeight) {
    std::vector<double>& w = b.Storage.emplace_back();
    for (const TDataRec& row : table.Rows)
      if (Takes(set, row)) w.push_back(row.W);
    b.Columns[static_cast<std::size_t>(vars.WeightSymbol)] = w.data();
  }
}

}  // namespace sa

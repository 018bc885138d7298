// Moving parameter values between a formula's symbol table and the table's LastParams,
// and counting the free parameters a run of a formula would get.

#include "engine/context/RunContext.h"

namespace sa {

void ReplaceLastParams(TData& table, const TFormula& model, const TParamTable& params) {
  table.LastParams.clear();
  table.LastParams.reserve(static_cast<std::size_t>(params.Count()));
  for (const int symbol : params.Symbols) {
    const TFormulaSymbol* s = model.SymbolAt(symbol);
    table.LastParams.push_back({s->Name, s->Value});
  }
}

void FormulaToLastParams(TData& table, const TFormula& formula) {
  for (TLastParam& entry : table.LastParams) {
    if (const TFormulaSymbol* s = formula.FindSymbol(entry.Name)) entry.Value = s->Value;
  }
}

void LastParamsToFormula(const TData& table, TFormula& formula) {
  for (const TLastParam& entry : table.LastParams) {
    if (TFormulaSymbol* s = formula.FindSymbol(entry.Name)) s->Value = entry.Value;
  }
}

int CountParameters(const TData& table, const TFormula& formula) {
  int count = 0;
  for (int index = 0; index < formula.SymbolCount(); ++index) {
    if (IsParameterName(table, formula.SymbolAt(index)->Name)) ++count;
  }
  return count;
}

}  // namespace sa

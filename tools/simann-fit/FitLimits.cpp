// The --fix and --bounds options of "fit".

#include "FitLimits.h"

#include <optional>
#include <string>

#include "CommandLine.h"
#include "data/ParamLimits.h"
#include "engine/context/RunContext.h"

namespace sa::cli {
namespace {

// The model's symbol of a parameter name, or a usage error that says what the name is.
int ParameterSymbol(const TData& table, const TFormula& model, const std::string& option,
                    const std::string& name) {
  const int symbol = model.FindSymbolIndex(name);
  // Both tests are needed: a name the formula knows as a symbol may still be something other than
  // a parameter. The data columns are looked up after that, just to give the more exact message.
  if (symbol >= 0 && IsParameterName(table, name)) return symbol;
  if (DataColumn(table, name) >= 0) {
    throw TUsageError(option + " " + name + ": '" + name + "' is a data variable, not a parameter");
  }
  throw TUsageError(option + " " + name + ": '" + name + "' is not a parameter of the model");
}

// Returns a copy, so a caller can change one field and keep the rest of what the project stored. A
// parameter without a stored limit gets a default one that carries its name.
TParamLimit LimitOf(const TData& table, const TFormula& model, int symbol) {
  const std::string& name = model.SymbolAt(symbol)->Name;
  if (const TParamLimit* stored = FindParamLimit(table.ParamLimits, name)) return *stored;
  TParamLimit limit;
  limit.Name = name;
  return limit;
}

// The check runs before the write, so a refused limit is not stored. Limits stored by earlier
// options stay in the table when this raises.
void Store(TData& table, const TFormula& model, int symbol, const std::string& option,
           const TParamLimit& limit) {
  if (const std::optional<std::string> refusal =
          ParamLimitRefusal(limit, StartValue(table, model, symbol))) {
    throw TUsageError(option + ": " + *refusal);
  }
  SetParamLimit(table.ParamLimits, limit);
}

}  // namespace

void ApplyLimits(TData& table, const TFormula& model, const TFitOptions& options) {
  for (const TBoundsOption& bounds : options.Bounds) {
    const int symbol = ParameterSymbol(table, model, "--bounds", bounds.Name);
    TParamLimit limit = LimitOf(table, model, symbol);
    limit.Lower = bounds.Lower;
    limit.Upper = bounds.Upper;
    Store(table, model, symbol, "--bounds " + bounds.Name, limit);
  }
  // Fixes come after bounds and start from what the loop above stored, so "--bounds a=0:5 --fix a"
  // leaves a fixed with both bounds set.
  for (const std::string& name : options.Fixes) {
    const int symbol = ParameterSymbol(table, model, "--fix", name);
    TParamLimit limit = LimitOf(table, model, symbol);
    limit.Fixed = true;
    Store(table, model, symbol, "--fix " + name, limit);
  }
}

}  // namespace sa::cli

// The data sets of a table as the fits read them: which parameters are shared, the start
// value and limit of a parameter in one set, and the one-set table of a set's rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/Data.h"
#include "data/ParamLimits.h"
#include "expression/Formula.h"

namespace sa {

// A table of more than one set whose fit mode is Global: its runs fit every row at once,
// the shared parameters common and the others one per set.
bool IsGlobalFit(const TData& table);
// name is one of the table's SharedParams (letter case ignored).
bool IsSharedParameter(const TData& table, std::string_view name);

// The model's parameters a global fit of table shares, in the model's order.
std::vector<std::string> SharedParameters(const TData& table, const TFormula& model);

// The name of set (its SetNames entry; "" for the one set of a table without names).
std::string SetName(const TData& table, int set);
// The value model symbol starts from in set: the set's own start value of its name when it
// has one, else the document's (StartValue). A shared parameter of a global fit takes the
// document's in every set, whatever the set holds of its own; so do the two below.
double StartValueInSet(const TData& table, int set, const TFormula& model, int symbol);
// The limit of parameter name in set: the set's own when it has one, else the document's;
// nullptr when neither has any.
const TParamLimit* LimitInSet(const TData& table, int set, std::string_view name);

// The table rows of each set, in table order (excluded rows included), indexed by set.
std::vector<std::vector<int>> RowsBySet(const TData& table);

// A table of one set: the given rows of table (their Set 0), its settings and formulas,
// LastParams and ParamLimits those of the set (the document's where the set has none of its
// own), no set names, per-set values or shared parameters.
TData SetTable(const TData& table, int set, const std::vector<int>& rows);

// The values of the model's free parameters in set, by name in the model's order
// (StartValueInSet: after a fit, the fitted ones).
std::vector<TLastParam> SetValues(const TData& table, int set, const TFormula& model);

}  // namespace sa

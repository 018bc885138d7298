// A library model on a document: its formula over the document's first variable, start
// values from the document's rows, its natural bounds, and which library model a
// document's formula is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/Data.h"
#include "models/ModelLibrary.h"

namespace sa::models {

// The text (a formula, or the words about one) with every name x replaced by variable;
// other names, numbers and signs unchanged.
std::string WithVariable(std::string_view text, std::string_view variable);
// The model's formula over variable.
std::string FormulaOver(const TLibraryModel& model, std::string_view variable);

// The library model whose formula over variable is formula, blanks and letter case aside;
// nullptr when there is none.
const TLibraryModel* LibraryModelOf(std::string_view formula, std::string_view variable);
// The same for the table's formula over its first variable.
const TLibraryModel* LibraryModelOf(const TData& table);

// The model's example curve at points values of x over its example interval (log-spaced for
// a dose axis), by the program's own evaluator; rows where the formula fails are left out.
struct TCurvePoint {
  double X;
  double Y;
};
std::vector<TCurvePoint> ExampleCurve(const TLibraryModel& model, int points);

// Start values by parameter name, in the model's order, or why there are none.
struct TStartGuess {
  std::vector<TLastParam> Values;
  std::string Refusal;  // empty when Values holds the start
};

// Computes the model's start values from the table's first variable, observations and
// (with useWeights, for the weighted losses) weights; rows with a value that is not finite,
// or with useWeights a weight that is not > 0, are left out. Refused when the table has no
// variable, a variable of the table has the name of one of the model's parameters, fewer
// usable rows than parameters, a row outside the model's domain, or the rule's answer is
// not finite. Each value lies within its parameter's natural bounds.
TStartGuess GuessStartValues(const TLibraryModel& model, const TData& table, bool useWeights);

// The model's natural bounds as the document keeps limits (parameters without any left out).
std::vector<TParamLimit> NaturalLimits(const TLibraryModel& model);

// What choosing a model sets in a document: the formula, the start values and the limits.
struct TModelState {
  std::string Formula;
  std::vector<TLastParam> LastParams;
  std::vector<TParamLimit> ParamLimits;
};

// The table's state with the model as its model: Formula over its first variable,
// LastParams exactly the computed start values and, with naturalBounds, ParamLimits exactly
// the model's natural bounds (otherwise the table's own). The refusal of GuessStartValues
// when there is one.
std::optional<std::string> LibraryModelState(const TData& table, const TLibraryModel& model,
                                             bool naturalBounds, bool useWeights,
                                             TModelState& state);

// LibraryModelState written into the table; changes nothing when refused.
std::optional<std::string> ApplyLibraryModel(TData& table, const TLibraryModel& model,
                                             bool naturalBounds, bool useWeights);

}  // namespace sa::models

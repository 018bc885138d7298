// The library of standard models: one row per model with its id, family, formula over the
// variable x, its parameters' meanings and natural bounds, and the rule for start values.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/StartData.h"

namespace sa::models {

struct TModelParameter {
  std::string Name;     // as in the formula
  std::string Meaning;  // one line, with the unit where the model has one
  // The interval the science gives (a rate or a width is >= 0); none: unbounded.
  std::optional<double> Lower;
  std::optional<double> Upper;
};

// The values of x a model is defined for: a dose, a temperature in kelvin or the base of a
// power with a fitted exponent must be > 0.
enum class TDomain { AnyX, PositiveX };

// Start values from the data, one per parameter in the model's order. The data have at
// least as many rows as the model has parameters and keep to the model's domain.
using TStartRule = std::function<std::vector<double>(const TStartData& data)>;

struct TLibraryModel {
  std::string Id;       // lower case and dashes: "exp-decay-1", "logistic-4pl"
  std::string Name;     // "One-phase exponential decay"
  std::string Family;   // "Exponential", "Dose-response", ...
  std::string Formula;  // in the formula language, the variable written x
  std::vector<TModelParameter> Parameters;
  TDomain Domain = TDomain::AnyX;
  TStartRule Start;
  // The rule's answer is the least-squares solution itself (a model linear in its
  // parameters): the fit has nothing left to do.
  bool ExactStart = false;
  std::string StartText;  // how the rule finds the values, one sentence for the help
  // A typical curve of the model: parameter values (in the model's order) over an interval
  // of x, for the dialog's picture of its shape; log-spaced x for a dose axis.
  std::vector<double> Example;
  double ExampleXMin = 0.0;
  double ExampleXMax = 10.0;
  bool ExampleLogX = false;
};

// Every model, grouped by family in the order the dialog and the help list them.
std::span<const TLibraryModel> ModelLibrary();
// The model of that id (exact, case-sensitive), or nullptr.
const TLibraryModel* FindLibraryModel(std::string_view id);
// The families in library order, each once.
std::vector<std::string> ModelFamilies();

}  // namespace sa::models

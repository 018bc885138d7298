// Library models on documents: renaming, recognising, guessing and applying.

#include "models/ModelUse.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "base/AsciiCase.h"
#include "base/NumberText.h"
#include "expression/Formula.h"

namespace sa::models {
namespace {

// Connects the library's models with a table of data. WithVariable rewrites a formula from x to
// the table's variable, and LibraryModelOf uses that to recognise a table's formula as a library
// model. GuessStartValues filters the rows, runs the model's start rule and clamps its answer;
// LibraryModelState adds the formula and the limits, and ApplyLibraryModel moves the result into
// the table. A refusal travels as a message through these steps and leaves the table as it was.
// ExampleCurve is separate and needs no data.
bool NameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool NamePart(char c) { return NameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// The text without blanks, letters folded to lower case.
std::string Canonical(std::string_view text) {
  // Only blanks and letter case are evened out: "A * exp(-K*x) + C" equals "a*exp(-k*x)+c", while
  // "c+a*exp(-k*x)" stays different. The cast is needed because isspace is undefined for negative
  // char values.
  std::string out;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) out.push_back(c);
  return LowerAscii(out);
}

}  // namespace

std::string FormulaOver(const TLibraryModel& model, std::string_view variable) {
  return WithVariable(model.Formula, variable);
}

// Replaces x only where it is a whole name. With the variable t, "a*exp(-k*(x-xm))" becomes
// "a*exp(-k*(t-xm))": the x inside exp and xm belongs to longer names and stays.
std::string WithVariable(std::string_view text, std::string_view variable) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (NameStart(c)) {
      // name := letter-or-underscore {letter | digit | underscore}
      std::size_t end = i;
      while (end < text.size() && NamePart(text[end])) ++end;
      const std::string_view name(text.data() + i, end - i);
      // Case-sensitive, so a capital X is copied as it is.
      if (name == "x") {
        out += variable;
      } else {
        out += name;
      }
      i = end;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      // number := digits ['.' digits] [('e'|'E') ['+'|'-'] digits]: its exponent letter is
      // no name.
      std::size_t end = i;
      while (end < text.size() &&
             (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) {
        ++end;
      }
      // The letter belongs to the number only when a digit follows, after an optional sign. "2e-3"
      // is taken whole; in "2exp" the number ends after the 2 and exp is read as a name next.
      if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        if (exponent < text.size() && std::isdigit(static_cast<unsigned char>(text[exponent]))) {
          end = exponent;
          while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        }
      }
      out.append(text.substr(i, end - i));
      i = end;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

const TLibraryModel* LibraryModelOf(std::string_view formula, std::string_view variable) {
  const std::string text = Canonical(formula);
  if (text.empty() || variable.empty()) return nullptr;
  // The comparison is of text, so the parameters must have the library's names; only the variable
  // may differ. The first matching row wins.
  for (const TLibraryModel& model : ModelLibrary()) {
    if (Canonical(FormulaOver(model, variable)) == text) return &model;
  }
  return nullptr;
}

const TLibraryModel* LibraryModelOf(const TData& table) {
  if (table.VarNames.empty()) return nullptr;
  return LibraryModelOf(table.Formula, table.VarNames.front());
}

std::vector<TCurvePoint> ExampleCurve(const TLibraryModel& model, int points) {
  std::vector<TCurvePoint> curve;
  TFormula formula;
  // Fewer than two points would divide by zero in the step below, so they give an empty curve, as
  // does a formula that does not compile.
  if (!formula.Compile(model.Formula) || points < 2) return curve;
  for (std::size_t j = 0; j < model.Parameters.size() && j < model.Example.size(); ++j) {
    formula.SetValue(model.Parameters[j].Name, model.Example[j]);
  }
  const int x = formula.FindSymbolIndex("x");
  // A log axis needs a lower end above 0; otherwise the points are spaced evenly in x.
  const bool logX = model.ExampleLogX && model.ExampleXMin > 0.0;
  const double low = logX ? std::log(model.ExampleXMin) : model.ExampleXMin;
  const double high = logX ? std::log(model.ExampleXMax) : model.ExampleXMax;
  for (int i = 0; i < points; ++i) {
    // Both ends are included. On a log axis five points over 0.01..100 fall at 0.01, 0.1, 1, 10
    // and 100.
    const double t = low + (high - low) * i / (points - 1);
    const double xi = logX ? std::exp(t) : t;
    formula.SetValueAt(x, xi);
    double y = 0.0;
    try {
      // Points without a finite value are dropped, so the curve may hold fewer points than asked
      // for.
      if (formula.Evaluate(y) && std::isfinite(y)) curve.push_back({xi, y});
    } catch (const TFloatingPointFault&) {
      // A point without a value is no point of the picture.
    }
  }
  return curve;
}

// Returns either one value per parameter in the model's order or a Refusal with no values; callers
// tell the two apart by whether Refusal is empty.
TStartGuess GuessStartValues(const TLibraryModel& model, const TData& table, bool useWeights) {
  TStartGuess guess;
  if (table.VarCount < 1 || table.VarNames.empty()) {
    guess.Refusal = "The model " + model.Id + " needs a variable in the data";
    return guess;
  }
  // All variables are checked, not only the one used, and case is ignored. With a variable named
  // a, the decay formula would read "a*exp(-k*a)+c", where the amplitude and the variable are one
  // symbol.
  for (const std::string& variable : table.VarNames) {
    for (const TModelParameter& p : model.Parameters) {
      if (EqualsIgnoringCase(variable, p.Name)) {
        guess.Refusal = "The variable " + variable + " has the name of a parameter of the model " +
                        model.Id + "; rename the variable";
        return guess;
      }
    }
  }
  const std::string& variable = table.VarNames.front();
  std::vector<double> x, y, w;
  x.reserve(table.Rows.size());
  y.reserve(table.Rows.size());
  w.reserve(table.Rows.size());
  for (std::size_t r = 0; r < table.Rows.size(); ++r) {
    const TDataRec& row = table.Rows[r];
    // A row without x becomes NaN and is dropped by the test below.
    const double xr = row.X.empty() ? std::numeric_limits<double>::quiet_NaN() : row.X[0];
    // With weights off each row counts as 1, so a row whose stored weight is 0 takes part again.
    const double wr = useWeights ? row.W : 1.0;
    // This comes before the domain check, so a row left out for its weight or a missing value
    // cannot cause a refusal through its x. Writing !(wr > 0.0) also catches NaN.
    if (!std::isfinite(xr) || !std::isfinite(row.Y) || !(wr > 0.0) || !std::isfinite(wr)) continue;
    if (model.Domain == TDomain::PositiveX && !(xr > 0.0)) {
      // The row number counts from 1 over all rows of the table, including those skipped.
      guess.Refusal = "The model " + model.Id + " needs " + variable + " > 0 in every row (row " +
                      std::to_string(r + 1) + " has " + FloatToText(xr) + ")";
      return guess;
    }
    x.push_back(xr);
    y.push_back(row.Y);
    w.push_back(wr);
  }
  const std::size_t needed = model.Parameters.size();
  if (x.size() < needed) {
    guess.Refusal = "The model " + model.Id + " needs at least " + std::to_string(needed) +
                    " rows with finite values" + (useWeights ? " and a weight > 0" : "") +
                    " (the data have " + std::to_string(x.size()) + ")";
    return guess;
  }
  // An exact rule solves the whole problem, so it reads every row; the others see bins.
  const TStartData data =
      MakeStartData(x, y, w, model.ExactStart ? x.size() : TStartData::ReducedRows);
  const std::vector<double> values = model.Start(data);
  for (std::size_t j = 0; j < needed; ++j) {
    const TModelParameter& p = model.Parameters[j];
    // A rule that returns too few values is treated like one that returns NaN, so both end in the
    // same refusal.
    double value = j < values.size() ? values[j] : std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(value)) {
      // Values of earlier parameters may already be stored; clearing them keeps a refusal free of
      // half an answer.
      guess.Values.clear();
      guess.Refusal = "No start values can be computed from the data for the model " + model.Id +
                      " (" + p.Name + " has none)";
      return guess;
    }
    // Brings the value into the parameter's natural interval, for example a Richards nu of 0.004
    // up to 0.01 or an eta of 1.2 down to 1. This happens whether or not the caller asked for
    // natural bounds.
    if (p.Lower) value = std::max(value, *p.Lower);
    if (p.Upper) value = std::min(value, *p.Upper);
    guess.Values.push_back({p.Name, value});
  }
  return guess;
}

// Only parameters with a bound get an entry, and none is marked as fixed: one-phase decay yields a
// single entry, k with lower bound 0.
std::vector<TParamLimit> NaturalLimits(const TLibraryModel& model) {
  std::vector<TParamLimit> limits;
  for (const TModelParameter& p : model.Parameters) {
    if (p.Lower || p.Upper) limits.push_back({p.Name, false, p.Lower, p.Upper});
  }
  return limits;
}

std::optional<std::string> LibraryModelState(const TData& table, const TLibraryModel& model,
                                             bool naturalBounds, bool useWeights,
                                             TModelState& state) {
  TStartGuess guess = GuessStartValues(model, table, useWeights);
  if (!guess.Refusal.empty()) return guess.Refusal;
  // Reached only after the guess succeeded, which also proves that VarNames is not empty. On a
  // refusal, state is not touched.
  state.Formula = FormulaOver(model, table.VarNames.front());
  state.LastParams = std::move(guess.Values);
  // Without natural bounds the table's present limits are carried over, so applying the state does
  // not lose them.
  state.ParamLimits = naturalBounds ? NaturalLimits(model) : table.ParamLimits;
  return std::nullopt;
}

// Works on a local state first and moves it into the table only once nothing can be refused, so
// formula, start values and limits change together or not at all.
std::optional<std::string> ApplyLibraryModel(TData& table, const TLibraryModel& model,
                                             bool naturalBounds, bool useWeights) {
  TModelState state;
  if (std::optional<std::string> refusal =
          LibraryModelState(table, model, naturalBounds, useWeights, state)) {
    return refusal;
  }
  table.Formula = std::move(state.Formula);
  table.LastParams = std::move(state.LastParams);
  table.ParamLimits = std::move(state.ParamLimits);
  return std::nullopt;
}

}  // namespace sa::models

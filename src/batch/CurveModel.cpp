// Sorting a batch model's names the way a document's run sorts them: a name that is a data
// variable (ignoring case), the weight, or a parameter.

#include "batch/CurveModel.h"

#include "base/AsciiCase.h"
#include "base/Messages.h"
#include "expression/Formula.h"

namespace sa::batch {

namespace {

bool IsVariable(const std::vector<std::string>& variables, const std::string& name) {
  for (const std::string& v : variables) {
    if (EqualsIgnoringCase(v, name)) return true;
  }
  return false;
}

}  // namespace

int TCurveModel::ParameterIndex(const std::string& name) const {
  for (std::size_t i = 0; i < Parameters.size(); ++i) {
    if (EqualsIgnoringCase(Parameters[i], name)) return static_cast<int>(i);
  }
  return -1;
}

TCurveModel CompileCurveModel(const std::string& text, std::vector<std::string> variables) {
  TFormula formula;
  if (!formula.Compile(text)) {
    throw TError(formula.ErrorText());
  }
  TCurveModel model;
  model.Text = text;
  model.Variables = std::move(variables);
  for (int s = 0; s < formula.SymbolCount(); ++s) {
    const std::string& name = formula.SymbolAt(s)->Name;
    if (IsVariable(model.Variables, name)) continue;
    if (EqualsIgnoringCase(name, "Weight")) {
      model.UsesWeight = true;
      continue;
    }
    model.Parameters.push_back(name);
  }
  if (model.Parameters.empty()) throw TError("Function Model has no Parameters");
  return model;
}

}  // namespace sa::batch

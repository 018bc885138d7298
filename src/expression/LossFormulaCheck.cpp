// The loss-formula check, compiled in a formula object of its own.

#include "expression/LossFormulaCheck.h"

#include <memory>

#include "base/AsciiCase.h"
#include "base/Messages.h"
#include "expression/FormulaCompiler.h"

namespace sa {

// Compiles the text into a temporary formula, then tests each name in that formula's symbol table
// against the model's, returning at the first refusal so that a later test cannot show a second
// message.
bool CheckLossFormula(const TFormula& model, std::string_view text) {
  const auto loss = std::make_unique<TFormula>();
  if (!loss->Compile(text)) {
    ShowError(loss->ErrorText());
    return false;
  }
  for (int i = 0; i < loss->SymbolCount(); ++i) {
    const std::string& name = loss->SymbolAt(i)->Name;
    if (model.FindSymbol(name) == nullptr && !EqualsIgnoringCase(name, "Obs_Pred") &&
        !EqualsIgnoringCase(name, "Weight")) {
      ShowError("you must only use the variable, which the function model contains");
      return false;
    }
  }
  // A formula without names, such as "1+2", passes the loop above untested and is refused here.
  if (loss->FindSymbol("Obs_Pred") == nullptr) {
    ShowError("you must use Obs_Pred");
    return false;
  }
  return true;
}

}  // namespace sa

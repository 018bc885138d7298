// The check that a user loss formula speaks only of what a run supplies for each
// observation: "Obs_Pred" (required), "Weight" and the names of the model.
#pragma once

#include <string_view>

#include "expression/Formula.h"

namespace sa {

// True when text is an acceptable loss formula for model, whose symbol table is read as its
// last Compile left it. On refusal exactly one message has been shown through ShowError, in
// this order of tests: the loss formula's compile message, "you must only use the variable,
// which the function model contains" for the first name that is neither a model name nor
// "Obs_Pred" nor "Weight" (case ignored), "you must use Obs_Pred". The model is not changed.
bool CheckLossFormula(const TFormula& model, std::string_view text);

}  // namespace sa

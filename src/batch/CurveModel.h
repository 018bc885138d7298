// The model of a batch of curves: its text compiled once and its names sorted into the
// data variables (in the order the caller gives them), the row weight and the parameters.
#pragma once

#include <string>
#include <vector>

namespace sa::batch {

struct TCurveModel {
  std::string Text;
  // The data variables as the caller names them; column k of a curve is Variables[k]. A
  // variable the formula does not use is allowed (its column is read and ignored).
  std::vector<std::string> Variables;
  // Every other name of the formula except "Weight", in the order of first appearance (the
  // order of the program's parameter lists), spelled as first written.
  std::vector<std::string> Parameters;
  // The formula names "Weight" and no variable is called so: it reads the row's weight.
  bool UsesWeight = false;

  int ParameterIndex(const std::string& name) const;  // ignoring case; -1 when none
};

// Compiles text over the variables. Raises TError with the compiler's own message for a
// formula that does not compile, and "Function Model has no
// Parameters" for a formula without one.
TCurveModel CompileCurveModel(const std::string& text, std::vector<std::string> variables);

}  // namespace sa::batch

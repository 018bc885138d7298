// The routines that the steps of a compiled program call, one for each operation code and
// each way a step takes its operands.
#pragma once

#include "expression/FormulaProgram.h"

namespace sa {

// The routine of a step of code. left: the step takes its left operand or its argument
// through its Left reference. operand: a binary step takes its right operand through its
// Operand reference. exponent: the exponent of a
// PowInt step (MinIntegerExponent to MaxIntegerExponent).
TOpRoutine OperationRoutine(TOpCode code, bool left = false, bool operand = false,
                            int exponent = 0);

// The routine of the step that ends every program: it returns the state it is given.
TOpRoutine FinishRoutine();

}  // namespace sa

// The loss functions evaluated row by row through SetRowValues and TFormula::Evaluate: the
// reference the program's block loss functions must match bit for bit.
#pragma once

#include "engine/context/RunContext.h"

namespace sa::test {

// The loss function of ctx.Run.LossKind, with the contract of TLossFunc (LossFunctions.h);
// it does not read ctx.Prepared.
bool RowByRowLoss(TRunContext& ctx, TEvalBlock& block);

}  // namespace sa::test

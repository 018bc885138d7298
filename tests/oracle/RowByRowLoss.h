// The loss functions evaluated row by row through SetRowValues and TFormel::Evaluate: the
// reference the program's block loss functions must match bit for bit.
#pragma once

#include "engine/OpMethCalcParam.h"

namespace sa::test {

// The loss function of ctx.Run.LossKind, with the contract of TLossFunc (LossFunctions.h);
// it does not read ctx.Prepared.
bool RowByRowLoss(TOpMethCalcParam& ctx, TEvalBlock& block);

}  // namespace sa::test

// The statistics of a global fit of several data sets, formed block by block (the shared
// parameters' block and one per set), so a fit of thousands of sets never forms its dense
// Jacobian; and the F test and AICc of shared against separate values.
#pragma once

#include <vector>

#include "data/Data.h"
#include "data/Results.h"
#include "engine/sets/SetsSummary.h"
#include "expression/Formula.h"
#include "stats/FitStatistics.h"

namespace sa {

struct TSetsStatistics {
  // Over all rows, Parameters the shared ones (model order) with their Covariance block.
  TFitStatistics Global;
  // Per set (as TSetFit::Statistics describes them), by set index.
  std::vector<TFitStatistics> Sets;
};

// At the values the table holds after a global fit (shared in LastParams, per set in
// SetParams, as StartValueInSet reads them), for a run of lossKind (the weighted squares
// weigh row i by W_i / sum W over every row of the fit). The covariance of all fitted
// parameters comes from a block QR factorisation of the column-scaled weighted Jacobian:
// each set's own columns, then the shared columns of what they leave; its blocks are kept
// per set (shared and own parameters). A block whose triangle is singular leaves its
// parameters not identifiable. Never throws for data.
TSetsStatistics GlobalStatistics(const TData& table, const TFormula& model, int lossKind);

// Each row of the table, in table order: the model at its set's values, with the bands of
// sets[its set].Statistics where they are available.
std::vector<TRowResult> SetRowResults(const TData& table, const TFormula& model,
                                      const std::vector<TSetFit>& sets);

// The global fit (shared parameters common, its statistics global) against the separate
// fits of the same sets (their statistics separate, each set's sum of weights setSumW, the
// whole fit's sumW for the weighted squares): F, its dofs and p by the extra sum of squares,
// the AICc of both over all rows (the separate fits as one model of their summed RSS and
// ranks, one variance), and the verdict at the 5 % level.
TSetsComparison CompareSharing(const TFitStatistics& global,
                               const std::vector<TFitStatistics>& separate,
                               const std::vector<double>& setSumW, double sumW);

// The comparison's figures in the order every table of it lists them (F, the two dofs, p,
// the two AICc and their difference), the keys those of the command line's JSON. The
// verdict is the comparison's own words. Empty for a refused comparison.
std::vector<TFitFigure> SharingFigures(const TSetsComparison& comparison);
// The figures of one set as every table of a set lists them: all of a separate fit's
// (FitFigures); of a global fit those of the set's own rows (N, RSS, R²), its others being
// the global fit's.
std::vector<TFitFigure> SetFitFigures(const TSetsFitSummary& summary, const TSetFit& set);

}  // namespace sa

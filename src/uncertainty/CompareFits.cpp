// The data checks come first: figures of fits of different data would compare nothing.

#include "uncertainty/CompareFits.h"

#include <string>

#include "engine/context/RunStatistics.h"
#include "engine/settings/RunSettings.h"

namespace sa {

TFitComparison CompareFits(const TFitToCompare& a, const TFitToCompare& b, bool nested) {
  TFitComparison out;
  // A fit of several sets is not one curve through its rows; its own test of sharing
  // compares shared against separate values.
  for (const TFitToCompare* fit : {&a, &b}) {
    if (SetCount(*fit->Table) > 1) {
      out.Comparison.Refusal = fit->Name + " holds " + std::to_string(SetCount(*fit->Table)) +
                               " data sets: models are compared on fits of one data set.";
      return out;
    }
  }
  out.A = StatisticsAtModel(*a.Table, *a.Model, a.LossIndex);
  out.B = StatisticsAtModel(*b.Table, *b.Model, b.LossIndex);
  const TData& ta = *a.Table;
  const TData& tb = *b.Table;
  bool same = ta.RowCount == tb.RowCount;
  for (int i = 0; same && i < ta.RowCount; ++i) {
    const TDataRec& ra = ta.Rows[static_cast<std::size_t>(i)];
    const TDataRec& rb = tb.Rows[static_cast<std::size_t>(i)];
    same = ra.Y == rb.Y && ra.W == rb.W;
  }
  if (!same) {
    out.Comparison.Refusal = a.Name + " and " + b.Name +
                             " hold different observations: models are compared on the same "
                             "data only.";
    return out;
  }
  if ((a.LossIndex == LossWeightedSquares) != (b.LossIndex == LossWeightedSquares)) {
    out.Comparison.Refusal = "One fit weighs the rows and the other does not: fit both with the "
                             "same loss function.";
    return out;
  }
  out.Comparison = CompareModels({a.Name, &out.A}, {b.Name, &out.B}, nested);
  return out;
}

}  // namespace sa

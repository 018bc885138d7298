// Rows excluded from a fit take no part in it: every method with every loss ends, bit for
// bit, where the same run ends on the table without those rows, with the same statistics;
// a run with every row excluded is refused.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "engine/RunHarness.h"
#include "engine/methods/Random.h"
#include "engine/settings/RunSettings.h"

namespace sa {
namespace {

using test::TProblem;
using test::TRecordingReceiver;

std::uint64_t Bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

// 40 rows of 3*exp(-0.4x) + 0.5 with a deterministic scatter and weights; every fifth row
// is a wild point, 4 units off.
std::vector<std::vector<double>> DecayRows() {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 40; ++i) {
    const double x = 0.25 * i;
    double y = (3.0 * std::exp(-0.4 * x) + 0.5) * (1.0 + 0.02 * std::sin(3.0 * i));
    if (i % 5 == 2) y += 4.0;
    rows.push_back({x, y, 1.0 + 0.5 * std::cos(i)});
  }
  return rows;
}

bool IsWild(int i) {
  return i % 5 == 2;
}

std::unique_ptr<TProblem> Problem(const std::vector<std::vector<double>>& rows) {
  return std::make_unique<TProblem>(std::vector<std::string>{"x"}, rows, "b1*exp(-b2*x)+c",
                                    std::vector<TLastParam>{{"b1", 1.0}, {"b2", 0.1}, {"c", 0.2}},
                                    "Obs_Pred^2*Weight");
}

// The parameters, loss, progress figures and statistics a run ends with, as bits.
std::vector<std::uint64_t> Outcome(TProblem& problem, test::TRunIndexes indexes) {
  EXPECT_TRUE(problem.compiled);
  problem.data.Sigma = 0.5;
  test::TMessageRecorder messages;
  TRecordingReceiver receiver;
  SeedRandom(41);
  // A step limit ends every method soon and at a repeatable step, except the global search,
  // whose chains are watched for it by the clock; it ends on its own.
  const bool global = indexes.method == MethodGlobalSearch;
  auto run = test::RunToEnd(problem, receiver, indexes,
                            global ? test::EveryReport() : test::EveryReport(400));
  const TRunSummary& summary = run->Summary();
  EXPECT_TRUE(summary.Success);
  std::vector<std::uint64_t> bits;
  for (const TLastParam& p : problem.data.LastParams) bits.push_back(Bits(p.Value));
  bits.insert(bits.end(), {Bits(problem.data.LossValue), Bits(summary.StdErr),
                           Bits(summary.RSquared), static_cast<std::uint64_t>(summary.Steps),
                           Bits(summary.RobustScale)});
  EXPECT_TRUE(summary.Statistics);
  if (summary.Statistics) {
    const TFitStatistics* stats = &*summary.Statistics;
    bits.insert(bits.end(), {static_cast<std::uint64_t>(stats->Rows), Bits(stats->Rss),
                             Bits(stats->R2), Bits(stats->Aic)});
    for (const TParameterStatistics& p : stats->Parameters) bits.push_back(Bits(p.StdErr));
  }
  return bits;
}

TEST(ExcludedRowsRun, EveryMethodAndLossEndsAsOnTheTableWithoutTheExcludedRows) {
  const std::vector<std::vector<double>> all = DecayRows();
  std::vector<std::vector<double>> kept;
  for (int i = 0; i < static_cast<int>(all.size()); ++i)
    if (!IsWild(i)) kept.push_back(all[static_cast<std::size_t>(i)]);

  const test::TRunIndexes cases[] = {
      {0, 0, 3}, {1, 2, 3}, {2, 4, 0}, {3, 1, 0}, {3, 6, 0}, {4, 3, 0},
      {5, 0, 0}, {5, 2, 0}, {5, 3, 0}, {6, 0, 0}, {2, 5, 0},
      // The robust losses at the scale each run forms: from the least-squares fit of the
      // rows in the fit alone, or the wild rows would widen it.
      {5, LossCauchy, 0}, {3, LossHuber, 0}, {7, LossArctan, 0},
  };
  for (const test::TRunIndexes& c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.method) + ", loss " + std::to_string(c.loss));
    auto marked = Problem(all);
    for (int i = 0; i < marked->data.RowCount; ++i)
      if (IsWild(i))
        marked->data.Rows[static_cast<std::size_t>(i)].Mark =
            i % 2 == 0 ? TRowMark::Excluded : TRowMark::Outlier;
    auto without = Problem(kept);
    const std::vector<std::uint64_t> expected = Outcome(*without, c);
    EXPECT_EQ(Outcome(*marked, c), expected);
    // The rows stay in the table as they were.
    EXPECT_EQ(marked->data.RowCount, 40);
    EXPECT_EQ(marked->data.Rows[2].Mark, TRowMark::Excluded);
    EXPECT_EQ(marked->data.Rows[7].Mark, TRowMark::Outlier);
  }
}

TEST(ExcludedRowsRun, ARunWithEveryRowExcludedIsRefused) {
  auto problem = Problem(DecayRows());
  for (TDataRec& row : problem->data.Rows) row.Mark = TRowMark::Excluded;
  TRecordingReceiver receiver;
  auto run = test::RunToEnd(*problem, receiver, {5, 0, 0});
  EXPECT_FALSE(run->Summary().Success);
  EXPECT_EQ(receiver.Errors(),
            std::vector<std::string>{"Every row of the table is excluded from the fit"});
}

}  // namespace
}  // namespace sa

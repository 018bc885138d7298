// The data table: defaults, row access and its index check, names, statistics and the
// temperature array.

#include "data/Data.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "base/Messages.h"

namespace sa {
namespace {

// Each test builds a small table, changes it through its methods or directly through its public
// fields, and reads the fields back. RowCount has to follow the size of Rows through construction,
// appending and removal, and a refused call throws TError. SumW and MeanY are plain stored
// results: they hold what the last computation found, so a caller that changes a row has to
// compute them again before reading them.
TEST(DataTable, ConstructionGivesRowsOfVarCountSlotsAndTheDefaults) {
  const TData t(3, 2);
  EXPECT_EQ(t.RowCount, 3);
  EXPECT_EQ(t.VarCount, 2);
  ASSERT_EQ(t.Rows.size(), 3u);
  for (const TDataRec& row : t.Rows) {
    EXPECT_EQ(row.n, 2);
    EXPECT_EQ(row.X.size(), 2u);
    EXPECT_EQ(row.W, 1.0);
  }
  EXPECT_EQ(t.Formula, "");
  EXPECT_EQ(t.LossFormula, "Obs_Pred");
  EXPECT_EQ(t.Alpha, 100.0);
  EXPECT_EQ(t.Beta, 0.5);
  EXPECT_EQ(t.R, 0.1);
  EXPECT_EQ(t.C, 0.5);
  EXPECT_EQ(t.Sigma, 1.0);
  EXPECT_EQ(t.Etta, 10.0);
  EXPECT_EQ(t.Epsilon, 0.0001);
  EXPECT_EQ(t.H, 0.00001);
  EXPECT_EQ(t.Delta, 0.5);
  EXPECT_EQ(t.Gamma, 0.5);
  EXPECT_EQ(t.LossValue, 0.0);
  EXPECT_EQ(t.SumW, 0.0);
  EXPECT_EQ(t.MeanY, 0.0);
  EXPECT_EQ(t.nTi, 0);
  EXPECT_EQ(t.TiCapacity(), 0);
  EXPECT_FALSE(t.HasTiArray);
  EXPECT_TRUE(t.VarNames.empty());
  EXPECT_TRUE(t.LastParams.empty());
}

TEST(DataTable, NegativeCountsAreNoTable) {
  for (const auto& [rows, vars] : std::vector<std::pair<int, int>>{{-1, 1}, {3, -1}}) {
    try {
      TData t(rows, vars);
      ADD_FAILURE() << rows << " x " << vars << " was accepted";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), "Invalid Data");
    }
  }
}

TEST(DataTable, IndexOutsideTheRowsIsRefusedWithTheRowCountAndChangesNothing) {
  TData t(3, 1);
  t.GetRow(2).Y = 7.0;
  TDataRec other(1);
  other.Y = 99.0;
  // With three rows the last valid index is 2, so 3 is the first one refused, although the message
  // names 3 as its upper end. The extreme integers show that the check holds at the limits of int.
  for (const int index : {3, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(index);
    const auto expectOutOfRange = [](auto&& call) {
      try {
        call();
        ADD_FAILURE() << "no error";
      } catch (const TError& e) {
        EXPECT_STREQ(e.what(), "Out of Range 0 and 3");
      }
    };
    expectOutOfRange([&] { t.GetRow(index); });
    // The cast selects the const overload of GetRow, which needs the same check as the other one.
    expectOutOfRange([&] { static_cast<const TData&>(t).GetRow(index); });
    expectOutOfRange([&] { t.SetRow(index, other); });
  }
  EXPECT_EQ(t.GetRow(2).Y, 7.0);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(t.GetRow(i).Y, 0.0);
}

TEST(DataTable, SetRowCopiesTheRecordAndAcceptsTheRowItself) {
  TData t(2, 2);
  TDataRec rec(2);
  rec.X = {1.5, -2.0};
  rec.Y = 3.0;
  rec.W = 0.25;
  t.SetRow(1, rec);
  rec.X[0] = 100.0;  // the table keeps its own copy
  EXPECT_EQ(t.GetRow(1).X, (std::vector<double>{1.5, -2.0}));
  EXPECT_EQ(t.GetRow(1).Y, 3.0);
  EXPECT_EQ(t.GetRow(1).W, 0.25);

  // The grid editor changes a row in place and hands it back.
  TDataRec& row = t.GetRow(1);
  row.Y = 4.0;
  // row refers to the table's own record, so source and target are the same object here; the copy
  // must not empty X on the way.
  t.SetRow(1, row);
  EXPECT_EQ(t.GetRow(1).Y, 4.0);
  EXPECT_EQ(t.GetRow(1).X, (std::vector<double>{1.5, -2.0}));
  EXPECT_EQ(t.GetRow(1).n, 2);
}

TEST(DataTable, TakingOverReadRowsSetsTheRowCount) {
  std::vector<TDataRec> rows(4, TDataRec(1));
  rows[3].Y = 8.0;
  // This constructor takes the number of variables first, unlike the one taking two counts, and
  // gets RowCount from the size of the vector.
  const TData t(1, std::move(rows));
  EXPECT_EQ(t.RowCount, 4);
  EXPECT_EQ(t.VarCount, 1);
  EXPECT_EQ(t.GetRow(3).Y, 8.0);
  EXPECT_EQ(t.LossFormula, "Obs_Pred");
}

TEST(DataTable, AppendedAndRemovedRowsKeepTheCountOfTheRows) {
  TData table(2, 2);
  TDataRec row(2);
  row.X = {1.5, -2.0};
  row.Y = 3.0;
  row.W = 0.5;
  table.AppendRow(row);
  ASSERT_EQ(table.RowCount, 3);
  ASSERT_EQ(table.Rows.size(), 3u);
  EXPECT_EQ(table.GetRow(2).X, row.X);
  EXPECT_EQ(table.GetRow(2).W, 0.5);
  // A row of another width would break every reader of the table: refused, nothing added.
  EXPECT_THROW(table.AppendRow(TDataRec(1)), TError);
  EXPECT_EQ(table.RowCount, 3);
  table.RemoveLastRow();
  table.RemoveLastRow();
  table.RemoveLastRow();
  table.RemoveLastRow();  // nothing left to remove
  EXPECT_EQ(table.RowCount, 0);
  EXPECT_TRUE(table.Rows.empty());
}

TEST(DataTable, EnsureVarNamesKeepsOnlyAListOfTheRightLength) {
  struct Case {
    int varCount;
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  // Only the length decides. A list that is too short or too long is replaced whole, so the name t
  // is lost in the second case, while three empty names stay because three are wanted.
  const std::vector<Case> cases = {
      {2, {}, {"Var1", "Var2"}},
      {2, {"t"}, {"Var1", "Var2"}},
      {2, {"t", "u"}, {"t", "u"}},
      {2, {"a", "b", "c"}, {"Var1", "Var2"}},
      {0, {"a"}, {}},
      {3, {"", "", ""}, {"", "", ""}},
  };
  for (const Case& c : cases) {
    TData t(1, c.varCount);
    t.VarNames = c.before;
    t.EnsureVarNames();
    EXPECT_EQ(t.VarNames, c.after)
        << "VarCount " << c.varCount << ", " << c.before.size() << " names before";
  }
}

TEST(DataTable, StatisticsSumAllRowsInRowOrder) {
  TData t(3, 1);
  const double w[] = {1, 2, 3};
  const double y[] = {1, 2, 6};
  for (int i = 0; i < 3; ++i) {
    t.GetRow(i).W = w[i];
    t.GetRow(i).Y = y[i];
  }
  t.ComputeSumW();
  t.ComputeMeanY();
  EXPECT_EQ(t.SumW, 6.0);
  // The mean takes no account of the weights: (1 + 2 + 6) / 3 is 3, whereas a weighted mean would
  // be 23 / 6, about 3.83.
  EXPECT_EQ(t.MeanY, 3.0);

  // 1e16 + 1 rounds back to 1e16, so only the sum from row 0 onwards gives exactly 0.
  const double ordered[] = {1e16, 1.0, -1e16};
  for (int i = 0; i < 3; ++i) {
    t.GetRow(i).W = ordered[i];
    t.GetRow(i).Y = ordered[i];
  }
  t.ComputeSumW();
  t.ComputeMeanY();
  EXPECT_EQ(t.SumW, 0.0);
  EXPECT_EQ(t.MeanY, 0.0);

  // Nothing is cached: a changed row shows in the next computation.
  t.GetRow(0).W = 2.0;
  t.GetRow(2).W = 3.0;
  t.ComputeSumW();
  EXPECT_EQ(t.SumW, 6.0);
}

TEST(DataTable, StatisticsOfNoRowsAreZero) {
  TData t(0, 2);
  // The 42s stand for results left from earlier, which must be overwritten. Dividing by the row
  // count would give 0 / 0, a NaN, so an empty table needs its own answer.
  t.MeanY = 42.0;
  t.SumW = 42.0;
  t.ComputeMeanY();
  t.ComputeSumW();
  EXPECT_EQ(t.MeanY, 0.0);
  EXPECT_EQ(t.SumW, 0.0);
}

TEST(DataTable, ResizeTiGrowsWithOnesAndShrinksOnlyTheCountInUse) {
  TData t(1, 1);
  t.ResizeTi(3);
  EXPECT_EQ(t.Ti, (std::vector<double>{1.0, 1.0, 1.0}));
  EXPECT_EQ(t.nTi, 3);
  EXPECT_TRUE(t.HasTiArray);

  t.Ti = {2.0, 3.0, 4.0};
  // Shrinking lowers nTi alone; the third entry stays stored, so code that reads Ti must stop at
  // nTi and not at the vector's size.
  t.ResizeTi(2);
  EXPECT_EQ(t.nTi, 2);
  EXPECT_EQ(t.TiCapacity(), 3);
  EXPECT_EQ(t.Ti, (std::vector<double>{2.0, 3.0, 4.0}));

  // Growing past the capacity keeps all old entries, also the one beyond nTi.
  t.ResizeTi(4);
  EXPECT_EQ(t.Ti, (std::vector<double>{2.0, 3.0, 4.0, 1.0}));
  EXPECT_EQ(t.nTi, 4);
  EXPECT_EQ(t.TiCapacity(), 4);

  // A negative count is taken as 0 and, like other shrinking, leaves the capacity at 4.
  t.ResizeTi(-5);
  EXPECT_EQ(t.nTi, 0);
  EXPECT_EQ(t.TiCapacity(), 4);
}

TEST(DataTable, ResizeTiToZeroMakesNoArray) {
  TData t(1, 1);
  t.ResizeTi(0);
  EXPECT_FALSE(t.HasTiArray);
  EXPECT_EQ(t.TiCapacity(), 0);
}

}  // namespace
}  // namespace sa

// The data sets of a table: a column of cells made sets, names refused, sets added by name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Messages.h"
#include "data/DataSets.h"

namespace sa {
namespace {

// Sets are numbered from 0 in the order their names first appear, and each row stores the number
// of its set. A whole column is turned into names and numbers at once and reports a refusal as
// text, while adding a single set to a table throws TError instead.
TEST(DataSets, AColumnNamesItsSetsInOrderOfFirstAppearance) {
  const TSetColumn column = SetsOfColumn({"b", "a", "b", "c", "a"});
  EXPECT_TRUE(column.Refusal.empty());
  EXPECT_EQ(column.Names, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(column.RowSets, (std::vector<std::uint16_t>{0, 1, 0, 2, 1}));
}

TEST(DataSets, AColumnIsRefusedForACellThatNamesNoSetAndForTooManySets) {
  const TSetColumn empty = SetsOfColumn({"a", "", "b"});
  EXPECT_EQ(empty.Refusal, "A data set needs a name");
  EXPECT_EQ(empty.RefusedCell, 1);
  EXPECT_EQ(SetsOfColumn({"a", "a", "b\tc"}).RefusedCell, 2);
  std::vector<std::string> cells;
  // The loop runs to MaxSetCount inclusive, which makes one name too many. No single cell is to
  // blame, so RefusedCell is -1; dropping the last cell leaves exactly the limit, which is
  // accepted.
  for (int i = 0; i <= MaxSetCount; ++i) cells.push_back(std::to_string(i));
  EXPECT_EQ(SetsOfColumn(cells).RefusedCell, -1);
  EXPECT_EQ(SetsOfColumn(cells).Refusal,
            "The data set column holds more than 65535 distinct values; a table holds at most "
            "65535 data sets");
  cells.pop_back();
  EXPECT_EQ(SetsOfColumn(cells).Names.size(), static_cast<std::size_t>(MaxSetCount));
}

TEST(DataSets, AddingASetFindsTheOneOfThatNameAndRefusesABadName) {
  TData table(0, 1);
  EXPECT_EQ(AddSet(table, "first"), 0);
  EXPECT_EQ(AddSet(table, "second"), 1);
  EXPECT_EQ(AddSet(table, "first"), 0);
  EXPECT_EQ(table.SetNames, (std::vector<std::string>{"first", "second"}));
  EXPECT_THROW(AddSet(table, " padded"), TError);
  EXPECT_EQ(SetCount(table), 2);
  EXPECT_EQ(SetFitModeFromName("GLOBAL"), TSetFitMode::Global);
  EXPECT_EQ(SetFitModeFromName("both"), std::nullopt);
}

}  // namespace
}  // namespace sa

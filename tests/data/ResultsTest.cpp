// The fitted model's values on a table's rows and their CSV text.

#include "data/Results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sa {
namespace {

TEST(Results, RowsWithoutAValueOrARelativeResidualLeaveTheirCellsEmpty) {
  std::vector<TDataRec> rows(3, TDataRec(1));
  rows[0].X = {1};
  rows[0].Y = 2;
  rows[1].X = {-1};  // ln fails here
  rows[1].Y = 1;
  rows[2].X = {1};
  rows[2].Y = 0;
  rows[2].W = 0.5;
  TData table(1, rows);
  table.VarNames = {"a,b"};  // a name from a project file may hold anything
  TFormel model;
  ASSERT_TRUE(model.Compile("ln(x)+c"));
  model.SetValue("c", 0.5);
  table.VarNames = {"x"};
  const std::vector<TRowResult> results = ComputeRowResults(table, model);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0].Evaluated);
  EXPECT_EQ(results[0].Yth, 0.5);
  EXPECT_EQ(results[0].Residual, 1.5);
  EXPECT_EQ(results[0].Relative, 0.75);
  EXPECT_FALSE(results[1].Evaluated);
  EXPECT_FALSE(results[2].Relative.has_value());

  table.VarNames = {"a,b"};
  EXPECT_EQ(ResultsCsv(table, results),
            "\"a,b\",Y,W,Yth,Residual,RelResidual\r\n"
            "1,2,1,0.5,1.5,0.75\r\n"
            "-1,1,1,,,\r\n"
            "1,0,0.5,0.5,-0.5,\r\n");
  EXPECT_EQ(ResultsCsv(table, {}),
            "\"a,b\",Y,W,Yth,Residual,RelResidual\r\n1,2,1,,,\r\n-1,1,1,,,\r\n"
            "1,0,0.5,,,\r\n");
}

}  // namespace
}  // namespace sa

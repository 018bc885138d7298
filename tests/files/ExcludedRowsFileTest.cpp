// Rows excluded from the fit in the ".sa" project file: the section written only when some
// row is excluded, the two marks coming back, and the reader's tolerance of damaged keys.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/Data.h"
#include "files/FileFixtures.h"
#include "files/FileSaIo.h"

namespace sa {
namespace {

using test::ReadBytes;
using test::ReadSaProject;
using test::TTempFolder;
using test::WriteBytes;

TData ThreeRows() {
  TData table = test::SmallTable();
  TData three(3, 2);
  three.VarNames = table.VarNames;
  three.Formula = table.Formula;
  for (int i = 0; i < 3; ++i) three.Rows[i].X = {1.0 * i, 2.0}, three.Rows[i].Y = 10.0 + i;
  return three;
}

TEST(ExcludedRowsFile, TheSectionFollowsTheOthersAndBothMarksComeBack) {
  const TTempFolder folder;
  TData table = ThreeRows();
  const std::string plain = folder.File("plain.sa");
  TFileSimAnnIo(plain).WriteProject(table, 0, 5, 0);

  table.Rows[0].Mark = TRowMark::Outlier;
  table.Rows[2].Mark = TRowMark::Excluded;
  const std::string marked = folder.File("marked.sa");
  TFileSimAnnIo(marked).WriteProject(table, 0, 5, 0);
  EXPECT_EQ(ReadBytes(marked), ReadBytes(plain) +
                                   "[Excluded Rows]\r\n"
                                   "Row0=outlier\r\n"
                                   "Row2=excluded\r\n");

  const std::unique_ptr<TData> read = ReadSaProject(marked);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Rows[0].Mark, TRowMark::Outlier);
  EXPECT_EQ(read->Rows[1].Mark, TRowMark::Included);
  EXPECT_EQ(read->Rows[2].Mark, TRowMark::Excluded);
  EXPECT_EQ(read->Rows[2].Y, 12.0);

  // Every row taken back: the section goes, and the file is the one without exclusions.
  for (TDataRec& row : table.Rows) row.Mark = TRowMark::Included;
  TFileSimAnnIo(marked).WriteProject(table, 0, 5, 0);
  EXPECT_EQ(ReadBytes(marked), ReadBytes(plain));
}

TEST(ExcludedRowsFile, KeysThatNameNoRowArePassedOverAndOtherValuesExclude) {
  const TTempFolder folder;
  const std::string path = folder.File("hand.sa");
  WriteBytes(path,
             "[Data]\r\nVars=x\r\nnRows=3\r\nnCols=1\r\n"
             "Row0=1\t2\t1\r\nRow1=2\t3\t1\r\nRow2=3\t4\t1\r\n"
             "[excluded rows]\r\n"
             "row1=OUTLIER\r\n"  // any letter case
             "Row2=yes\r\n"      // a value of its own: the row is still out of the fit
             "Row3=excluded\r\n"  // beyond the table
             "Other=excluded\r\n");
  const std::unique_ptr<TData> read = ReadSaProject(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Rows[0].Mark, TRowMark::Included);
  EXPECT_EQ(read->Rows[1].Mark, TRowMark::Outlier);
  EXPECT_EQ(read->Rows[2].Mark, TRowMark::Excluded);

  // A save writes the section anew in its own form, once.
  TFileSimAnnIo(path).WriteProject(*read, 0, 0, 0);
  const std::string text = ReadBytes(path);
  EXPECT_NE(text.find("[Excluded Rows]\r\nRow1=outlier\r\nRow2=excluded\r\n"), std::string::npos);
  EXPECT_EQ(text.find("excluded rows"), std::string::npos);
}

}  // namespace
}  // namespace sa

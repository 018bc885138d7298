// Data sets in the two project formats: the ".sa" sections written only for a table of sets,
// everything of the sets coming back, damaged sections refused, and the plain text format
// refusing a table it cannot keep.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "base/Messages.h"
#include "data/Data.h"
#include "files/FileFixtures.h"
#include "files/FileSaIo.h"
#include "files/PlainText.h"

namespace sa {
namespace {

using test::ReadBytes;
using test::ReadSaProject;
using test::TTempFolder;
using test::WriteBytes;

// Five rows in three sets, the middle set split in two runs, with a value and limits of
// their own for the sets and a limit of the document's lifted in one set.
TData ThreeSets() {
  TData table(5, 1);
  table.VarNames = {"x"};
  table.Formula = "a*x+b";
  table.LastParams = {{"a", 1}, {"b", 0}};
  // The document gives b a lower limit of 0 and no upper one.
  table.ParamLimits = {{"b", false, 0.0, std::nullopt}};
  // Set 1 holds row 1 and then rows 3 and 4, so a run that resumes after another set is covered
  // too.
  const std::uint16_t sets[] = {0, 1, 2, 1, 1};
  for (int i = 0; i < 5; ++i) {
    table.Rows[i].X = {1.0 * i};
    table.Rows[i].Y = 2.0 * i;
    table.Rows[i].Set = sets[i];
  }
  // The name "B=2" contains the character that parts key from value, so it survives only if the
  // line is split at its first equals sign.
  table.SetNames = {"Compound A", "B=2", "c"};
  // The entry of set 1 stays empty, which is why no Set1 key appears among the start values or
  // limits expected below.
  table.SetParams.resize(3);
  table.SetParams[0].Values = {{"a", 2.5}};
  table.SetParams[2].Values = {{"a", -1}, {"b", 1e-20}};
  // An entry with both bounds empty is not the same as no entry: for b it lifts the document's
  // lower limit of 0 in this set alone.
  table.SetParams[2].Limits = {{"a", true, std::nullopt, std::nullopt},
                               {"b", false, std::nullopt, std::nullopt}};
  table.SharedParams = {"b"};
  table.SetFitMode = TSetFitMode::Global;
  return table;
}

TEST(DataSetsFile, EverythingOfTheSetsComesBackInSectionsAfterTheOthers) {
  const TTempFolder folder;
  TData table = ThreeSets();
  const std::string path = folder.File("sets.sa");
  TFileSimAnnIo(path).WriteProject(table, 0, 5, 0);
  const std::string bytes = ReadBytes(path);
  // Rows are listed only where the set changes. Row 0 starts in set 0 and needs no line, and row 4
  // has none because it continues the run that Row3=1 begins. Searching for the whole text at once
  // also checks the order of the sections and that nothing stands between them.
  const std::string sections =
      "[Data Sets]\r\nnSets=3\r\nFit Mode=global\r\nShared=b\r\n"
      "Set0=Compound A\r\nSet1=B=2\r\nSet2=c\r\n"
      "[Set Rows]\r\nRow1=1\r\nRow2=2\r\nRow3=1\r\n"
      "[Set Start Values]\r\nSet0.a=2.5\r\nSet2.a=-1\r\nSet2.b=1E-20\r\n"
      "[Set Parameter Limits]\r\nSet2.a=1,,\r\nSet2.b=0,,\r\n";
  EXPECT_NE(bytes.find(sections), std::string::npos) << bytes;

  const std::unique_ptr<TData> read = ReadSaProject(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->SetNames, table.SetNames);
  EXPECT_EQ(read->SetParams, table.SetParams);
  EXPECT_EQ(read->SharedParams, table.SharedParams);
  EXPECT_EQ(read->SetFitMode, TSetFitMode::Global);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(read->Rows[i].Set, table.Rows[i].Set) << i;

  // Writing what was read must give the same bytes, which also catches losses in fields not
  // compared above.
  TFileSimAnnIo(path).WriteProject(*read, 0, 5, 0);
  EXPECT_EQ(ReadBytes(path), bytes);
}

TEST(DataSetsFile, ATableOfOneSetWritesTheFileOfAProgramWithoutSets) {
  const TTempFolder folder;
  TData table = ThreeSets();
  TData one(5, 1);
  one.VarNames = table.VarNames;
  one.Formula = table.Formula;
  one.LastParams = table.LastParams;
  one.ParamLimits = table.ParamLimits;
  // Only X and Y are copied; the set numbers are left out, so these rows keep their default.
  for (int i = 0; i < 5; ++i) one.Rows[i].X = table.Rows[i].X, one.Rows[i].Y = table.Rows[i].Y;
  const std::string plain = folder.File("plain.sa");
  TFileSimAnnIo(plain).WriteProject(one, 0, 5, 0);
  // All four section names contain "Set", so this one search rules out every one of them.
  EXPECT_EQ(ReadBytes(plain).find("Set"), std::string::npos);

  // A save over a file of sets, of the table taken back to one set, leaves no set section.
  const std::string path = folder.File("was-sets.sa");
  TFileSimAnnIo(path).WriteProject(table, 0, 5, 0);
  TFileSimAnnIo(path).WriteProject(one, 0, 5, 0);
  // The first save put set sections into this file, so equal bytes show that the second left none
  // of them behind.
  EXPECT_EQ(ReadBytes(path), ReadBytes(plain));

  // One set with values of its own keeps them, without a count of sets.
  one.SetParams = {TSetParams{{{"a", 3}}, {}}};
  TFileSimAnnIo(path).WriteProject(one, 0, 5, 0);
  const std::unique_ptr<TData> read = ReadSaProject(path);
  ASSERT_TRUE(read);
  // No names come back, yet the values do: keys of Set0 are accepted without a count, as belonging
  // to the only set.
  EXPECT_TRUE(read->SetNames.empty());
  EXPECT_EQ(read->SetParams, one.SetParams);
}

TEST(DataSetsFile, DamagedSetSectionsAreInvalidData) {
  struct Case {
    const char* what;
    const char* sections;
  };
  // Without a [Data Sets] section the table counts as one set, so Set1.a is already beyond the
  // count.
  const Case cases[] = {
      {"a count that is no number", "[Data Sets]\r\nnSets=two\r\nSet0=a\r\nSet1=b\r\n"},
      {"no sets", "[Data Sets]\r\nnSets=0\r\n"},
      {"more sets than a row can name", "[Data Sets]\r\nnSets=65536\r\n"},
      {"a set without its name", "[Data Sets]\r\nnSets=2\r\nSet0=a\r\n"},
      {"a name beyond the count", "[Data Sets]\r\nnSets=1\r\nSet0=a\r\nSet1=b\r\n"},
      {"a name given twice", "[Data Sets]\r\nnSets=2\r\nSet0=a\r\nSet1=a\r\n"},
      {"an empty name", "[Data Sets]\r\nnSets=2\r\nSet0=a\r\nSet1=\r\n"},
      {"a mode of its own", "[Data Sets]\r\nnSets=1\r\nSet0=a\r\nFit Mode=both\r\n"},
      {"a row of a set beyond the count",
       "[Data Sets]\r\nnSets=2\r\nSet0=a\r\nSet1=b\r\n[Set Rows]\r\nRow1=2\r\n"},
      {"a row beyond the table",
       "[Data Sets]\r\nnSets=2\r\nSet0=a\r\nSet1=b\r\n[Set Rows]\r\nRow3=1\r\n"},
      {"rows out of order",
       "[Data Sets]\r\nnSets=2\r\nSet0=a\r\nSet1=b\r\n[Set Rows]\r\nRow2=1\r\nRow1=0\r\n"},
      {"a row key of its own",
       "[Data Sets]\r\nnSets=2\r\nSet0=a\r\nSet1=b\r\n[Set Rows]\r\nFirst=1\r\n"},
      {"rows of sets in a table without sets", "[Set Rows]\r\nRow1=1\r\n"},
      {"a value of a set beyond the count", "[Set Start Values]\r\nSet1.a=2\r\n"},
      {"a value that is no number",
       "[Data Sets]\r\nnSets=2\r\nSet0=a\r\nSet1=b\r\n[Set Start Values]\r\nSet1.a=x\r\n"},
      {"a value key without a parameter", "[Set Start Values]\r\nSet0.=2\r\n"},
      {"bounds the wrong way round", "[Set Parameter Limits]\r\nSet0.a=0,2,1\r\n"},
      {"a limit that is no limit", "[Set Parameter Limits]\r\nSet0.a=yes\r\n"},
  };
  const TTempFolder folder;
  const std::string path = folder.File("damaged.sa");
  for (const Case& c : cases) {
    // The same sound table precedes every damaged section, so a refusal can only come from the
    // section. Its rows are numbered 0 to 2, which makes Row3 the first one beyond the table.
    WriteBytes(path,
               std::string("[Data]\r\nVars=x\r\nnRows=3\r\nnCols=1\r\n"
                           "Row0=1\t2\t1\r\nRow1=2\t3\t1\r\nRow2=3\t4\t1\r\n") +
                   c.sections);
    // A new recorder for each case keeps the messages of earlier cases out of the comparison,
    // which demands exactly one.
    test::TMessageRecorder messages;
    EXPECT_FALSE(ReadSaProject(path)) << c.what;
    EXPECT_EQ(messages.Texts("exception"), std::vector<std::string>{"Invalid Data."}) << c.what;
  }
}

TEST(DataSetsFile, ThePlainTextFormatRefusesATableOfSetsAndTouchesNoFile) {
  const TTempFolder folder;
  TData table = ThreeSets();
  const std::string path = folder.File("sets.txt");
  // The known content shows afterwards whether the refused save wrote to or emptied the file.
  WriteBytes(path, "kept");
  try {
    SavePlainTextProject(table, path);
    // Reached only if the save returns without throwing, which fails the test.
    FAIL() << "saved";
  } catch (const TError& e) {
    EXPECT_EQ(std::string(e.what()),
              "The plain text format keeps one data set; this table has 3: save it as a .sa "
              "project");
  }
  EXPECT_EQ(ReadBytes(path), "kept");
  // The one name is sets.txt itself, so the refusal leaves no second file in the folder either.
  EXPECT_EQ(folder.Names().size(), 1u);
}

}  // namespace
}  // namespace sa

// The ".sa" project file: the exact text written, full round trips, the reader's
// tolerance and defaults, and failures that must lose nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MessageRecorder.h"
#include "data/Data.h"
#include "data/Import.h"
#include "files/FileFixtures.h"
#include "files/FileSaIo.h"
#include "files/Ini.h"

namespace sa {
namespace {

using test::ReadBytes;
using test::TMessageRecorder;
using test::TTempFolder;
using test::WriteBytes;

// What WriteProject gives for SmallTable with the indexes 3, 1 and 7, compared byte for byte by
// the write tests and also used as an input without the optional keys. The section names belong to
// the format as they are spelled here, "Methode" included, and their order is the order in which
// they are written. A row holds the X values, Y and the weight with tabs between them.
const char kSmallTableText[] =
    "[Suggested Function]\r\n"
    "Model=a*x\\n+b\\n\r\n"
    "[Init Variables]\r\n"
    "Alpha=250\r\nBeta=0.75\r\nR=0.2\r\nC=0.25\r\n"
    "[Data]\r\n"
    "Vars=x,\"y z\"\r\n"
    "nRows=2\r\nnCols=2\r\n"
    "Row0=1\t2\t3.5\t1\r\n"
    "Row1=1E-6\t-0.0001\t2.5E20\t0.5\r\n"
    "[Loss Function]\r\nIndex=3\r\nUser Defined=Obs_Pred*Weight\r\n"
    "[Optimization Methode]\r\nIndex=1\r\n"
    "[Annealing Rates]\r\nIndex=7\r\n"
    "[Methodes Parameters]\r\n"
    "Epsilon=0.0002\r\nH=2E-5\r\nDelta=0.25\r\nSigma=2\r\nGamma=0.125\r\nEtta=20\r\n"
    "[Ti]\r\nnTi=2\r\nTi0=1\r\nTi1=2.5\r\n"
    "[Last Parameters]\r\na=2\r\nb=0.5\r\n";

// The indexes start at -100, a value no file in these tests contains, so a test can see that a
// failed read did not set them.
struct TRead {
  std::unique_ptr<TData> table;
  int loss = -100;
  int method = -100;
  int schedule = -100;
};

// Each call uses a new TFileSimAnnIo, so no state of an earlier read can reach the next one.
TRead Read(const std::string& path) {
  TRead r;
  r.table = TFileSimAnnIo(path).ReadProject(r.loss, r.method, r.schedule);
  return r;
}

// Compares the rows, names, settings, temperatures and last parameters. Both formulas are left out
// because their line breaks change on the way through the file, and so are HasTiArray,
// MaxIterations, Scale and Starts; a test that needs them checks them itself.
void ExpectSameDocument(const TData& a, const TData& b) {
  // The sizes are asserted first because the loop indexes both tables. A failed ASSERT leaves only
  // this function, not the test that called it.
  ASSERT_EQ(a.RowCount, b.RowCount);
  ASSERT_EQ(a.VarCount, b.VarCount);
  for (int i = 0; i < a.RowCount; ++i) {
    EXPECT_EQ(a.Rows[i].X, b.Rows[i].X) << "row " << i;
    EXPECT_EQ(a.Rows[i].Y, b.Rows[i].Y) << "row " << i;
    EXPECT_EQ(a.Rows[i].W, b.Rows[i].W) << "row " << i;
  }
  EXPECT_EQ(a.VarNames, b.VarNames);
  EXPECT_EQ(a.Alpha, b.Alpha);
  EXPECT_EQ(a.Beta, b.Beta);
  EXPECT_EQ(a.R, b.R);
  EXPECT_EQ(a.C, b.C);
  EXPECT_EQ(a.Sigma, b.Sigma);
  EXPECT_EQ(a.Etta, b.Etta);
  EXPECT_EQ(a.Epsilon, b.Epsilon);
  EXPECT_EQ(a.H, b.H);
  EXPECT_EQ(a.Delta, b.Delta);
  EXPECT_EQ(a.Gamma, b.Gamma);
  EXPECT_EQ(a.nTi, b.nTi);
  // Only the first nTi entries count as temperatures, so a longer Ti would not make two documents
  // differ. Both lists must hold at least nTi entries.
  EXPECT_EQ(std::vector<double>(a.Ti.begin(), a.Ti.begin() + a.nTi),
            std::vector<double>(b.Ti.begin(), b.Ti.begin() + b.nTi));
  ASSERT_EQ(a.LastParams.size(), b.LastParams.size());
  for (std::size_t i = 0; i < a.LastParams.size(); ++i) {
    EXPECT_EQ(a.LastParams[i].Name, b.LastParams[i].Name);
    EXPECT_EQ(a.LastParams[i].Value, b.LastParams[i].Value);
  }
}

TEST(SaProjectWrite, WritesTheNineSectionsExactly) {
  const TTempFolder folder;
  const std::string path = folder.File("small.sa");
  // The three numbers are the loss, the method and the schedule, in that order: 3 ends up under
  // "Loss Function", 1 under "Optimization Methode" and 7 under "Annealing Rates".
  TFileSimAnnIo(path).WriteProject(test::SmallTable(), 3, 1, 7);
  EXPECT_EQ(ReadBytes(path), kSmallTableText);
}

// An empty list is treated in two ways: "Last Parameters" disappears as a section, while "Ti"
// stays with nTi=0 and no entries.
TEST(SaProjectWrite, LeavesOutLastParametersWithoutPairsAndTemperaturesWithoutEntries) {
  const TTempFolder folder;
  const std::string path = folder.File("bare.sa");
  TData t(0, 1);
  t.Formula = "a";
  // Set to empty on purpose, since a new table would have "Obs_Pred" here and the written key
  // would not show the difference.
  t.LossFormula = "";
  TFileSimAnnIo(path).WriteProject(t, 0, 0, 0);
  EXPECT_EQ(ReadBytes(path),
            "[Suggested Function]\r\nModel=a\r\n"
            "[Init Variables]\r\nAlpha=100\r\nBeta=0.5\r\nR=0.1\r\nC=0.5\r\n"
            "[Data]\r\nVars=\r\nnRows=0\r\nnCols=1\r\n"
            "[Loss Function]\r\nIndex=0\r\nUser Defined=\r\n"
            "[Optimization Methode]\r\nIndex=0\r\n"
            "[Annealing Rates]\r\nIndex=0\r\n"
            "[Methodes Parameters]\r\n"
            "Epsilon=0.0001\r\nH=1E-5\r\nDelta=0.5\r\nSigma=1\r\nGamma=0.5\r\nEtta=10\r\n"
            "[Ti]\r\nnTi=0\r\n");

  const TRead r = Read(path);
  ASSERT_TRUE(r.table);
  // This reader gives a temperature array even when it is empty, unlike the plain text reader,
  // which leaves HasTiArray false when the file has no Ti line.
  EXPECT_TRUE(r.table->HasTiArray);
  EXPECT_EQ(r.table->nTi, 0);
  EXPECT_TRUE(r.table->Ti.empty());
  EXPECT_TRUE(r.table->LastParams.empty());
  // A key that is there with an empty value counts as read; the default "Obs_Pred" is only for a
  // key that is absent.
  EXPECT_EQ(r.table->LossFormula, "");
}

TEST(SaProjectRoundTrip, EveryFieldComesBack) {
  const TTempFolder folder;
  const std::string path = folder.File("doc.SA");
  TData written = test::SmallTable();
  written.VarNames = {"x", "y z"};
  // 1/3 cannot be held in 15 digits, while -123456789.123456 has exactly 15 and must come back
  // unchanged.
  written.Rows[0].X = {1.0 / 3.0, -123456789.123456};
  written.Rows[1].W = 1e-300;
  written.Ti = {0.001, 7, 1e10};
  written.nTi = 3;
  TFileSimAnnIo(path).WriteProject(written, 6, 4, 0);

  TMessageRecorder messages;
  // Kept in a variable, unlike in Read, because Sections() is asked after the read.
  TFileSimAnnIo io(path);
  int loss = -1, method = -1, schedule = -1;
  const std::unique_ptr<TData> read = io.ReadProject(loss, method, schedule);
  ASSERT_TRUE(read);
  EXPECT_TRUE(messages.entries.empty());
  EXPECT_EQ(loss, 6);
  EXPECT_EQ(method, 4);
  EXPECT_EQ(schedule, 0);
  // 15 digits: the values of this table are exact at that precision except 1/3.
  written.Rows[0].X[0] = 0.333333333333333;
  ExpectSameDocument(*read, written);
  // Line breaks of the model come back as LF; the loss formula stays on one line.
  EXPECT_EQ(read->Formula, "a*x\n+b\n");
  EXPECT_EQ(read->LossFormula, "Obs_Pred*Weight");
  EXPECT_TRUE(read->HasTiArray);
  EXPECT_EQ(read->TiCapacity(), 3);

  const std::vector<TSectionStrings>& sections = io.Sections();
  // One entry for each of the nine sections, in the order they are written, so 2 is "Data" and 8
  // is "Last Parameters".
  ASSERT_EQ(sections.size(), 9u);
  EXPECT_EQ(sections[2].SectionName, "Data");
  // Vars, nRows, nCols, Row0 and Row1. A reader made with false as its second argument leaves the
  // row lines out, as the test of the big table shows.
  EXPECT_EQ(sections[2].size(), 5u);
  EXPECT_EQ(sections[2][0], "Vars=x,\"y z\"");
  EXPECT_EQ(sections[8].SectionName, "Last Parameters");
  EXPECT_EQ(std::vector<std::string>(sections[8].begin(), sections[8].end()),
            (std::vector<std::string>{"a=2", "b=0.5"}));
  // The file does hold all nine sections with at least one line each, so an empty entry here does
  // not mean that the section is absent from the file.
  EXPECT_TRUE(sections[0].empty());
}

// The Levenberg-Marquardt limit is written only when it is not the default, so a project
// that keeps it is written as before the key existed; a file without it reads the default.
TEST(SaProjectRoundTrip, TheIterationLimitIsKeptAfterTheOtherMethodParameters) {
  const TTempFolder folder;
  const std::string path = folder.File("limit.sa");
  TData written = test::SmallTable();
  written.MaxIterations = 250;
  TFileSimAnnIo(path).WriteProject(written, 0, 5, 0);
  const std::string text = ReadBytes(path);
  EXPECT_NE(text.find("[Optimization Methode]\r\nIndex=5\r\n"), std::string::npos);
  // The search text spans the end of the section, so it fixes the place of the key as well: after
  // Etta and before "[Ti]".
  EXPECT_NE(text.find("Etta=20\r\nMaxIterations=250\r\n[Ti]"), std::string::npos);
  TRead r = Read(path);
  ASSERT_TRUE(r.table);
  EXPECT_EQ(r.method, 5);
  EXPECT_EQ(r.table->MaxIterations, 250);

  // The sample text has no such key, so the 1000 below can only be the default.
  WriteBytes(path, kSmallTableText);
  r = Read(path);
  ASSERT_TRUE(r.table);
  EXPECT_EQ(r.table->MaxIterations, 1000);
}

// The robust losses' scale is written only when set: 0, the default, forms one per run.
TEST(SaProjectRoundTrip, TheRobustScaleIsKeptOnlyWhenSet) {
  const TTempFolder folder;
  const std::string path = folder.File("scale.sa");
  TData written = test::SmallTable();
  TFileSimAnnIo(path).WriteProject(written, 9, 5, 0);
  EXPECT_EQ(ReadBytes(path).find("Scale="), std::string::npos);
  written.Scale = 0.125;
  // Saving over the first file has to bring in the new key, which shows that the section is
  // written anew.
  TFileSimAnnIo(path).WriteProject(written, 9, 5, 0);
  EXPECT_NE(ReadBytes(path).find("Etta=20\r\nScale=0.125\r\n[Ti]"), std::string::npos);
  TRead r = Read(path);
  ASSERT_TRUE(r.table);
  EXPECT_EQ(r.loss, 9);
  EXPECT_EQ(r.table->Scale, 0.125);
}

// The number of global-search chains follows the same rule: a default is never written.
TEST(SaProjectRoundTrip, TheNumberOfStartsIsKeptOnlyWhenChanged) {
  const TTempFolder folder;
  const std::string path = folder.File("starts.sa");
  TData written = test::SmallTable();
  // The first save is made at the default of 16, where the key must not appear anywhere in the
  // file.
  TFileSimAnnIo(path).WriteProject(written, 0, 6, 0);
  EXPECT_EQ(ReadBytes(path).find("Starts="), std::string::npos);
  written.Starts = 40;
  TFileSimAnnIo(path).WriteProject(written, 0, 6, 0);
  EXPECT_NE(ReadBytes(path).find("Etta=20\r\nStarts=40\r\n[Ti]"), std::string::npos);
  TRead r = Read(path);
  ASSERT_TRUE(r.table);
  EXPECT_EQ(r.method, 6);
  EXPECT_EQ(r.table->Starts, 40);

  WriteBytes(path, kSmallTableText);
  r = Read(path);
  ASSERT_TRUE(r.table);
  EXPECT_EQ(r.table->Starts, 16);
}

// Sections with the project's names are removed wherever they stand, in any letter case and also
// when repeated, and written again at the end. An old [Data] left in front would win each lookup,
// as only the first section of a name is looked in. Foreign lines keep their order and their inner
// blanks; only their line ends become CRLF.
TEST(SaProjectWrite, KeepsForeignSectionsInPlaceAndAppendsItsOwnInTableOrder) {
  const TTempFolder folder;
  const std::string path = folder.File("mixed.sa");
  WriteBytes(path,
             "; notes of another tool\n"
             "[Foreign]\n"
             "k = v\n"
             "[Data]\n"
             "nRows=9\n"
             "Row0=9 9 9\n"
             "[Ti]\n"
             "nTi=4\n"
             "[Other Tool]\n"
             "x=1\n"
             "[data]\n"
             "Row5=old\n");
  TFileSimAnnIo(path).WriteProject(test::SmallTable(), 3, 1, 7);
  const std::string expected = std::string(
                                   "; notes of another tool\r\n"
                                   "[Foreign]\r\n"
                                   "k = v\r\n"
                                   "[Other Tool]\r\n"
                                   "x=1\r\n") +
                               kSmallTableText;
  EXPECT_EQ(ReadBytes(path), expected);
  // Saving again changes nothing.
  TFileSimAnnIo(path).WriteProject(test::SmallTable(), 3, 1, 7);
  EXPECT_EQ(ReadBytes(path), expected);
}

// An absent file is not a failure in this format, and no message is shown; the plain text loader
// reports one. The nRows=4 under a foreign section must not be taken for the project's count.
TEST(SaProjectRead, AMissingFileOrOneWithoutTheSectionsIsAnEmptyProjectWithDefaults) {
  const TTempFolder folder;
  WriteBytes(folder.File("foreign.sa"), "[Something]\r\nnRows=4\r\n");
  for (const std::string& path : {folder.File("absent.sa"), folder.File("foreign.sa")}) {
    TMessageRecorder messages;
    const TRead r = Read(path);
    ASSERT_TRUE(r.table) << path;
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_EQ(r.table->RowCount, 0);
    EXPECT_EQ(r.table->VarCount, 0);
    EXPECT_TRUE(r.table->VarNames.empty());
    EXPECT_EQ(r.table->Formula, "");
    EXPECT_EQ(r.table->LossFormula, "Obs_Pred");
    EXPECT_EQ(r.table->Alpha, 100);
    EXPECT_EQ(r.table->Beta, 0.5);
    EXPECT_EQ(r.table->R, 0.1);
    EXPECT_EQ(r.table->C, 0.5);
    EXPECT_EQ(r.table->Epsilon, 0.0001);
    EXPECT_EQ(r.table->H, 0.00001);
    EXPECT_EQ(r.table->Delta, 0.5);
    EXPECT_EQ(r.table->Sigma, 1);
    EXPECT_EQ(r.table->Gamma, 0.5);
    EXPECT_EQ(r.table->Etta, 10);
    // Even with no [Ti] section to read, the array is there and empty.
    EXPECT_TRUE(r.table->HasTiArray);
    EXPECT_EQ(r.table->nTi, 0);
    EXPECT_EQ(r.loss, 0);
    EXPECT_EQ(r.method, 0);
    EXPECT_EQ(r.schedule, 0);
  }
}

// Bad settings fall back one at a time and without a message, while the rest of the file is used.
// Counts and indexes may be hexadecimal, so 0x3 gives three rows and 0x0A gives schedule 10. The
// numbers of a row may be separated by blanks, tabs or commas.
TEST(SaProjectRead, AcceptsAnyCaseBlanksHexIntegersAndLfLinesAndFallsBackOnBadValues) {
  const TTempFolder folder;
  const std::string path = folder.File("hand.sa");
  WriteBytes(path,
             "[DATA]\n"
             "NROWS= 0x3 \n"
             "ncols=1\n"
             "vars = t , u\n"
             "row0=1 2\n"
             "ROW1=1E-6\t4\t0.5\n"
             "Row2=  -1.5,+.5  \n"
             "Row1=99 99\n"
             "[suggested function]\n"
             "model=a*t\\N+b\\n\n"
             "[Init Variables]\n"
             "Alpha=abc\n"
             "Beta= 2.5E-1 \n"
             "[Loss Function]\n"
             "Index=not a number\n"
             "[Optimization Methode]\n"
             "index=-2\n"
             "[Annealing Rates]\n"
             "Index=0x0A\n"
             "[Methodes Parameters]\n"
             "Sigma=1,5\n"
             "[Ti]\n"
             "nTi=3\n"
             "Ti1=5\n"
             "Ti2=x\n");
  TMessageRecorder messages;
  const TRead r = Read(path);
  ASSERT_TRUE(r.table);
  EXPECT_TRUE(messages.entries.empty());
  ASSERT_EQ(r.table->RowCount, 3);
  ASSERT_EQ(r.table->VarCount, 1);
  EXPECT_EQ(r.table->Rows[0].X[0], 1);
  EXPECT_EQ(r.table->Rows[0].Y, 2);
  // "1 2" has no third number, so the weight becomes 1.
  EXPECT_EQ(r.table->Rows[0].W, 1);
  // Row1 appears twice in the section and the first line is taken, so the 99 of the later one must
  // not show up.
  EXPECT_EQ(r.table->Rows[1].X[0], 0.000001);
  EXPECT_EQ(r.table->Rows[1].Y, 4);
  EXPECT_EQ(r.table->Rows[1].W, 0.5);
  EXPECT_EQ(r.table->Rows[2].X[0], -1.5);
  EXPECT_EQ(r.table->Rows[2].Y, 0.5);
  // Both names are kept although the table has one variable; the plain text loader would replace
  // them by Var1.
  EXPECT_EQ(r.table->VarNames, (std::vector<std::string>{"t", "u"}));
  EXPECT_EQ(r.table->Formula, "a*t\n+b\n");
  EXPECT_EQ(r.table->Alpha, 100);
  EXPECT_EQ(r.table->Beta, 0.25);
  EXPECT_EQ(r.table->Sigma, 1);
  EXPECT_EQ(r.loss, 0);
  // The reader does not check the range of an index: -2 is a whole number and is handed on, and
  // only text that is no number becomes 0.
  EXPECT_EQ(r.method, -2);
  EXPECT_EQ(r.schedule, 10);
  // nTi alone sets the length. Ti0 is absent and Ti2 is no number, so both places hold 1, and only
  // Ti1 gives its 5.
  EXPECT_EQ(r.table->Ti, (std::vector<double>{1, 5, 1}));
  EXPECT_EQ(r.table->nTi, 3);
}

// Unlike a bad setting, a bad row or count has no default that would keep the data whole, so the
// read gives no table at all. A row needs one number more than nCols: with nCols=2 the two numbers
// in the second case leave none for Y.
TEST(SaProjectRead, RowsThatCannotBeReadAndNegativeCountsGiveInvalidDataAndNoTable) {
  const TTempFolder folder;
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"a missing Row key", "[Data]\r\nnRows=3\r\nnCols=1\r\nRow0=1\t2\r\nRow1=3\t4\r\n"},
      {"a row short of numbers", "[Data]\r\nnRows=1\r\nnCols=2\r\nRow0=1\t2\r\n"},
      {"a word in a row", "[Data]\r\nnRows=1\r\nnCols=1\r\nRow0=x\t2\r\n"},
      {"negative nRows", "[Data]\r\nnRows=-1\r\nnCols=1\r\n"},
      {"negative nCols", "[Data]\r\nnRows=0\r\nnCols=-2\r\n"},
      {"negative nTi", "[Data]\r\nnRows=0\r\n[Ti]\r\nnTi=-1\r\n"},
      {"an absurd nTi", "[Ti]\r\nnTi=2000000000\r\n"},
  };
  for (const auto& c : cases) {
    const std::string path = folder.File("bad.sa");
    WriteBytes(path, c.text);
    TMessageRecorder messages;
    const TRead r = Read(path);
    EXPECT_FALSE(r.table) << c.what;
    EXPECT_EQ(messages.Texts("exception"), std::vector<std::string>{"Invalid Data."}) << c.what;
    // Together with the line above this says that "Invalid Data." is the only message of any kind.
    EXPECT_EQ(messages.entries.size(), 1u) << c.what;
    // The indexes are not set when no table is given.
    EXPECT_EQ(r.loss, -100) << c.what;
  }
}

// A damaged count opened as an empty table without a word, and the next save wrote the empty
// table over the rows that were in the file.
TEST(SaProjectRead, DamagedCountsOrAFileCutBeforeDataAreInvalidDataNotAnEmptyTable) {
  const TTempFolder folder;
  // Two complete rows for one variable, so in the cases that use them the fault lies in the counts
  // or in an added key, never in these lines.
  const std::string rows = "Row0=1\t2\r\nRow1=3\t4\r\n";
  // 2147483648 is one more than the largest 32-bit int. A row key at or beyond nRows is refused
  // because the count would otherwise hide rows that are in the file: with nRows=1 the line Row1
  // would be lost at the next save. The last case has project sections but no [Data], which is not
  // the same as a file of foreign sections only.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"nRows beyond int", "[Data]\r\nnRows=2147483648\r\nnCols=1\r\n" + rows},
      {"nRows not whole", "[Data]\r\nnRows=3.0\r\nnCols=1\r\n" + rows},
      {"nCols no number", "[Data]\r\nnRows=2\r\nnCols=one\r\n" + rows},
      {"nRows missing", "[Data]\r\nnCols=1\r\n" + rows},
      {"nCols missing", "[Data]\r\nnRows=2\r\n" + rows},
      {"a row key beyond nRows", "[Data]\r\nnRows=1\r\nnCols=1\r\n" + rows},
      {"a row key beyond nRows, other case",
       "[Data]\r\nnRows=2\r\nnCols=1\r\n" + rows + "ROW7=5\t6\r\n"},
      {"cut before [Data]",
       "[Suggested Function]\r\nModel=a*x\\n\r\n[Init Variables]\r\nAlpha=100\r\nBe"},
  };
  for (const auto& c : cases) {
    const std::string path = folder.File("damaged.sa");
    WriteBytes(path, c.text);
    TMessageRecorder messages;
    const TRead r = Read(path);
    EXPECT_FALSE(r.table) << c.what;
    EXPECT_EQ(messages.Texts("exception"), std::vector<std::string>{"Invalid Data."}) << c.what;
  }

  // Keys that only start like a row key are no rows; a file of foreign sections stays an
  // empty project.
  WriteBytes(folder.File("ok.sa"),
             "[Data]\r\nnRows=2\r\nnCols=1\r\n" + rows + "Rows=9\r\nRow=9\r\nRow2x=9\r\n");
  // A new recorder, so that the messages of the damaged files cannot be mistaken for one about
  // this good file.
  TMessageRecorder messages;
  const TRead ok = Read(folder.File("ok.sa"));
  ASSERT_TRUE(ok.table);
  EXPECT_EQ(ok.table->RowCount, 2);
  EXPECT_TRUE(messages.entries.empty());
}

// The reader keeps every pair, names that differ only in letter case included; the writer
// replaced such a key by the next one, so a save lost pairs it had read.
TEST(SaProjectWrite, WritesEveryLastParameterInOrderAlsoNamesThatDifferOnlyInCase) {
  const TTempFolder folder;
  const std::string path = folder.File("case.sa");
  // The last pair repeats the first name exactly, so the test covers equal names as well as names
  // that differ in case.
  WriteBytes(path,
             "[Data]\r\nnRows=0\r\nnCols=0\r\n[Last Parameters]\r\na=1\r\nA=2\r\nb=3\r\na=4\r\n");
  TRead r = Read(path);
  ASSERT_TRUE(r.table);
  ASSERT_EQ(r.table->LastParams.size(), 4u);
  TFileSimAnnIo(path).WriteProject(*r.table, 0, 0, 0);
  const std::string bytes = ReadBytes(path);
  // The four lines are searched as one block, which checks their order and that nothing stands
  // between them.
  EXPECT_NE(bytes.find("[Last Parameters]\r\na=1\r\nA=2\r\nb=3\r\na=4\r\n"), std::string::npos)
      << bytes;
  r = Read(path);
  ASSERT_TRUE(r.table);
  ASSERT_EQ(r.table->LastParams.size(), 4u);
  const std::vector<std::pair<std::string, double>> expected = {
      {"a", 1}, {"A", 2}, {"b", 3}, {"a", 4}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.table->LastParams[i].Name, expected[i].first);
    EXPECT_EQ(r.table->LastParams[i].Value, expected[i].second);
  }
}

// A pair is passed over without a message when its value is no number, when the value is empty or
// when the name is longer than 32 characters; the names of 32 and 33 letters stand on both sides
// of that limit. The others keep the order of the file, so b comes before a.
TEST(SaProjectRead, LastParametersKeepsNumbersInFileOrderAndPassesOverTheRest) {
  const TTempFolder folder;
  const std::string path = folder.File("params.sa");
  const std::string name32(32, 'p');
  const std::string name33(33, 'q');
  WriteBytes(path, "[Last Parameters]\r\nb=2\r\nbad=two\r\n" + name33 + "=1\r\na= -1.5E-3 \r\n" +
                       name32 + "=4\r\nempty=\r\n");
  TMessageRecorder messages;
  const TRead r = Read(path);
  ASSERT_TRUE(r.table);
  ASSERT_EQ(r.table->LastParams.size(), 3u);
  EXPECT_EQ(r.table->LastParams[0].Name, "b");
  EXPECT_EQ(r.table->LastParams[0].Value, 2);
  EXPECT_EQ(r.table->LastParams[1].Name, "a");
  EXPECT_EQ(r.table->LastParams[1].Value, -0.0015);
  EXPECT_EQ(r.table->LastParams[2].Name, name32);
  EXPECT_TRUE(messages.entries.empty());
}

TEST(SaProjectRead, AFileThatExistsButCannotBeReadIsNoEmptyProject) {
  const TTempFolder folder;
  const std::string path = folder.File("folder.sa");
  // A folder is an easy way to get a path that exists but cannot be read as a file. An absent file
  // gives an empty project, so the reader has to tell the two apart; otherwise a project that
  // could not be read would look like a new one.
  std::filesystem::create_directory(path);
  TMessageRecorder messages;
  const TRead r = Read(path);
  EXPECT_FALSE(r.table);
  EXPECT_EQ(messages.Texts("exception"),
            std::vector<std::string>{"Cannot open file " + path + "."});
}

// The old file is one that a save would change, with a foreign section and a [Data] section to
// replace, so any partial update would show in its bytes.
TEST(SaProjectWrite, AFailedWriteRaisesAndLeavesTheOldFileByteIdentical) {
  const TTempFolder folder;
  const std::string path = folder.File("keep.sa");
  const std::string old = "[Foreign]\r\nk=v\r\n[Data]\r\nnRows=0\r\n";
  WriteBytes(path, old);
  // Each of the 200 rows needs at least 16 bytes, as in "Row0=" with five one-digit numbers, four
  // tabs and the line end. That makes 3200 bytes or more against a limit of 1024.
  TData big(200, 3);
  try {
    // Lifted at the end of the try block, so the later write into a folder that does not exist
    // fails for that reason and not because of the limit.
    const test::TFileSizeLimit limit(1024);
    TFileSimAnnIo(path).WriteProject(big, 0, 0, 0);
    ADD_FAILURE() << "the write did not fail";
  } catch (const TError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
  EXPECT_EQ(ReadBytes(path), old);
  // No partial or temporary file stays beside the old one.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"keep.sa"});

  const std::string nowhere = folder.File("no folder/x.sa");
  EXPECT_THROW(TFileSimAnnIo(nowhere).WriteProject(big, 0, 0, 0), TError);
  EXPECT_FALSE(std::filesystem::exists(nowhere));
}

}  // namespace
}  // namespace sa

namespace sa {
namespace {

// The rows a lookup of each "Row<i>" key in the sectioned file finds, as the reader of
// smaller files always took them.
std::vector<std::string> RowsByLookup(const std::string& text, int rowCount) {
  const TIniFile ini(text);
  std::vector<std::string> rows;
  // The keys are formed without leading zeros, so a line "Row01" is never asked for.
  for (int i = 0; i < rowCount; ++i)
    rows.push_back(ini.ReadString("Data", "Row" + std::to_string(i), ""));
  return rows;
}

// Reads the same text in two ways, once with the project reader and once with one lookup per row
// key, and expects the same rows. The lookup sets the rules for order, letter case, repeated keys
// and repeated sections, so a change to the reader's way through the row lines must still agree
// with it.
TEST(SaProjectRead, RowLinesAreTakenAsALookupOfEachRowKeyWouldTakeThem) {
  struct TCase {
    const char* name;
    const char* dataLines;
    int rowCount;
  };
  const TCase cases[] = {
      {"in order", "Row0=1 2\r\nRow1=3 4\r\nRow2=5 6\r\n", 3},
      {"out of order, any letter case", "ROW2=5 6\r\nrow0=1 2\r\nRow1=3 4\r\n", 3},
      {"the first of a repeated key wins", "Row0=1 2\r\nRow1=3 4\r\nRow0=7 8\r\n", 2},
      {"a leading zero is another key, a blank around = none",
       "Row01=9 9\r\n  Row0 = 1 2 \r\nRow1=3 4\r\n", 2},
      {"keys of a later section of the name are not looked at",
       "Row0=1 2\r\nRow1=3 4\r\n[data]\r\nRow0=9 9\r\n", 2},
      {"other keys and comments among the rows", "Row0=1 2\r\n; Row1=9 9\r\nX=1\r\nRow1=3 4\r\n",
       2},
  };
  const TTempFolder folder;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text =
        "[Data]\r\nnRows=" + std::to_string(c.rowCount) + "\r\nnCols=1\r\n" + c.dataLines;
    const std::string path = folder.File("rows.sa");
    WriteBytes(path, text);
    TMessageRecorder messages;
    int loss = -1, method = -1, schedule = -1;
    // With false as the second argument the reader does not keep the row lines in Sections(); the
    // rows of the table must be the same all the same.
    const std::unique_ptr<TData> read =
        TFileSimAnnIo(path, false).ReadProject(loss, method, schedule);
    ASSERT_TRUE(read);
    EXPECT_TRUE(messages.entries.empty());
    std::vector<std::string> expected;
    for (const std::string& line : RowsByLookup(text, c.rowCount)) {
      // Each line found is parsed as a table of its own with one row and one variable, so a fault
      // in one line cannot shift the others.
      std::vector<std::string> one{line};
      const std::unique_ptr<TData> row = ParseDataRows(one, 1, 1);
      ASSERT_TRUE(row);
      // The values are compared as text. std::to_string gives six decimals, which is enough for
      // the small whole numbers in the cases.
      expected.push_back(std::to_string(row->Rows[0].X[0]) + " " + std::to_string(row->Rows[0].Y));
    }
    std::vector<std::string> got;
    for (const TDataRec& row : read->Rows) {
      got.push_back(std::to_string(row.X[0]) + " " + std::to_string(row.Y));
    }
    EXPECT_EQ(got, expected);
  }
}

TEST(SaProjectRoundTrip, ABigTableIsWrittenAsItsRowLinesAndReadsBackAsTheSameBytes) {
  const TTempFolder folder;
  const std::string path = folder.File("big.sa");
  TData table(20000, 2);
  for (int i = 0; i < table.RowCount; ++i) {
    TDataRec row(2);
    row.X = {i * 0.125, 1.0 - i};  // exact in 15 digits
    // Every eleventh row, beginning with row 0, has an infinite Y. Most of the other values, such
    // as 1/3 in row 2, are not exact in 15 digits, so Y is not compared with the table below but
    // through the bytes of the second save.
    row.Y = i % 11 == 0 ? std::numeric_limits<double>::infinity() : 1.0 / (i + 1);
    row.W = 1.0 + i % 3;
    table.SetRow(i, row);
  }
  table.VarNames = {"x", "t"};
  TFileSimAnnIo(path).WriteProject(table, 0, 0, 0);
  const std::string first = ReadBytes(path);
  // Row 0 has X = 0 and 1, an infinite Y and the weight 1. The infinity is written as 1E999, a
  // number beyond the range of a double, which reads back as infinity.
  EXPECT_NE(first.find("[Data]\r\nVars=x,t\r\nnRows=20000\r\nnCols=2\r\nRow0=0\t1\t1E999\t1\r\n"),
            std::string::npos);
  EXPECT_NE(first.find("\r\nRow19999="), std::string::npos);

  int loss = -1, method = -1, schedule = -1;
  TFileSimAnnIo reader(path, false);
  const std::unique_ptr<TData> read = reader.ReadProject(loss, method, schedule);
  ASSERT_TRUE(read);
  // The three lines that are not rows are still kept, so the 20000 row lines are not held a second
  // time beside the table.
  EXPECT_EQ(std::vector<std::string>(reader.Sections()[2].begin(), reader.Sections()[2].end()),
            (std::vector<std::string>{"Vars=x,t", "nRows=20000", "nCols=2"}));
  ASSERT_EQ(read->RowCount, table.RowCount);
  // A sample of 21 rows, from 0 to 19940, tells which values are wrong when something is; the
  // comparison of the bytes covers all rows.
  for (int i = 0; i < table.RowCount; i += 997) {
    EXPECT_EQ(read->Rows[static_cast<std::size_t>(i)].X, table.Rows[static_cast<std::size_t>(i)].X);
  }
  // Written over the same file from the table just read. Equal bytes mean that a value rounded to
  // 15 digits once is not changed by further saves.
  TFileSimAnnIo(path).WriteProject(*read, 0, 0, 0);
  EXPECT_EQ(ReadBytes(path), first);
}

}  // namespace
}  // namespace sa

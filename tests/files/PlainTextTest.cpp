// The plain text project file: the exact lines written, round trips to six digits, the
// header reader's rules and the messages of every failure.

#include "files/PlainText.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "data/Data.h"
#include "files/FileFixtures.h"

namespace sa {
namespace {

using test::ReadBytes;
using test::TMessageRecorder;
using test::TTempFolder;
using test::WriteBytes;
using Lines = std::vector<std::string>;

// The file is compared as whole bytes, so the key order, the CRLF endings, the tab between the
// fields of a row and the blank after each temperature all count. A line break in the model is
// written as a backslash and an n, which keeps the formula on its one line, and the name with a
// blank in it is put in quotes.
TEST(PlainTextSave, WritesTheHeaderLinesAndTabSeparatedRowsExactly) {
  const TTempFolder folder;
  const std::string path = folder.File("small.txt");
  // Not const, because a successful save also changes the table: its loss formula loses its line
  // breaks, which is checked at the end.
  TData t = test::SmallTable();
  SavePlainTextProject(t, path);
  EXPECT_EQ(ReadBytes(path),
            "Formel=a*x\\n+b\\n\r\n"
            "LossFunc=Obs_Pred*Weight\r\n"
            "Init=250 0.75 0.2 0.25\r\n"
            "Vars=x,\"y z\"\r\n"
            "Sigma=2\r\nEtta=20\r\nEpsilon=0.0002\r\nH=2e-05\r\nDelta=0.25\r\nGamma=0.125\r\n"
            "nTi0=2\r\n"
            "Ti=1 2.5 \r\n"
            "Data=\r\n"
            "1\t2\t3.5\t1\r\n"
            "1e-06\t-0.0001\t2.5e+20\t0.5\r\n");
  // The table itself now holds the loss formula without its line breaks.
  EXPECT_EQ(t.LossFormula, "Obs_Pred*Weight");
  // The model is treated differently from the loss formula: only the text in the file is escaped,
  // and the table keeps its CRLF breaks.
  EXPECT_EQ(t.Formula, "a*x\r\n+b\r\n");
}

// Two kinds of "no temperatures" are told apart by HasTiArray, not by the count: both write
// nTi0=0, but without the array an empty line follows, and with an empty array a "Ti=" line does.
TEST(PlainTextSave, ATableWithoutTemperaturesLeavesAnEmptyLineBeforeData) {
  const TTempFolder folder;
  const std::string path = folder.File("plain.txt");
  TData t(1, 0);
  // Seven digits are one more than the format keeps, so the value is rounded to six and appears as
  // 1.23457e+06.
  t.Rows[0].Y = 1234567;
  TData withEmptyArray(0, 1);
  withEmptyArray.HasTiArray = true;
  SavePlainTextProject(t, path);
  EXPECT_EQ(ReadBytes(path),
            "Formel=\r\nLossFunc=Obs_Pred\r\nInit=100 0.5 0.1 0.5\r\nVars=\r\n"
            "Sigma=1\r\nEtta=10\r\nEpsilon=0.0001\r\nH=1e-05\r\nDelta=0.5\r\nGamma=0.5\r\n"
            "nTi0=0\r\n\r\nData=\r\n1.23457e+06\t1\r\n");
  SavePlainTextProject(withEmptyArray, path);
  EXPECT_NE(ReadBytes(path).find("nTi0=0\r\nTi=\r\nData=\r\n"), std::string::npos);
}

// A table for round trips. It has three rows because the loader refuses two, and each number has
// at most six significant digits, so the text reads back as the very same double and the tests may
// compare with ==.
TData ThreeRowTable() {
  TData t(3, 2);
  // Each line is the two values of X, then Y, then the weight. The mix of sizes makes the writer
  // use both plain and exponent notation.
  const double rows[3][4] = {{1, 2, 3.5, 1}, {0.0000123, -0.0001, 2.5e20, 0.5}, {-7, 8e-9, 0, 3}};
  for (int i = 0; i < 3; ++i) {
    t.Rows[i].X = {rows[i][0], rows[i][1]};
    t.Rows[i].Y = rows[i][2];
    t.Rows[i].W = rows[i][3];
  }
  t.VarNames = {"x", "y z"};
  t.Formula = "a*x\r\n+b*\"y z\"\r\n";
  t.LossFormula = "Obs_Pred^2";
  t.Alpha = 250;
  t.Beta = 0.75;
  t.R = 0.2;
  t.C = 0.25;
  // Sigma at 0 and Delta below zero are values the header reader still accepts, and both differ
  // from the defaults 1 and 0.5, so a setting that was not read would show.
  t.Sigma = 0;
  t.Etta = 20;
  t.Epsilon = 0.0002;
  t.H = 0.00002;
  t.Delta = -0.25;
  t.Gamma = 0.125;
  // Ti, nTi and HasTiArray describe the same list and are set together here; a test that wants no
  // temperatures has to reset all three.
  t.Ti = {1, 2.5, 4};
  t.nTi = 3;
  t.HasTiArray = true;
  return t;
}

TEST(PlainTextRoundTrip, EveryFieldTheFormatKeepsComesBack) {
  const TTempFolder folder;
  const std::string path = folder.File("doc.txt");
  TData written = ThreeRowTable();
  SavePlainTextProject(written, path);
  EXPECT_NE(ReadBytes(path).find("nTi0=3\r\nTi=1 2.5 4 \r\nData=\r\n"), std::string::npos);
  // 0.0000123 is written as 1.23e-05 and is one number of its line.
  EXPECT_NE(ReadBytes(path).find("\r\n1.23e-05\t-0.0001\t2.5e+20\t0.5\r\n"), std::string::npos);

  TMessageRecorder messages;
  const std::unique_ptr<TData> read = LoadPlainTextProject(path);
  ASSERT_TRUE(read);
  EXPECT_TRUE(messages.entries.empty());
  ASSERT_EQ(read->RowCount, 3);
  ASSERT_EQ(read->VarCount, 2);
  for (int i = 0; i < 3; ++i) {
    // Exact comparison is meant here: six digits are enough for every number in ThreeRowTable.
    EXPECT_EQ(read->Rows[i].X, written.Rows[i].X);
    EXPECT_EQ(read->Rows[i].Y, written.Rows[i].Y);
    EXPECT_EQ(read->Rows[i].W, written.Rows[i].W);
  }
  EXPECT_EQ(read->VarNames, written.VarNames);
  // The model is compared with a literal and not with written.Formula, since its CRLF breaks come
  // back as LF.
  EXPECT_EQ(read->Formula, "a*x\n+b*\"y z\"\n");
  EXPECT_EQ(read->LossFormula, "Obs_Pred^2");
  EXPECT_EQ(read->Alpha, 250);
  EXPECT_EQ(read->Beta, 0.75);
  EXPECT_EQ(read->R, 0.2);
  EXPECT_EQ(read->C, 0.25);
  EXPECT_EQ(read->Sigma, 0);
  EXPECT_EQ(read->Etta, 20);
  EXPECT_EQ(read->Epsilon, 0.0002);
  EXPECT_EQ(read->H, 0.00002);
  EXPECT_EQ(read->Delta, -0.25);
  EXPECT_EQ(read->Gamma, 0.125);
  EXPECT_TRUE(read->HasTiArray);
  EXPECT_EQ(read->nTi, 3);
  EXPECT_EQ(read->Ti, (std::vector<double>{1, 2.5, 4}));
  EXPECT_TRUE(read->LastParams.empty());
}

// The save leaves an empty line where "Ti=" would stand. The reader has to pass over it inside the
// header, although after "Data=" an empty line counts as a row.
TEST(PlainTextRoundTrip, ATableWithoutTemperaturesReadsBackWithout) {
  const TTempFolder folder;
  const std::string path = folder.File("noti.txt");
  TData written = ThreeRowTable();
  written.Ti.clear();
  written.nTi = 0;
  written.HasTiArray = false;
  SavePlainTextProject(written, path);
  const std::unique_ptr<TData> read = LoadPlainTextProject(path);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->HasTiArray);
  EXPECT_EQ(read->nTi, 0);
  // The last row is checked because it would be the first to go wrong if the empty header line
  // shifted the rows.
  EXPECT_EQ(read->Rows[2].X, written.Rows[2].X);
  EXPECT_EQ(read->Sigma, 0);
}

// Every destination, at the defaults LoadPlainTextProject starts from.
struct THeader {
  // The texts and the stale name are values no header in these tests gives, so a check can tell a
  // destination that was written from one that was left alone.
  std::string model = "untouched";
  std::string loss = "untouched";
  TSettingValues settings = DefaultSettingValues();
  std::vector<std::string> names = {"stale"};
  int tiCount = 0;
  std::optional<std::vector<double>> ti;

  // The order must follow the fields of TPlainTextHeader; model and loss are both string pointers,
  // so swapping them would still compile. The pointers lead into this object, which therefore has
  // to outlive the call.
  TPlainTextHeader All() { return {&model, &loss, &settings, &names, &tiCount, &ti}; }
  double Setting(TSettingId id) const { return settings[static_cast<std::size_t>(id)]; }
};

// Reading uses up the list: everything up to and including "Data=" is removed and only the row
// lines stay. Key case does not matter, but a blank before the equals sign makes "Formel " an
// unknown key, which is passed over without an error.
TEST(PlainTextHeader, TakesKnownKeysInAnyCaseAndStopsAfterData) {
  THeader to;
  Lines lines = {"",
                 "FORMEL=a*x\\N+b\\n",
                 "LossFunc=Weight*Obs_Pred",
                 "init=1 2 3",
                 "Vars=t,u",
                 "Formel =ignored",
                 "unknown=1",
                 "nTi0=3",
                 "Ti=5",
                 "Data=",
                 "1 2 3",
                 "4 5 6"};
  TMessageRecorder messages;
  ASSERT_TRUE(ReadPlainTextHeader(lines, to.All()));
  EXPECT_TRUE(messages.entries.empty());
  EXPECT_EQ(lines, (Lines{"1 2 3", "4 5 6"}));
  EXPECT_EQ(to.model, "a*x\n+b\n");
  EXPECT_EQ(to.loss, "Weight*Obs_Pred");
  EXPECT_EQ(to.Setting(TSettingId::Alpha), 1);
  EXPECT_EQ(to.Setting(TSettingId::Beta), 2);
  EXPECT_EQ(to.Setting(TSettingId::R), 3);
  // Init gave only three numbers, which is the fewest it may have, so C keeps its default of 0.5.
  EXPECT_EQ(to.Setting(TSettingId::C), 0.5);
  EXPECT_EQ(to.names, (Lines{"t", "u"}));
  EXPECT_EQ(to.tiCount, 3);
  // nTi0=3 sets the length and "Ti=5" fills only the first place; the places without a number hold
  // 1.
  EXPECT_EQ(to.ti, (std::vector<double>{5, 1, 1}));
}

// The expected value is either the one on the line or the default, when the value fails its test.
// The pairs sit close to the limits: Epsilon takes 0.001 but not 0.002, Gamma takes 0.9 but
// neither 0 nor 1, Delta takes -2 but not 0. Text after a leading number does no harm, so "
// 0.25xyz" gives 0.25.
TEST(PlainTextHeader, MethodParametersAreTakenOnlyWhenTheyPassTheirTest) {
  struct Case {
    const char* line;
    TSettingId id;
    double expected;
  };
  const Case cases[] = {
      {"Sigma=0", TSettingId::Sigma, 0},
      {"Sigma=-1", TSettingId::Sigma, 1},
      {"Etta=0", TSettingId::Etta, 0},
      {"Etta=-0.5", TSettingId::Etta, 10},
      {"Epsilon=0.001", TSettingId::Epsilon, 0.001},
      {"Epsilon=0.002", TSettingId::Epsilon, 0.0001},
      {"H=-3", TSettingId::H, -3},
      {"H=0.01", TSettingId::H, 0.00001},
      {"Delta=-2", TSettingId::Delta, -2},
      {"Delta=0", TSettingId::Delta, 0.5},
      {"Gamma=0.9", TSettingId::Gamma, 0.9},
      {"Gamma=1", TSettingId::Gamma, 0.5},
      {"Gamma=0", TSettingId::Gamma, 0.5},
      {"Gamma=abc", TSettingId::Gamma, 0.5},
      {"Gamma= 0.25xyz", TSettingId::Gamma, 0.25},
      // Settings the format does not keep are not read from it either.
      {"MaxIterations=5", TSettingId::MaxIterations, 1000},
      {"Starts=5", TSettingId::Starts, 16},
  };
  for (const Case& c : cases) {
    THeader to;
    Lines lines = {c.line, "Data="};
    // A refused value is no error: the reader still returns true and goes on to "Data=".
    ASSERT_TRUE(ReadPlainTextHeader(lines, to.All())) << c.line;
    EXPECT_EQ(to.Setting(c.id), c.expected) << c.line;
  }
}

TEST(PlainTextHeader, ErrorsNameTheLineAndLeaveItAndTheRestInTheList) {
  struct Case {
    Lines lines;
    const char* message;
    Lines left;
  };
  const Case cases[] = {
      {{"1\t2\t1", "3\t4\t1"}, "Error at Line 1", {"1\t2\t1", "3\t4\t1"}},
      {{"Formel=a", "", "Init=1 2", "Data="}, "Error at Line 3", {"Init=1 2", "Data="}},
      {{"Init=", "Data="}, "Error at Line 1", {"Init=", "Data="}},
      {{"Init=1,2,3"}, "Error at Line 1", {"Init=1,2,3"}},
      {{"Vars=a", "=5"}, "Error at Line 2", {"=5"}},
      {{"nTi0=100000000", "Ti=1"}, "Error at Line 1", {"nTi0=100000000", "Ti=1"}},
  };
  for (const Case& c : cases) {
    THeader to;
    // A copy, because the reader removes lines from the list it is given.
    Lines lines = c.lines;
    TMessageRecorder messages;
    EXPECT_FALSE(ReadPlainTextHeader(lines, to.All())) << c.message;
    EXPECT_EQ(messages.Texts("error"), Lines{c.message});
    EXPECT_EQ(lines, c.left);
  }
}

// Only VarNames is given a place to go. The lines for the other destinations must still be read
// past without being stored.
TEST(PlainTextHeader, DestinationsLeftOutAreNotStored) {
  std::vector<std::string> names;
  TPlainTextHeader to;
  to.VarNames = &names;
  Lines lines = {"Init=1 2 3 4", "nTi0=3", "Ti=5 6 7", "Sigma=3", "Data="};
  ASSERT_TRUE(ReadPlainTextHeader(lines, to));
  // Without names in the file the list gets "x".
  EXPECT_EQ(names, Lines{"x"});

  THeader full;
  // Without a count from nTi0 the temperatures are not taken, and the optional stays empty. A loss
  // formula and names that are absent are replaced by "Obs_Pred" and "x", not left as they were.
  Lines noCount = {"Ti=5 6", "Data="};
  ASSERT_TRUE(ReadPlainTextHeader(noCount, full.All()));
  EXPECT_FALSE(full.ti.has_value());
  EXPECT_EQ(full.loss, "Obs_Pred");
  EXPECT_EQ(full.names, Lines{"x"});
}

// The end of the list ends the header as "Data=" would, with success and nothing left over. It is
// LoadPlainTextProject that turns such a file down, with "Reading Error". A fifth number in Init
// is ignored.
TEST(PlainTextHeader, AHeaderWithoutDataEndsWithTheList) {
  THeader to;
  Lines lines = {"Formel=a", "Init=1 2 3 4 5"};
  ASSERT_TRUE(ReadPlainTextHeader(lines, to.All()));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(to.Setting(TSettingId::C), 4);
}

// Three numbers in a row are one variable, Y and the weight, so two names do not fit and are
// replaced as a whole instead of being cut to length.
TEST(PlainTextLoad, NamesForAnotherNumberOfVariablesBecomeVarN) {
  const TTempFolder folder;
  const std::string path = folder.File("vars.txt");
  WriteBytes(path, "Vars=a,b\nData=\n1 2 1\n3 4 1\n5 6 1\n");
  const std::unique_ptr<TData> read = LoadPlainTextProject(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->VarCount, 1);
  EXPECT_EQ(read->VarNames, Lines{"Var1"});
  EXPECT_FALSE(read->HasTiArray);
}

// The kind tells how a failure was reported: "error" for a message shown directly, "exception" for
// one that came from a raised error. An error in the header keeps its own "Error at Line" text and
// gets no second message on top.
TEST(PlainTextLoad, EachFailureShowsItsMessageAndGivesNoTable) {
  const TTempFolder folder;
  const struct {
    const char* text;
    const char* kind;
    const char* message;
  } cases[] = {
      // Nothing after "Data=" is a table of no rows (below); an empty line is a row.
      {"Formel=a\r\nData=\r\n\r\n", "error", "Reading Error"},
      {"Formel=a\r\nInit=1 2 3\r\n", "error", "Reading Error"},
      {"Data=\r\n1 2 1\r\nwords\r\n3 4 1\r\n", "error", "Reading Error"},
      {"Data=\r\n1 2 1\r\n3 4 1\r\n", "error",
       "number count in one line must be at least more than 3"},
      {"Data=\r\n1 2 1\r\n3 4 1\r\n-\t5 1\r\n", "exception", "Invalid Data."},
      {"Data=\r\n1 2 1\r\n\r\n3 4 1\r\n", "exception", "Invalid Data."},
      {"Formel=a\r\nInit=1 2\r\nData=\r\n1 2 1\r\n3 4 1\r\n5 6 1\r\n", "error", "Error at Line 2"},
      {"Data=\r\n1\r\n2\r\n3\r\n", "error", "Reading Error"},
  };
  for (const auto& c : cases) {
    const std::string path = folder.File("bad.txt");
    WriteBytes(path, c.text);
    TMessageRecorder messages;
    EXPECT_FALSE(LoadPlainTextProject(path)) << c.text;
    EXPECT_EQ(messages.Texts(c.kind), Lines{c.message}) << c.text;
    // Exactly one message for each failure; the list above checks only the expected kind, so this
    // also catches an extra one of another kind.
    EXPECT_EQ(messages.entries.size(), 1u) << c.text;
  }

  TMessageRecorder messages;
  // The loader shows the text with a full stop at its end, while CheckPlainTextFile raises it
  // without one.
  const std::string missing = folder.File("missing.txt");
  EXPECT_FALSE(LoadPlainTextProject(missing));
  EXPECT_EQ(messages.Texts("exception"), Lines{"Cannot open file " + missing + "."});
}

// A table of no rows (a ".sa" project before its data came) saved as plain text ends with
// its "Data=" line; the file could not be opened again, so the save had lost the document.
TEST(PlainTextRoundTrip, ATableOfNoRowsReadsBack) {
  const TTempFolder folder;
  const std::string path = folder.File("empty.txt");
  TData table(0, 2);
  table.VarNames = {"t", "u"};
  table.Formula = "a*t+b*u\n";
  table.Alpha = 7;
  SavePlainTextProject(table, path);
  // Nothing may follow "Data=", not even an empty line, because that would be read as a row.
  EXPECT_TRUE(ReadBytes(path).ends_with("\r\nData=\r\n"));
  TMessageRecorder messages;
  const std::unique_ptr<TData> read = LoadPlainTextProject(path);
  ASSERT_TRUE(read);
  EXPECT_TRUE(messages.entries.empty());
  EXPECT_EQ(read->RowCount, 0);
  // With no rows to count numbers in, the two names in Vars are what gives the number of
  // variables.
  EXPECT_EQ(read->VarCount, 2);
  EXPECT_EQ(read->VarNames, (Lines{"t", "u"}));
  EXPECT_EQ(read->Formula, table.Formula);
  EXPECT_EQ(read->Alpha, 7);
  const std::optional<TColumnCount> counts = CheckPlainTextFile(path);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->rowCount, 0);
  EXPECT_EQ(counts->varCount, 2);
}

// Two rows have a weight that is not positive, yet the message appears once for the file. It is a
// warning only: the weights stay as read and the table is still given.
TEST(PlainTextLoad, ANonPositiveWeightIsShownOnceAndKept) {
  const TTempFolder folder;
  const std::string path = folder.File("w.txt");
  WriteBytes(path, "Data=\n1 2 0\n3 4 -1\n5 6 1\n");
  TMessageRecorder messages;
  const std::unique_ptr<TData> read = LoadPlainTextProject(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(messages.Texts("error"), Lines{"w>0"});
  EXPECT_EQ(read->Rows[0].W, 0);
  EXPECT_EQ(read->Rows[1].W, -1);
}

TEST(PlainTextCheck, CountsRowsAndVariablesOrRaisesForAFileThatCannotBeOpened) {
  const TTempFolder folder;
  const std::string path = folder.File("count.txt");
  WriteBytes(path, "Formel=a\r\nData=\r\n1 2 3 1\r\n4 5 6 1\r\n7 8 9\r\n\r\n");
  TMessageRecorder messages;
  const std::optional<TColumnCount> counts = CheckPlainTextFile(path);
  ASSERT_TRUE(counts);
  // The trailing empty line is a row, and the shortest line sets the columns.
  EXPECT_EQ(counts->rowCount, 4);
  // "7 8 9" has three numbers, and two of them are Y and the weight, which leaves one variable.
  // The empty line is counted as a row but does not pull the columns down further.
  EXPECT_EQ(counts->varCount, 1);
  // Caught by hand instead of with EXPECT_THROW, because the text of the error is checked too.
  try {
    CheckPlainTextFile(folder.File("none.txt"));
    ADD_FAILURE() << "no error raised";
  } catch (const TError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + folder.File("none.txt"));
  }
}

TEST(PlainTextSave, AFailedSaveRaisesAndLeavesTheOldFileAndTheTable) {
  const TTempFolder folder;
  const std::string path = folder.File("keep.txt");
  const std::string old = "Formel=old\r\nData=\r\n1 2\r\n3 4\r\n5 6\r\n";
  WriteBytes(path, old);
  // Each of the 300 rows takes at least 13 bytes, six numbers with five tabs and the line end, so
  // the file needs 3900 bytes or more and cannot fit into the limit of 1024.
  TData big(300, 4);
  big.LossFormula = "a\r\nb";
  try {
    // The limit belongs to the try block, so it is lifted again before the checks below and the
    // last save.
    const test::TFileSizeLimit limit(1024);
    SavePlainTextProject(big, path);
    ADD_FAILURE() << "the save did not fail";
  } catch (const TError& e) {
    EXPECT_EQ(std::string(e.what()), "Error by creation File");
  }
  EXPECT_EQ(ReadBytes(path), old);
  // The folder holds nothing but the old file, so the failed save leaves no partial file behind.
  EXPECT_EQ(folder.Names(), Lines{"keep.txt"});
  // The line breaks are taken out of the loss formula only when the save succeeds.
  EXPECT_EQ(big.LossFormula, "a\r\nb");
  EXPECT_THROW(SavePlainTextProject(big, folder.File("no folder/x.txt")), TError);
}

}  // namespace
}  // namespace sa

// "simann-fit import": a table file into a project, columns picked by name or number, the
// format overridden, problem cells refused or skipped, and the written project read back.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/MiniJson.h"
#include "tools/ToolProcess.h"

namespace sa::test {
namespace {

// SA_SOURCE_DIR has to be defined by the build; the tables are read from the source tree and not
// from the temporary folder.
std::string Fixture(const std::string& name) {
  return std::string(SA_SOURCE_DIR) + "/tests/data/import/" + name;
}

// The variables and rows (X..., Y, W) of a written project, as "check" shows them.
struct TProject {
  std::vector<std::string> vars;
  std::vector<std::vector<double>> rows;
  std::string formula;
};

// Reads the project through the program's own check command, so the tests do not depend on the
// file format, and .sa and .txt outputs are compared alike. The exit code is tested with EXPECT
// because ASSERT cannot be used in a function that returns a value.
TProject ReadBack(const std::string& project) {
  const TToolResult r = RunTool({"check", project, "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const TJson json = ParseJson(r.out);
  TProject p;
  for (const TJson& name : json["vars"].items) p.vars.push_back(name.text);
  for (const TJson& row : json["rows"].items) {
    std::vector<double> values;
    for (const TJson& v : row.items) values.push_back(v.number);
    p.rows.push_back(values);
  }
  p.formula = json["formula"].text;
  return p;
}

TEST(ImportCommand, WritesTheProjectOfThePickedColumnsInTheFormatOfTheName) {
  // The args start with the table and the output, in that order, because the loop below takes them
  // by position. Each expected row lists the variables, then the observed value, then the weight.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> vars;
    std::vector<std::vector<double>> rows;
  };
  // Columns go by name or by number counted from 1, and both can be mixed: "--x b --x 6" gives the
  // variables b and d. The observed value moves behind the variables whatever its place in the
  // table.
  const Case cases[] = {
      {{Fixture("many_columns.csv"), "out.sa", "--x", "b", "--x", "6", "--y", "obs", "--w", "2"},
       {"b", "d"},
       {{11, 13, 100, 0.5}, {21, 23, 200, 2}, {31, 33, 300, 1}}},
      // --x "a,c" names two columns; without --w every weight is 1.
      {{Fixture("many_columns.csv"), "out.txt", "--x", "a,c", "--y", "8"},
       {"a", "c"},
       {{10, 12, 100, 1}, {20, 22, 200, 1}, {30, 32, 300, 1}}},
      // Every column but --y and --w is a variable when --x is not given.
      {{Fixture("tabs.txt"), "out.sa", "--y", "x"}, {"y", "z"}, {{2, 3, 1, 1}, {5, 6, 4, 1}}},
      {{Fixture("semicolon_decimal_comma.csv"), "out.sa"},
       {"Zeit"},
       {{0.5, 1.25, 1}, {1.5, 2.75, 1}, {2.5, -0.35, 1}}},
      // The header taken for data would be refused; the separator and mark given.
      {{Fixture("no_header.csv"), "out.sa", "--sep", "comma", "--decimal", ".", "--no-header"},
       {"Var1", "Var2"},
       {{1, 2, 3, 1}, {4, 5, 6, 1}}},
      {{Fixture("missing_cell.csv"), "out.sa", "--skip-bad-rows"}, {"x"}, {{1, 2, 1}, {3, 4, 1}}},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so a project left by an earlier case cannot be read back by
    // mistake.
    TTempDir dir;
    std::vector<std::string> args = {"import"};
    for (const std::string& a : c.args) {
      // An argument that begins with "out." stands for a file in the temporary folder. Its ending
      // is kept, since it decides the format that is written.
      args.push_back(a.rfind("out.", 0) == 0 ? dir.File(a) : a);
    }
    // args[0] is the command, so 1 and 2 are the table and the output.
    SCOPED_TRACE(args[1] + " " + args[2]);
    const TToolResult r = RunTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const TProject p = ReadBack(args[2]);
    EXPECT_EQ(p.vars, c.vars);
    // Compared exactly: the values must survive the way through the written project unchanged.
    EXPECT_EQ(p.rows, c.rows);
  }
}

TEST(ImportCommand, ReportsProblemCellsWithLineAndColumnAndWritesNothing) {
  TTempDir dir;
  const std::string out = dir.File("out.sa");
  const TToolResult r = RunTool({"import", Fixture("non_numeric_cell.csv"), out});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("line 3, column 2: 'n/a' is not a number"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--skip-bad-rows"), std::string::npos) << r.err;
  // One bad cell stops the whole import; no project with the remaining rows may be left behind.
  EXPECT_EQ(ReadFileText(out), "");

  const TToolResult skipped =
      RunTool({"import", Fixture("non_numeric_cell.csv"), out, "--skip-bad-rows"});
  EXPECT_EQ(skipped.exitCode, 0) << skipped.err;
  // The count of skipped rows goes to stderr, while stdout carries only the summary, which is
  // compared whole.
  EXPECT_NE(skipped.err.find("left out 1 row"), std::string::npos) << skipped.err;
  EXPECT_EQ(skipped.out, "2 rows of 1 variable (x) written to " + out + "\n");
}

TEST(ImportCommand, AGroupColumnMakesTheDataSetsOfAProject) {
  TTempDir dir;
  // Curve 7 stands before curve 3 on purpose: the sets are numbered by first appearance and not by
  // value, so Set0 is 7 and Set1 is 3.
  const std::string table =
      dir.Write("curves.csv", "dose,curve,resp\n1,7,2\n2,7,3\n1,3,4\n2,3,5\n");
  const std::string out = dir.File("out.sa");
  // The group column holds numbers and is still no variable of the defaults.
  const TToolResult r = RunTool({"import", table, out, "--group", "curve"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "4 rows of 1 variable (dose) in 2 data sets written to " + out + "\n");
  EXPECT_EQ(ReadBack(out).rows,
            (std::vector<std::vector<double>>{{1, 2, 1}, {2, 3, 1}, {1, 4, 1}, {2, 5, 1}}));
  // Row indices count from 0. Rows 0 and 1 belong to set 0 and need no entry; row 2 is the first
  // of curve 3, so Row2=1.
  const std::string text = ReadFileText(out);
  EXPECT_NE(text.find("[Data Sets]\r\nnSets=2\r\nFit Mode=separate\r\nSet0=7\r\nSet1=3\r\n"
                      "[Set Rows]\r\nRow2=1\r\n"),
            std::string::npos)
      << text;

  // By number as well; plain text keeps one set and is refused, and nothing is written.
  const std::string txt = dir.File("out.txt");
  // "2" is the number of the column curve, not one of its values.
  const TToolResult plain = RunTool({"import", table, txt, "--group", "2"});
  EXPECT_NE(plain.exitCode, 0);
  EXPECT_NE(plain.err.find("The plain text format keeps one data set; this table has 2"),
            std::string::npos)
      << plain.err;
  EXPECT_FALSE(std::filesystem::exists(txt));
  // Here the column is looked up in vain, which counts as a wrong argument and gives exit code 2.
  const TToolResult missing = RunTool({"import", table, out, "--group", "batch"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("no column 'batch'"), std::string::npos) << missing.err;
}

TEST(ImportCommand, RenamedHeadersAndTheModelAreShownAndWritten) {
  TTempDir dir;
  const std::string out = dir.File("out.sa");
  // The formula uses the new names of the columns, so the renaming has to come before the model is
  // checked against the variables.
  const TToolResult r =
      RunTool({"import", Fixture("invalid_names.csv"), out, "--model", "a*_2theta+b*sin_+Temp_C"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("column 'Temp (\u00b0C)' is named Temp_C"), std::string::npos) << r.err;
  const TProject p = ReadBack(out);
  EXPECT_EQ(p.vars, (std::vector<std::string>{"_2theta", "sin_", "Temp_C"}));
  EXPECT_EQ(p.formula, "a*_2theta+b*sin_+Temp_C");
}

TEST(ImportCommand, UsageAndFileErrors) {
  TTempDir dir;
  const std::string out = dir.File("out.sa");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  // Exit code 2 stands for arguments that do not fit the command or the table, 3 for files that
  // cannot be read or written and for tables with unusable content. "--x time --y 1" names the
  // same column once by name and once by number.
  const Case cases[] = {
      {{Fixture("comma_header.csv")}, 2, "expected IN and OUT"},
      {{Fixture("comma_header.csv"), out, "--x", "nope"},
       2,
       "no column 'nope' (the columns are 1 'time', 2 'signal')"},
      {{Fixture("comma_header.csv"), out, "--y", "9"}, 2, "no column '9'"},
      {{Fixture("comma_header.csv"), out, "--x", "time", "--y", "1"},
       2,
       "Column 1 is chosen twice"},
      {{Fixture("comma_header.csv"), out, "--sep", "pipe"}, 2, "--sep takes comma"},
      {{Fixture("comma_header.csv"), out, "--decimal", ","}, 2, "cannot be the separator"},
      {{Fixture("comma_header.csv"), out, "--model", "a*(time"}, 2, "--model: "},
      {{dir.File("missing.csv"), out}, 3, "Cannot open file"},
      {{dir.Write("comments.csv", "# nothing\n\n"), out}, 3, "No data rows"},
      {{dir.Write("quote.csv", "x,y\n1,\"2\n3,4\n"), out}, 3, "line 2: a quote is not closed"},
      // One short row keeps the comma of the others and is a row with an empty cell.
      {{dir.Write("short.csv", "x,y\n1,2\n3\n7,8\n"), out}, 3, "line 3, column 2: empty cell"},
      {{dir.Write("dated.csv", "day,x,y\nMon,1,2\n"), out, "--x", "day"},
       3,
       "line 2, column 1: 'Mon' is not a number"},
      {{Fixture("comma_header.csv"), dir.File("no/such/folder/out.sa")}, 3, "error: "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TToolResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// What import says of a table: every problem cell whatever its bytes (a NUL, UTF-16 without
// its byte-order mark), a cell of a megabyte cut short, which option chose a column twice,
// a weight that is kept as a warning and a list after its colon, each on one line.
TEST(ImportCommand, MessagesShowEveryProblemCellShortAndSayWhatIsDone) {
  TTempDir dir;
  std::string utf16;
  for (const char c : std::string("x,y\n1,2\n3,4\n")) utf16 += std::string{c, '\0'};
  struct Case {
    std::string text;
    std::vector<std::string> options;
    int exitCode;
    std::vector<std::string> messages;  // each somewhere on stderr
    std::string absent;
  };
  // The first text gives its length of 16, because a plain literal would end at the zero byte
  // inside it. The cell of a megabyte is shown with 40 letters and an ellipsis, and its absent
  // text is a longer run of the same letter.
  const Case cases[] = {
      {std::string("x,y\n1,\0\n2,b\n3,4\n", 16),
       {},
       3,
       {"line 2, column 2: '\\x00' is not a number; line 3, column 2: 'b' is not a number"},
       ""},
      {utf16,
       {},
       3,
       {"line 2, column 1: '\\x001\\x00' is not a number", "line 3, column 2: '\\x004\\x00'"},
       ""},
      {"x,y\n1,2\n3,\"" + std::string(1 << 20, 'a') + "\"\n5,6\n",
       {},
       3,
       {"line 3, column 2: '" + std::string(40, 'a') + "\u2026' is not a number"},
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"a,b,c\n1,2,3\n4,5,6\n",
       {"--w", "3"},
       2,
       {"Column 3 is chosen twice: by --w and as the observed value, which is the last column "
        "of numbers unless --y names another"},
       ""},
      {"a,b,c\n1,2,3\n4,5,6\n", {"--x", "a,c"}, 2, {"Column 3 is chosen twice: by --x and"}, ""},
      {"x,y,w\n1,2,-1\n3,4,1\n",
       {"--w", "w", "--y", "y"},
       0,
       {"warning: 1 row has a weight that is not > 0 (w>0), kept as read"},
       "error"},
      {"day,x,y\nMon,1,2\nTue,2,3\n", {}, 0, {"Columns without numbers, not used: day\n"}, ":;"},
  };
  int number = 0;
  for (const Case& c : cases) {
    // Every case has its own table but shares out.sa, so the second successful import also
    // replaces a project that is already there.
    const std::string table = dir.Write("t" + std::to_string(++number) + ".csv", c.text);
    std::vector<std::string> args = {"import", table, dir.File("out.sa")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const TToolResult r = RunTool(args);
    SCOPED_TRACE(r.err.substr(0, 2000));
    EXPECT_EQ(r.exitCode, c.exitCode) << number;
    for (const std::string& message : c.messages) {
      EXPECT_NE(r.err.find(message), std::string::npos) << number << ": " << message;
    }
    // An empty text is found at position 0 of any string, so the check would fail for each case
    // that has nothing to exclude.
    if (!c.absent.empty()) {
      EXPECT_EQ(r.err.find(c.absent), std::string::npos) << number;
    }
    // Zero bytes of the table must reach the user as escapes, as a raw one can cut a message
    // short.
    EXPECT_EQ(r.err.find('\0'), std::string::npos) << number;
    EXPECT_LT(r.err.size(), 2000u) << number;
  }
}

TEST(ImportCommand, AnOutputThatIsTheTableItselfIsRefusedAndTheTableKept) {
  TTempDir dir;
  const std::string text = "x,y\n1,2\n3,4\n";
  const std::string table = dir.Write("t.csv", text);
  // The link has another name and ending but leads to the table, so comparing the two paths as
  // text would not notice it; "./t.csv" is the same trap in spelling.
  std::filesystem::create_symlink(table, dir.File("t.sa"));
  for (const std::string& out : {table, dir.File("./t.csv"), dir.File("t.sa")}) {
    const TToolResult r = RunTool({"import", table, out});
    EXPECT_EQ(r.exitCode, 2) << out << "\n" << r.err;
    EXPECT_NE(r.err.find("is the table IN itself"), std::string::npos) << r.err;
    // Checked after every attempt, since an output opened before the test for identity would
    // already have emptied the table.
    EXPECT_EQ(ReadFileText(table), text);
  }
}

}  // namespace
}  // namespace sa::test

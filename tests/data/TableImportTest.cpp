// Importing delimited text tables: the files of tests/data/import each read through format
// detection, splitting, the plan and the build, and the rules of cells, names and records.

#include "data/TableImport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/Messages.h"
#include "base/TextEncoding.h"

namespace sa {
namespace {

// Takes delimited text through the whole import: DetectTableFormat finds the separator, decimal
// mark and header, SplitTable cuts the records, PrepareImport plans which columns are used and
// lists problem cells, and BuildImportedTable makes the table. The fixture files run through all
// these steps from one table of expectations, and literal texts check single rules. Files are read
// in binary mode, so their line ends and marks reach DecodeTextFile unchanged. Problem cells are
// collected in the plan and matter only when the table is built, whereas impossible roles, an open
// quote or a lack of data rows throw a TError during preparation.
std::string FixtureText(const std::string& name) {
  std::ifstream in(std::string(SA_SOURCE_DIR) + "/tests/data/import/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodeTextFile(bytes);
}

// One expected data row. The weight is 1 wherever no weight column is picked.
struct TRow {
  std::vector<double> x;
  double y;
  double w;
};

struct TProblem {
  int line;
  int column;
  TCellFault fault;
};

struct TFileCase {
  const char* file;
  TSeparator separator;
  char decimalMark;
  bool header;
  // Columns picked by name or number; empty: the default roles.
  std::vector<std::string> x;
  // This field decides: when it is empty, the default roles apply and x and w are not looked at.
  std::string y;
  std::string w;
  // The names after any renaming, in the order of the X columns. Their number is also the expected
  // variable count.
  std::vector<std::string> varNames;
  std::vector<TRow> rows;  // with problem rows skipped
  std::vector<TNameChange> renamed;
  std::vector<TProblem> problems;
};

// With default roles, the last column with numbers is Y, those before it are X, and no weight
// column is guessed. Only many_columns.csv picks its columns: there "6" is a column number, and
// the variable still gets its header name "d".
const TFileCase kFileCases[] = {
    {"comma_header.csv",
     TSeparator::Comma,
     '.',
     true,
     {},
     "",
     "",
     {"time"},
     {{{0}, 1.5, 1}, {{1}, 2.25, 1}, {{2}, 3, 1}},
     {},
     {}},
    {"semicolon_decimal_comma.csv",
     TSeparator::Semicolon,
     ',',
     true,
     {},
     "",
     "",
     {"Zeit"},
     {{{0.5}, 1.25, 1}, {{1.5}, 2.75, 1}, {{2.5}, -0.35, 1}},
     {},
     {}},
    {"quoted_fields.csv",
     TSeparator::Comma,
     '.',
     true,
     {},
     "",
     "",
     {"dose_mg", "batch_A"},
     {{{1, 2}, 3.5, 1}, {{2, 4}, 7.25, 1}},
     {{"dose (mg)", "dose_mg"}, {"batch \"A\"", "batch_A"}},
     {}},
    {"tabs.txt",
     TSeparator::Tab,
     '.',
     true,
     {},
     "",
     "",
     {"x", "y"},
     {{{1, 2}, 3, 1}, {{4, 5}, 6, 1}},
     {},
     {}},
    {"byte_order_mark.csv",
     TSeparator::Comma,
     '.',
     true,
     {},
     "",
     "",
     {"x"},
     {{{1}, 2, 1}, {{3}, 4, 1}},
     {},
     {}},
    {"windows_line_ends.csv",
     TSeparator::Semicolon,
     '.',
     true,
     {},
     "",
     "",
     {"x"},
     {{{1}, 2, 1}, {{3}, 4, 1}},
     {},
     {}},
    {"comments_and_blank_lines.csv",
     TSeparator::Comma,
     '.',
     true,
     {},
     "",
     "",
     {"x"},
     {{{1}, 2, 1}, {{3}, 4, 1}},
     {},
     {}},
    {"missing_cell.csv",
     TSeparator::Comma,
     '.',
     true,
     {},
     "",
     "",
     {"x"},
     {{{1}, 2, 1}, {{3}, 4, 1}},
     {},
     {{3, 2, TCellFault::Empty}}},
    {"non_numeric_cell.csv",
     TSeparator::Comma,
     '.',
     true,
     {},
     "",
     "",
     {"x"},
     {{{1}, 2, 1}, {{3}, 4, 1}},
     {},
     {{3, 2, TCellFault::NotANumber}}},
    {"invalid_names.csv",
     TSeparator::Comma,
     '.',
     true,
     {},
     "",
     "",
     {"_2theta", "sin_", "Temp_C"},
     {{{1, 2, 3}, 4, 1}, {{5, 6, 7}, 8, 1}},
     {{"2theta", "_2theta"}, {"sin", "sin_"}, {"Temp (\u00b0C)", "Temp_C"}},
     {}},
    {"latin1.csv",
     TSeparator::Semicolon,
     '.',
     true,
     {},
     "",
     "",
     {"Gr_e"},
     {{{1}, 2, 1}, {{3}, 4, 1}},
     {{"Gr\u00f6\u00dfe", "Gr_e"}},
     {}},
    {"blanks.txt",
     TSeparator::Blanks,
     '.',
     true,
     {},
     "",
     "",
     {"t", "u"},
     {{{1, 2}, 3, 1}, {{10, 20}, 30, 1}},
     {},
     {}},
    {"no_header.csv",
     TSeparator::Comma,
     '.',
     false,
     {},
     "",
     "",
     {"Var1", "Var2"},
     {{{1, 2}, 3, 1}, {{4, 5}, 6, 1}},
     {},
     {}},
    {"many_columns.csv",
     TSeparator::Comma,
     '.',
     true,
     {"b", "6"},
     "obs",
     "w",
     {"b", "d"},
     {{{11, 13}, 100, 0.5}, {{21, 23}, 200, 2}, {{31, 33}, 300, 1}},
     {},
     {}},
};

// A name that is not found is recorded as a failure and the test goes on with -1. As the role of
// Y, that value makes PrepareImport throw, so the slip cannot pass unnoticed.
int Column(const TTextTable& table, const std::string& name) {
  const std::optional<int> column = FindColumn(table, name);
  EXPECT_TRUE(column.has_value()) << name;
  return column.value_or(-1);
}

TEST(TableImport, EachFileGivesItsVariablesAndRowsExactly) {
  for (const TFileCase& c : kFileCases) {
    SCOPED_TRACE(c.file);
    const std::string text = FixtureText(c.file);
    const TTableFormat format = DetectTableFormat(text);
    EXPECT_EQ(format.Separator, c.separator);
    EXPECT_EQ(format.DecimalMark, c.decimalMark);
    EXPECT_EQ(format.HasHeader, c.header);

    // Left without a value, this asks PrepareImport for the default roles.
    std::optional<TColumnRoles> roles;
    if (!c.y.empty()) {
      // The names can only be looked up in a split table. It is split with the same format that
      // PrepareImport gets, so the column numbers found here also fit there.
      const TTextTable table = SplitTable(text, format);
      roles.emplace();
      for (const std::string& x : c.x) roles->X.push_back(Column(table, x));
      roles->Y = Column(table, c.y);
      if (!c.w.empty()) roles->W = Column(table, c.w);
    }
    const TTableImport import = PrepareImport(text, format, roles);
    // The sizes must agree before the loop indexes the plan by the expected list.
    ASSERT_EQ(import.Plan.Problems.size(), c.problems.size());
    for (std::size_t i = 0; i < c.problems.size(); ++i) {
      EXPECT_EQ(import.Plan.Problems[i].Line, c.problems[i].line);
      EXPECT_EQ(import.Plan.Problems[i].Column, c.problems[i].column);
      EXPECT_EQ(import.Plan.Problems[i].Fault, c.problems[i].fault);
    }
    ASSERT_EQ(import.Plan.Renamed.size(), c.renamed.size());
    for (std::size_t i = 0; i < c.renamed.size(); ++i) {
      EXPECT_EQ(import.Plan.Renamed[i].From, c.renamed[i].From);
      EXPECT_EQ(import.Plan.Renamed[i].To, c.renamed[i].To);
    }

    TReadNotes notes;
    // Problem rows are skipped here, because missing_cell.csv and non_numeric_cell.csv each have
    // one and would otherwise throw.
    const std::unique_ptr<TData> data = BuildImportedTable(import, true, notes);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->VarNames, c.varNames);
    EXPECT_EQ(data->VarCount, static_cast<int>(c.varNames.size()));
    ASSERT_EQ(data->RowCount, static_cast<int>(c.rows.size()));
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
      // Exact equality is intended: a decimal text such as 2.25 must become the same double as the
      // literal in the expectation.
      EXPECT_EQ(data->Rows[r].X, c.rows[r].x) << "row " << r;
      EXPECT_EQ(data->Rows[r].Y, c.rows[r].y) << "row " << r;
      EXPECT_EQ(data->Rows[r].W, c.rows[r].w) << "row " << r;
    }
    EXPECT_FALSE(notes.nonPositiveWeightSeen);
  }
}

TEST(TableImport, ProblemsStopTheBuildUnlessTheirRowsAreSkipped) {
  const TTableImport import =
      PrepareImport("x,y\n1,2\n2,\nabc,5\n3,4\n", std::nullopt, std::nullopt);
  EXPECT_EQ(import.Plan.ProblemRows, 2);
  EXPECT_EQ(ProblemListText(import.Plan.Problems),
            "line 3, column 2: empty cell\nline 4, column 1: 'abc' is not a number");
  // The second argument limits how many problems are listed, and the rest is given as a count.
  EXPECT_EQ(ProblemListText(import.Plan.Problems, 1),
            "line 3, column 2: empty cell\n... and 1 more");
  TReadNotes notes;
  try {
    // Without permission to skip, the build throws, and its text names only the first problem.
    BuildImportedTable(import, false, notes);
    ADD_FAILURE() << "a table was built over problem rows";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "line 3, column 2: empty cell");
  }
  EXPECT_EQ(BuildImportedTable(import, true, notes)->RowCount, 2);

  // A cell of a column not in use is no problem; a short record lacks the cells it misses.
  TColumnRoles roles;
  // Only the third column is used. The "zz" in the first is therefore no problem, and the record
  // "3", which lacks two cells, yields one problem and not two.
  roles.Y = 2;
  const TTableFormat format{TSeparator::Comma, '.', true, 0};
  const TTableImport picked = PrepareImport("a,b,c\nzz,1,2\n3\n", format, roles);
  ASSERT_EQ(picked.Plan.Problems.size(), 1u);
  EXPECT_EQ(ProblemText(picked.Plan.Problems[0]), "line 3, column 3: empty cell");
}

TEST(TableImport, ASetColumnNamesTheSetsInOrderOfFirstAppearance) {
  // The set cells need not be numbers; one left empty is a problem row like any other.
  const std::string text = "dose,compound,resp\n1,B,2\n1,A 2,3\n2,,9\n2,B,4\n3,A 2,5\n";
  const TTableFormat format{TSeparator::Comma, '.', true, 0};
  TColumnRoles roles;
  roles.X = {0};
  roles.Y = 2;
  roles.Set = 1;
  const TTableImport import = PrepareImport(text, format, roles);
  EXPECT_EQ(ProblemListText(import.Plan.Problems), "line 4, column 2: empty cell");
  TReadNotes notes;
  const std::unique_ptr<TData> data = BuildImportedTable(import, true, notes);
  EXPECT_EQ(data->SetNames, (std::vector<std::string>{"B", "A 2"}));
  std::vector<int> sets;
  for (const TDataRec& row : data->Rows) sets.push_back(row.Set);
  EXPECT_EQ(sets, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(data->VarNames, std::vector<std::string>{"dose"});
  // Built from an import it may empty, the set names are taken before its text goes.
  TTableImport given = import;
  const std::unique_ptr<TData> moved = BuildImportedTable(std::move(given), true, notes);
  EXPECT_EQ(moved->SetNames, data->SetNames);
  ASSERT_EQ(moved->RowCount, data->RowCount);
  for (int r = 0; r < data->RowCount; ++r) {
    EXPECT_EQ(moved->Rows[r].X, data->Rows[r].X);
    EXPECT_EQ(moved->Rows[r].Y, data->Rows[r].Y);
    EXPECT_EQ(moved->Rows[r].Set, data->Rows[r].Set);
  }
  EXPECT_TRUE(given.Table.Records.empty());
  EXPECT_EQ(given.Table.Text, nullptr);

  // The set column is a column in use: it cannot be another role too.
  roles.Set = 2;
  EXPECT_THROW(PrepareImport(text, format, roles), TError);
  // A cell that cannot be a set's name is refused at its place.
  roles.Set = 1;
  try {
    BuildImportedTable(PrepareImport("x,s,y\n1,\"a\tb\",2\n", format, roles), true, notes);
    ADD_FAILURE() << "a set named with a tab";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "line 2, column 2: A data set's name holds no control characters");
  }
}

TEST(TableImport, ATableOfManyBlocksOfCellsBuildsTheSameRowsWhileItsCellsAreLetGo) {
  // Rows of 3 cells (some of 2, problem rows, the first of them after 500 rows of 3) over
  // more than three blocks of cells, so that records straddle the blocks' ends; built from
  // the import kept and from one let go.
  std::string text = "x,y,w\n";
  for (int i = 0; i < 80000; ++i) {
    text += std::to_string(i) + "," + std::to_string(i * 0.25);
    text += i % 997 == 500 ? "\n" : "," + std::to_string(1 + i % 3) + "\n";
  }
  const TColumnRoles roles{{0}, 1, 2, -1};
  TTableImport import = PrepareImport(text, std::nullopt, roles);
  ASSERT_GT(import.Table.CellTotal, 3 * TTextTable::CellBlockSize);
  TReadNotes notes;
  const std::unique_ptr<TData> kept = BuildImportedTable(import, true, notes);
  const std::unique_ptr<TData> released = BuildImportedTable(std::move(import), true, notes);
  ASSERT_EQ(kept->RowCount, 80000 - 80);
  ASSERT_EQ(released->RowCount, kept->RowCount);
  for (int r = 0; r < kept->RowCount; ++r) {
    ASSERT_EQ(released->Rows[r].X, kept->Rows[r].X) << r;
    ASSERT_EQ(released->Rows[r].Y, kept->Rows[r].Y) << r;
    ASSERT_EQ(released->Rows[r].W, kept->Rows[r].W) << r;
  }
  EXPECT_EQ(kept->Rows.back().X[0], 79999);
}

TEST(TableImport, SkippedLinesAndAFormatTheUserOverrides) {
  // A title line above the header; without the skip it would be taken for the header.
  const std::string text = "Run 12 of the sensor\nx;y\n1,5;2\n2,5;3\n";
  // The second argument skips one line. The returned format remembers this, since PrepareImport
  // gets the full text again and must skip the same line.
  TTableFormat format = DetectTableFormat(text, 1);
  EXPECT_EQ(format.Separator, TSeparator::Semicolon);
  EXPECT_EQ(format.DecimalMark, ',');
  EXPECT_TRUE(format.HasHeader);
  TReadNotes notes;
  const std::unique_ptr<TData> data =
      BuildImportedTable(PrepareImport(text, format, std::nullopt), false, notes);
  EXPECT_EQ(data->VarNames, std::vector<std::string>{"x"});
  EXPECT_EQ(data->Rows[1].X[0], 2.5);

  // Without a header its names are cells of the first record, which are no numbers; with
  // '.' as the decimal mark "1,5" is none either.
  format.HasHeader = false;
  format.DecimalMark = '.';
  // The first column is X and the second Y, counted from 0; -1 stands for no weight.
  const TTableImport import = PrepareImport(text, format, TColumnRoles{{0}, 1, -1});
  EXPECT_EQ(ProblemListText(import.Plan.Problems),
            "line 2, column 1: 'x' is not a number\nline 2, column 2: 'y' is not a number\n"
            "line 3, column 1: '1,5' is not a number\nline 4, column 1: '2,5' is not a number");
  EXPECT_EQ(import.Plan.VarNames, std::vector<std::string>{"Var1"});
}

TEST(TableImport, RolesTheTableCannotHaveAreRefused) {
  const std::string text = "a,b\n1,2\n";
  struct Case {
    std::vector<int> x;
    int y;
    int w;
    const char* message;
  };
  // Roles count columns from 0 and messages from 1: Y = 2 in a table of two columns is reported as
  // column 3. A column may serve only once, whether the clash is between Y and W or within X.
  const Case cases[] = {
      {{0}, -1, -1, "Choose the column of the observed values"},
      {{0}, 2, -1, "There is no column 3"},
      {{0}, 1, 0, "Column 1 is chosen twice"},
      {{1, 1}, 0, -1, "Column 2 is chosen twice"},
  };
  for (const Case& c : cases) {
    try {
      PrepareImport(text, std::nullopt, TColumnRoles{c.x, c.y, c.w});
      ADD_FAILURE() << c.message;
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // No text, only a comment, and only a header all count as a table without data, and all give the
  // same message.
  for (const char* empty : {"", "# only a comment\n\n", "x,y\n"}) {
    try {
      PrepareImport(empty, std::nullopt, std::nullopt);
      ADD_FAILURE() << "rows in '" << empty << "'";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), "No data rows");
    }
  }
}

TEST(TableImport, ColumnsWithoutNumbersAreLeftOutOfTheDefaultRoles) {
  const TTableFormat format{TSeparator::Comma, '.', true, 0};
  const TTextTable table =
      SplitTable("date,t,label,y,note\n2026-12-01,1,a,2,\n2026-12-02,2,b,3,x\n", format);
  const TColumnRoles roles = DefaultColumnRoles(table);
  EXPECT_EQ(roles.X, std::vector<int>{1});
  EXPECT_EQ(roles.Y, 3);
  EXPECT_EQ(roles.W, -1);
  // A table of words only keeps every column, so its problems are shown rather than hidden.
  const TColumnRoles words = DefaultColumnRoles(SplitTable("a,b\nc,d\n", format));
  EXPECT_EQ(words.X, std::vector<int>{0});
  EXPECT_EQ(words.Y, 1);
}

TEST(TableImport, AQuoteNeverClosedIsAnErrorAtItsLine) {
  try {
    PrepareImport("x,y\n1,2\n3,\"4\n5,6\n", TTableFormat{TSeparator::Comma, '.', true, 0},
                  std::nullopt);
    ADD_FAILURE() << "an open quote was read";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "line 3: a quote is not closed");
  }
}

TEST(TableImport, CellsAreWholeFiniteNumbersInTheirDecimalMark) {
  struct Case {
    const char* cell;
    char mark;
    std::optional<double> value;
  };
  // The whole cell must be a number apart from blanks around it, so "12abc" gives nothing rather
  // than 12. A mark other than the chosen one is refused, even as a thousands mark in "1.234,5".
  // "1e999" is too large for a double and is refused along with "inf" and "nan".
  const Case cases[] = {
      {" 1.5 ", '.', 1.5}, {"-2e3", '.', -2000}, {"+.5", '.', 0.5},    {"1,5", ',', 1.5},
      {"1,5", '.', {}},    {"1.5", ',', {}},     {"1.234,5", ',', {}}, {"1e999", '.', {}},
      {"nan", '.', {}},    {"inf", '.', {}},     {"0x10", '.', {}},    {"1 2", '.', {}},
      {"", '.', {}},       {"-", '.', {}},       {"12abc", '.', {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CellNumber(c.cell, c.mark), c.value) << "'" << c.cell << "' with " << c.mark;
  }
}

TEST(TableImport, QuotesKeepSeparatorsLineBreaksAndQuotesInsideACell) {
  TTableFormat format;
  format.Separator = TSeparator::Comma;
  const TTextTable table =
      SplitTable("\"a,b\",\"say \"\"hi\"\"\"\n\"two\nlines\",x\n last , 3 ,\n", format);
  ASSERT_EQ(table.Records.size(), 3u);
  EXPECT_EQ(table.RecordCells(0), (std::vector<std::string>{"a,b", "say \"hi\""}));
  EXPECT_EQ(table.RecordCells(1), (std::vector<std::string>{"two\nlines", "x"}));
  // The record after a quoted line break starts on the file's fourth line.
  EXPECT_EQ(table.Records[2].Line, 4);
  EXPECT_EQ(table.RecordCells(2), (std::vector<std::string>{"last", "3", ""}));
  // The trailing separator makes no column.
  EXPECT_EQ(table.ColumnCount, 2);
}

TEST(TableImport, EachCellIsReadOnceAsItsTextReadsByItself) {
  // Records of every separator, blanks around cells, quotes with text after them, empty
  // cells between tabs and cells that only look like numbers: the kind and the value the
  // split keeps are those of the cell's own text.
  struct Case {
    TSeparator separator;
    char mark;
    const char* text;
    std::vector<std::vector<std::string>> cells;
  };
  const Case cases[] = {
      {TSeparator::Tab, '.', "1\t\t2\n\t3\t\n", {{"1", "", "2"}, {"", "3", ""}}},
      {TSeparator::Comma, '.', " +.5 , \"2\" ,\"3\"x \n-0,1e-400,1e400\n",
       {{"+.5", "2", "3x"}, {"-0", "1e-400", "1e400"}}},
      {TSeparator::Semicolon, ',', "1,5;\"2,5\";1.5\r\n\"\";x\r\n", {{"1,5", "2,5", "1.5"}, {"", "x"}}},
      {TSeparator::Blanks, '.', "  1 \t 2   \"\"  \n3\t\"a b\"\n", {{"1", "2", ""}, {"3", "a b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TTextTable table = SplitTable(c.text, TTableFormat{c.separator, c.mark, false, 0});
    ASSERT_EQ(table.Records.size(), c.cells.size());
    for (std::size_t r = 0; r < c.cells.size(); ++r) {
      EXPECT_EQ(table.RecordCells(r), c.cells[r]);
      ASSERT_EQ(table.CellCount(r), c.cells[r].size());
      for (std::size_t k = 0; k < c.cells[r].size(); ++k) {
        const std::string& text = c.cells[r][k];
        const int column = static_cast<int>(k);
        const TTextCell cell = table.Cell(r, column);
        const std::optional<double> number = CellNumber(text, c.mark);
        EXPECT_EQ(cell.Kind, text.empty() ? TCellKind::Empty
                             : number     ? TCellKind::Number
                                          : TCellKind::Text)
            << "'" << text << "'";
        if (number) EXPECT_EQ(std::bit_cast<std::uint64_t>(cell.Number),
                              std::bit_cast<std::uint64_t>(*number));
        EXPECT_EQ(table.CellText(r, column), text);
      }
      EXPECT_EQ(table.Cell(r, static_cast<int>(c.cells[r].size())).Kind, TCellKind::Missing);
    }
  }
}

TEST(TableImport, NumbersAreTheCorrectlyRoundedValuesOfTheirDigits) {
  // Decimal texts of up to 25 digits and exponents near both ends of the range, against
  // strtod (which rounds correctly) in the "C" locale the test runs in.
  std::mt19937 random(20270104);
  const auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  for (int i = 0; i < 20000; ++i) {
    std::string text = pick(3) == 0 ? "-" : pick(4) == 0 ? "+" : "";
    const int digits = 1 + pick(25);
    const int point = pick(digits + 1);
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + pick(10));
    }
    if (pick(2) == 0) text += "e" + std::to_string(pick(2) == 0 ? pick(330) : -pick(345));
    const double expected = std::strtod(text.c_str(), nullptr);
    const std::optional<double> read = CellNumber(text, '.');
    if (!std::isfinite(expected)) {
      EXPECT_FALSE(read.has_value()) << text;
      continue;
    }
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(expected)) << text;
  }
}

TEST(TableImport, HeaderTextsBecomeDistinctFormulaNames) {
  std::vector<TNameChange> changes;
  // Names clash regardless of case, so "X" after "x" becomes "X_2", and the later "x_2" then has
  // to become "x_2_2". An empty header is named by its position, "Var3". The names "e", "Weight"
  // and "obs_pred" are not free for variables and get an underscore, and 40 letters are cut to 32.
  const std::vector<std::string> names = MakeVariableNames(
      {"x", "X", "", "e", "Weight", "obs_pred", "a b", "__k__", std::string(40, 'n'), "x_2"},
      changes);
  EXPECT_EQ(names, (std::vector<std::string>{"x", "X_2", "Var3", "e_", "Weight_", "obs_pred_",
                                             "a_b", "__k__", std::string(32, 'n'), "x_2_2"}));
  // Ten names go in, and only "x" and "__k__" stay as they are.
  EXPECT_EQ(changes.size(), 8u);
}

TEST(TableImport, DetectionLeavesBareNumbersAlone) {
  // Rows of numbers with mixed separators, as the plain paste reads them: no header, no
  // delimiter that every row shares.
  const TTableFormat mixed = DetectTableFormat("1,5;7\n2 6\n3 5\n");
  EXPECT_FALSE(mixed.HasHeader);
  EXPECT_EQ(mixed.Separator, TSeparator::Blanks);
  const TTableFormat tabs = DetectTableFormat("1\t2\n3\t4\n");
  EXPECT_FALSE(tabs.HasHeader);
  EXPECT_EQ(tabs.Separator, TSeparator::Tab);
  // Blank-separated numbers with decimal commas are not split at the commas.
  const TTableFormat commas = DetectTableFormat("1,5 2,5\n3,5 4,5\n");
  // Cutting at the commas would give three cells on both lines, such as "1", "5 2" and "5", so an
  // equal number of cells alone does not prove a separator.
  EXPECT_EQ(commas.Separator, TSeparator::Blanks);
  EXPECT_EQ(commas.DecimalMark, ',');
}

// One short row does not hand the table to a separator that splits nothing: the separator
// of the header and most rows wins, and the short row has an empty cell.
TEST(TableImport, AShortRowLeavesTheSeparatorOfTheOtherRows) {
  std::string fifty = "count,total\n";
  for (int i = 1; i <= 50; ++i) fifty += i == 20 ? "20\n" : std::to_string(i) + "," + std::to_string(3 * i) + "\n";
  struct Case {
    std::string text;
    int problemLine;
    int records;
  };
  const Case cases[] = {{"x,y\n1,2\n3\n7,8\n", 3, 3}, {fifty, 21, 50}};
  for (const Case& c : cases) {
    const TTableFormat format = DetectTableFormat(c.text);
    EXPECT_EQ(format.Separator, TSeparator::Comma);
    EXPECT_EQ(format.DecimalMark, '.');
    EXPECT_TRUE(format.HasHeader);
    const TTableImport import = PrepareImport(c.text, format, std::nullopt);
    EXPECT_EQ(import.Plan.RecordCount, c.records);
    EXPECT_EQ(import.Roles.X, std::vector<int>{0});
    EXPECT_EQ(import.Roles.Y, 1);
    ASSERT_EQ(import.Plan.Problems.size(), 1u);
    EXPECT_EQ(ProblemText(import.Plan.Problems[0]),
              "line " + std::to_string(c.problemLine) + ", column 2: empty cell");
  }
}

// Tables of a known format, each with one row damaged as files get damaged (a cell lost, a
// cell too many, two rows run together, a row cut short to one cell): the detection still
// finds the format the rest of the table is written in.
TEST(TableImport, TheFormatOfARandomlyDamagedTableIsStillFound) {
  std::mt19937 random(20270103);
  const auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  struct TWritten {
    TSeparator separator;
    char text;
    char decimalMark;
  };
  const TWritten formats[] = {{TSeparator::Comma, ',', '.'},
                              {TSeparator::Semicolon, ';', ','},
                              {TSeparator::Semicolon, ';', '.'},
                              {TSeparator::Tab, '\t', '.'},
                              {TSeparator::Tab, '\t', ','}};
  for (int round = 0; round < 300; ++round) {
    const TWritten& written = formats[pick(5)];
    const int columns = 2 + pick(3);
    const int rows = 3 + pick(40);
    const auto cell = [&](int row, int column) {
      std::string number = std::to_string(row * 10 + column);
      if (pick(2) == 0) number += std::string(1, written.decimalMark) + std::to_string(pick(100));
      return number;
    };
    std::vector<std::vector<std::string>> table;
    std::vector<std::string> header;
    for (int c = 0; c < columns; ++c) header.push_back("col" + std::to_string(c));
    table.push_back(header);
    for (int r = 0; r < rows; ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < columns; ++c) row.push_back(cell(r, c));
      table.push_back(row);
    }
    const std::vector<std::string> first = table[1];
    std::vector<std::string>& damaged = table[1 + static_cast<std::size_t>(pick(rows))];
    switch (pick(4)) {
      case 0:
        damaged.pop_back();
        break;
      case 1:
        damaged.push_back("9");
        break;
      case 2:
        damaged.insert(damaged.end(), first.begin(), first.end());
        break;
      default:
        damaged.resize(1);
        break;
    }
    std::string text;
    for (const std::vector<std::string>& row : table) {
      for (std::size_t c = 0; c < row.size(); ++c) text += (c > 0 ? std::string(1, written.text) : "") + row[c];
      text += "\n";
    }
    SCOPED_TRACE(text);
    const TTableFormat format = DetectTableFormat(text);
    ASSERT_EQ(format.Separator, written.separator);
    ASSERT_TRUE(format.HasHeader);
    if (written.decimalMark == ',') ASSERT_EQ(format.DecimalMark, ',');
  }
}

TEST(TableImport, CellsInMessagesShowTheirControlBytesAndAreCutAtACharacter) {
  std::string accents;
  for (int i = 0; i < 41; ++i) accents += "\u00e9";
  struct Case {
    std::string cell;
    std::string shown;
  };
  const Case cases[] = {
      {"n/a", "n/a"},
      {std::string("1\0", 2), "1\\x00"},
      {"a\tb\x7f", "a\\x09b\\x7F"},
      {"\xff", "\\xFF"},  // no UTF-8 character
      {std::string(40, 'z'), std::string(40, 'z')},
      {accents, accents.substr(0, 80) + "\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(CellTextForMessage(c.cell), c.shown);
}

TEST(TextEncoding, Utf8WithOrWithoutMarkAndLatin1) {
  EXPECT_EQ(DecodeTextFile("\xEF\xBB\xBFx\xC3\xA9"), "x\xC3\xA9");
  EXPECT_EQ(DecodeTextFile("x\xC3\xA9"), "x\xC3\xA9");
  EXPECT_EQ(DecodeTextFile("x\xE9"), "x\xC3\xA9");  // Latin-1 e acute
  EXPECT_EQ(SkipUtf8Bom("\xEF\xBB"), "\xEF\xBB");
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
  }
  EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80\xE2\x82\xAC"));
  using namespace std::string_literals;
  // A fault after a run of ASCII long enough to be checked in words, and one cut by the end.
  EXPECT_FALSE(IsValidUtf8("12345678,12345678\xC0\xAF,1"));
  EXPECT_FALSE(IsValidUtf8("12345678,\xE2\x82"));
  EXPECT_TRUE(IsValidUtf8("12345678,1234567\xC3\xA9,12345678"));
  // In place: the same text as a copy would be, for each kind of file.
  for (const std::string& bytes : {"\xEF\xBB\xBF" "12345678,x\xC3\xA9"s, "12345678,x\xE9"s,
                                   "\xFF\xFEx\0\xE9\0"s, ""s}) {
    std::string text = bytes;
    DecodeTextInPlace(text);
    EXPECT_EQ(text, DecodeTextFile(bytes)) << bytes;
  }
  // UTF-16 with its mark in both byte orders, a pair of units for U+1F600 among them, and a
  // lone surrogate and an odd last byte as U+FFFD.
  EXPECT_EQ(DecodeTextFile("\xFF\xFEx\0\xE9\0=\xD8\x00\xDE"s), "x\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(DecodeTextFile("\xFE\xFF\0x\xD8\x3D\0y\0"s), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

}  // namespace
}  // namespace sa

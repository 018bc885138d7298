// The fitted model's values on a table's rows, and their CSV text and that of the
// statistics beside them.

#include "data/Results.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sa {
namespace {

// The three rows cover the three outcomes: a full result, a failed evaluation, and a value whose
// relative residual does not exist. Row 0 gives ln(1) + 0.5 = 0.5, a residual of 2 - 0.5 = 1.5 and
// a relative one of 1.5 / 2 = 0.75, so the divisor is the observed Y. Row 2 has a residual of 0 -
// 0.5 = -0.5, but its Y of 0 leaves nothing to divide by.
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
  TFormula model;
  ASSERT_TRUE(model.Compile("ln(x)+c"));
  model.SetValue("c", 0.5);
  table.VarNames = {"x"};
  const std::vector<TRowResult> results = ComputeRowResults(table, model);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0].Evaluated);
  EXPECT_EQ(results[0].Yth, 0.5);
  EXPECT_EQ(results[0].Residual, 1.5);
  EXPECT_EQ(results[0].Relative(), 0.75);
  EXPECT_FALSE(results[1].Evaluated);
  EXPECT_FALSE(results[2].Relative().has_value());

  // The results were computed while the variable was called x; the header takes the name the table
  // holds at export and quotes it for its comma.
  table.VarNames = {"a,b"};
  EXPECT_EQ(ResultsCsv(table, results),
            "\"a,b\",Y,W,Yth,Residual,RelResidual,ConfidenceHalfWidth,PredictionHalfWidth\r\n"
            "1,2,1,0.5,1.5,0.75,,\r\n"
            "-1,1,1,,,,,\r\n"
            "1,0,0.5,0.5,-0.5,,,\r\n");
  // With no results at all the rows are still written with their X, Y and W, followed by five
  // empty cells, so each line keeps the header's eight columns.
  EXPECT_EQ(ResultsCsv(table, {}),
            "\"a,b\",Y,W,Yth,Residual,RelResidual,ConfidenceHalfWidth,PredictionHalfWidth\r\n"
            "1,2,1,,,,,\r\n-1,1,1,,,,,\r\n1,0,0.5,,,,,\r\n");
}

TEST(Results, EachRowsBandsFollowItsResidualsAndAreEmptyWithoutThem) {
  std::vector<TDataRec> rows(3, TDataRec(1));
  for (int i = 0; i < 3; ++i) {
    rows[static_cast<std::size_t>(i)].X = {double(i)};
    rows[static_cast<std::size_t>(i)].Y = 1.0;
  }
  TData table(1, rows);
  table.VarNames = {"x"};
  std::vector<TRowResult> results(3);
  // The arguments are the evaluated flag, Yth, residual, relative residual, confidence and
  // prediction half-widths. The last needs 17 digits to read back as the same double while 0.1
  // stays short, so rounding to a fixed number of digits would fail here.
  results[0] = {true, 0.75, 0.25, 0.25, 0.1, 0.30000000000000004};
  results[1] = {true, 1.0, 0.0, 0.0, std::nullopt, std::nullopt};  // a fit without statistics
  results[2].SetConfidence(0.5);  // no value: the row's cells stay empty together
  // Row 2 has a confidence half-width set but was never marked as evaluated, and its cell is
  // empty: the flag decides for the whole row.
  EXPECT_EQ(ResultsCsv(table, results),
            "x,Y,W,Yth,Residual,RelResidual,ConfidenceHalfWidth,PredictionHalfWidth\r\n"
            "0,1,1,0.75,0.25,0.25,0.1,0.30000000000000004\r\n"
            "1,1,1,1,0,0,,\r\n"
            "2,1,1,,,,,\r\n");
}

// The last column exists only when some row is marked; the tables of the tests above have no marks
// and no such column. An unmarked row beside marked ones gets an empty cell there.
TEST(Results, ExcludedRowsAreExportedWithTheirMarkInAColumnOfItsOwn) {
  std::vector<TDataRec> rows(3, TDataRec(1));
  for (int i = 0; i < 3; ++i) {
    rows[static_cast<std::size_t>(i)].X = {double(i)};
    rows[static_cast<std::size_t>(i)].Y = 1.0;
  }
  rows[1].Mark = TRowMark::Outlier;
  rows[2].Mark = TRowMark::Excluded;
  TData table(1, rows);
  table.VarNames = {"x"};
  std::vector<TRowResult> results(3);
  // An outlier with a result keeps its figures in the export: the mark is added to them and does
  // not blank them.
  results[1] = {true, 0.5, 0.5, 0.5, std::nullopt, std::nullopt};
  EXPECT_EQ(ResultsCsv(table, results),
            "x,Y,W,Yth,Residual,RelResidual,ConfidenceHalfWidth,PredictionHalfWidth,excluded\r\n"
            "0,1,1,,,,,,\r\n"
            "1,1,1,0.5,0.5,0.5,,,outlier\r\n"
            "2,1,1,,,,,,excluded\r\n");
}

TEST(Results, ARowKeepsEachSetValueExactlyAndLeavesTheOthersNone) {
  // NaN and infinities are values a model can give; they are kept, not taken for none.
  const double values[] = {0.0, -0.0, 1e-310, -2.5, HUGE_VAL, -HUGE_VAL, std::nan("")};
  using TSetter = void (TRowResult::*)(double);
  using TGetter = std::optional<double> (TRowResult::*)() const;
  // Setter and getter of one slot share an index, which is what lets the loops below expect a
  // value exactly where read == set.
  const std::pair<TSetter, TGetter> slots[] = {
      {&TRowResult::SetRelative, &TRowResult::Relative},
      {&TRowResult::SetConfidence, &TRowResult::Confidence},
      {&TRowResult::SetPrediction, &TRowResult::Prediction}};
  for (const double value : values) {
    for (std::size_t set = 0; set < std::size(slots); ++set) {
      TRowResult result;
      (result.*slots[set].first)(value);
      // Reading from a const copy checks that copying carries over both the values and which of
      // them are set.
      const TRowResult copy = result;
      for (std::size_t read = 0; read < std::size(slots); ++read) {
        const std::optional<double> got = (copy.*slots[read].second)();
        ASSERT_EQ(got.has_value(), read == set) << value << " " << set << " " << read;
        if (got) {
          // Bits are compared because == would reject a NaN equal to itself and would let -0.0
          // pass for 0.0.
          EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(value));
        }
      }
    }
  }
  // The constructor keeps the same distinction: a NaN passed in is a set value, nullopt is none.
  const TRowResult all(true, 1.0, 2.0, 3.0, std::nan(""), std::nullopt);
  EXPECT_EQ(all.Relative(), 3.0);
  EXPECT_TRUE(std::isnan(all.Confidence().value()));
  EXPECT_FALSE(all.Prediction());
}

// The section's columns are the table's statistic columns in its order, each cell its figure.
TEST(Results, TheParametersSectionListsTheStatisticColumnsOfTheTable) {
  TFitStatistics s;
  // The t and p figures come before the interval's bounds here, while the file lists the bounds
  // first. All the figures differ, so two swapped columns would show.
  s.Parameters = {{"a", 2.5, false, false, true, 0.125, 5.0, 2.1, 0.00025, 2.25, 2.75}};
  s.Correlation = {1.0};
  std::string header = "Parameter";
  std::string row = "a";
  for (const TParameterColumn& column : ParameterColumns()) {
    header += std::string(",") + column.Caption;
    char cell[32];
    // Plain to_chars gives the shortest text that reads back as the same double, which fits well
    // within 32 characters. It writes no terminating zero, so the cell ends at r.ptr.
    const std::to_chars_result r =
        std::to_chars(cell, cell + sizeof cell, column.Value(s.Parameters[0]));
    row += "," + std::string(cell, r.ptr);
  }
  const std::string text = StatisticsCsv(&s, {});
  // The row ends in a bare comma because a free parameter away from its bounds has an empty
  // Status.
  EXPECT_NE(text.find("Parameters\r\n" + header + ",Status\r\n" + row + ",\r\n"),
            std::string::npos)
      << text;
}

// Three parameters of each kind a report must tell apart, the correlations of the two
// with an error, and a note of the caller's that CSV must quote.
TEST(Results, TheStatisticsFileHoldsThePagesTablesInSectionsAndTheNotes) {
  const double nan = std::nan("");
  TFitStatistics s;
  s.Rows = 6;
  s.FreeParameters = 2;
  s.Rank = 2;
  s.Dof = 4;
  s.Rss = 0.5;
  s.S2 = 0.125;
  s.S = std::sqrt(0.125);
  s.R2 = 0.1 + 0.2;
  s.Parameters = {
      {"a", 2.5, false, false, true, 0.125, 5.0, 2.1, 0.00025, 2.25, 2.75},
      {"k", 1.0, true, false, false, nan, nan, nan, nan, nan, nan},
      {"b", -0.5, false, true, true, 0.25, 50.0, -2.0, 0.1, -1.25, 0.25},
  };
  // The matrix is stored row by row, 3 x 3: entries 2 and 6 are the pair a, b. The fixed k is NaN
  // throughout its row and column, even on the diagonal, and those cells come out empty.
  s.Correlation = {1.0, nan, -0.5, nan, nan, nan, -0.5, nan, 1.0};
  const std::string text = StatisticsCsv(&s, {"Figures \"of the past\", not of now"});

  const std::string parameters =
      "\xEF\xBB\xBFParameters\r\n"
      "Parameter,Value,Std. error,Rel. error %,95% low,95% high,t,p,Status\r\n"
      "a,2.5,0.125,5,2.25,2.75,2.1,0.00025,\r\n"
      "k,1,,,,,,,fixed\r\n"
      "b,-0.5,0.25,50,-1.25,0.25,-2,0.1,on a bound\r\n"
      "\r\n"
      "Goodness of fit\r\n"
      "Figure,Value\r\n"
      "Observations N,6\r\n";
  // Comparing the start of the text, not searching for it, pins the byte order mark and the order
  // of the first two sections.
  EXPECT_EQ(text.substr(0, parameters.size()), parameters);
  EXPECT_NE(text.find("\r\nResidual variance s\u00b2,0.125\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nR\u00b2,0.30000000000000004\r\n"), std::string::npos);
  const std::string correlation =
      "\r\n\r\nCorrelation of the parameters\r\n"
      ",a,k,b\r\n"
      "a,1,,-0.5\r\n"
      "k,,,\r\n"
      "b,-0.5,,1\r\n"
      "\r\n"
      "Notes\r\n"
      "\"Figures \"\"of the past\"\", not of now\"\r\n";
  const std::size_t at = text.find(correlation);
  ASSERT_NE(at, std::string::npos);
  // The statistics' own notes (the fixed and the bounded parameter) follow the caller's.
  std::size_t lines = 0;
  // Each note takes one line, so the line ends after the caller's note count the statistics' own
  // notes.
  for (std::size_t i = at + correlation.size(); i < text.size(); ++i) lines += text[i] == '\n';
  EXPECT_EQ(lines, StatisticsNotes(s).size());
  // Without this, the comparison above would also hold if both counts were zero.
  EXPECT_GT(lines, 0u);

  // Missing statistics keep the parameters' names and values; their figures are empty.
  const TFitStatistics missing = MissingStatistics(
      {{"a", 2.5, false, false}, {"b", 1.0, false, false}}, TStatisticsGap::NotFinite);
  const std::string gap = StatisticsCsv(&missing, {});
  EXPECT_NE(gap.find("\r\na,2.5,,,,,,,\r\n"), std::string::npos);
  EXPECT_NE(gap.find("\r\nResidual sum of squares,\r\n"), std::string::npos);
  EXPECT_NE(gap.find("\r\nNotes\r\n\"No statistics: "), std::string::npos);

  // Without statistics only the notes section is left, still after the byte order mark; this note
  // has nothing to quote.
  EXPECT_EQ(StatisticsCsv(nullptr, {"No fit has run yet."}),
            "\xEF\xBB\xBFNotes\r\nNo fit has run yet.\r\n");
}

// A robust loss's scale ends the goodness of fit, the row the window's page shows; the
// other losses' files stay as they were.
TEST(Results, TheStatisticsFileEndsTheFiguresWithTheRobustScale) {
  TFitStatistics s;
  s.Rows = 6;
  s.FreeParameters = 2;
  s.Rank = 2;
  s.Dof = 4;
  s.Parameters = {{"a", 2.5, false, false, true, 0.125, 5.0, 2.1, 0.00025, 2.25, 2.75}};
  s.Correlation = {1.0};
  const std::string plain = StatisticsCsv(&s, {});
  const std::string robust = StatisticsCsv(&s, {}, 0.1 + 0.2);
  // A scale of 0 means no robust loss: the file equals the one written without the argument.
  EXPECT_EQ(StatisticsCsv(&s, {}, 0.0), plain);
  const std::string lastFigure = "\r\nStudent t quantile (95 %)," ;
  const std::size_t at = plain.find(lastFigure);
  ASSERT_NE(at, std::string::npos) << plain;
  // The searched text itself begins with a line break, so the search for the row's end starts
  // behind it; the + 2 steps over that end to where the new row belongs.
  const std::size_t end = plain.find("\r\n", at + lastFigure.size()) + 2;
  EXPECT_EQ(robust, plain.substr(0, end) + "Robust scale c,0.30000000000000004\r\n" +
                        plain.substr(end));
}

TEST(Results, TheStatisticsFileIsNamedAfterTheResultsFile) {
  // The suffix goes before the last dot of the file name proper. A dot in a directory does not
  // count, nor does one that starts the name, while a trailing dot does and stays at the end.
  const std::pair<const char*, const char*> cases[] = {
      {"fit.csv", "fit-statistics.csv"},
      {"/home/me/runs/fit.csv", "/home/me/runs/fit-statistics.csv"},
      {"dir.v2/fit", "dir.v2/fit-statistics"},
      {"fit.2024.csv", "fit.2024-statistics.csv"},
      {"/tmp/.csv", "/tmp/.csv-statistics"},
      {"fit.", "fit-statistics."},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(StatisticsFileName(given), expected) << given;
}

}  // namespace
}  // namespace sa

// Reading rows of numbers from text: the line reader, the column counter, the table
// builder over any line source, and the text-to-table part of pasting.

#include "data/Import.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "base/Messages.h"

namespace sa {
namespace {

using test::TMessageRecorder;
using Lines = std::vector<std::string>;

// Follows text on its way to a data table: one line becomes a row, raw text becomes lines, lines
// give the row and variable counts, a line source fills a table, and pasted text goes through all
// of it and gets its variables named. ParseDataLine reports bad input by throwing, while the
// counting, table and paste functions show a message and return nothing. Tests of those messages
// construct a TMessageRecorder before the call and read its entries afterwards. A weight of zero
// or less is no refusal: it stays in the row and only raises a flag in TReadNotes, which is shown
// separately.
TEST(ParseDataLine, ReadsVariablesObservationAndOptionalWeight) {
  struct Case {
    const char* line;
    int varCount;
    std::vector<double> x;
    double y;
    double w;
    bool weightNoted;
  };
  // With varCount 1 the first number is X, the second Y and the third W, and W is 1 when there is
  // no third. In "1.5.3 4" the run yields 1.5 and its rest ".3" starts no new number, so Y is 4. A
  // weight of 0 or -3 is kept as read and raises the note.
  const Case cases[] = {
      {"1\t2", 1, {1}, 2, 1, false},
      {"1,5;7", 1, {1}, 5, 7, false},  // comma and semicolon separate
      {"1E-6\t2\t1", 1, {1e-6}, 2, 1, false},
      {"1 2 0", 1, {1}, 2, 0, true},
      {"1 2 -3", 1, {1}, 2, -3, true},
      {"-1.5 +.5", 1, {-1.5}, 0.5, 1, false},
      {"1-2\t3", 1, {1}, 3, 1, false},  // a sign inside a run starts no number
      {"1.5.3 4", 1, {1.5}, 4, 1, false},
      {"1 2 3 4 5", 1, {1}, 2, 3, false},  // numbers after W are ignored
      {"1 2 -", 1, {1}, 2, 1, false},      // an unreadable W is no W
      {"1 2 x", 1, {1}, 2, 1, false},
      {"2e 3", 1, {2}, 3, 1, false},  // an 'e' without digits separates
      {"1e5x2", 1, {1e5}, 2, 1, false},
      {"2.5e+2;1E2", 1, {250}, 100, 1, false},
      {"x1y2z", 1, {1}, 2, 1, false},  // letters separate
      {"7", 0, {}, 7, 1, false},
      {"1 2 3 4", 2, {1, 2}, 3, 4, false},
      {"a=1, b=2, c=3", 2, {1, 2}, 3, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Fresh for each case, so a flag raised by one line cannot carry over and hide that the next
    // line raised none.
    TReadNotes notes;
    const TDataRec row = ParseDataLine(c.line, c.varCount, notes);
    EXPECT_EQ(row.n, c.varCount);
    EXPECT_EQ(row.X, c.x);
    EXPECT_EQ(row.Y, c.y);
    EXPECT_EQ(row.W, c.w);
    EXPECT_EQ(notes.nonPositiveWeightSeen, c.weightNoted);
  }
}

// The thrown text has no full stop, whereas the message ParseDataRows shows for a bad row is
// "Invalid Data." with one. Both forms are compared exactly in these tests.
TEST(ParseDataLine, MissingOrUnreadableVariableOrObservationIsInvalidData) {
  struct Case {
    const char* line;
    int varCount;
  };
  // A line needs varCount + 1 readable numbers: "1 2" serves one variable but fails for two,
  // because nothing is left for Y. "1e+ 3" is refused although "2e 3" above reads as 2 and 3, so a
  // sign after the 'e' makes a difference. The counts -1 and INT_MAX must end in the same error as
  // a short line.
  const Case cases[] = {
      {"", 0},    {"", 1},    {"1", 1},     {"- 2", 1},  {"1 -", 1},       {". 2", 1},
      {"a b", 0}, {"1 2", 2}, {"1e+ 3", 1}, {"1 2", -1}, {"1 2", INT_MAX},
  };
  for (const Case& c : cases) {
    TReadNotes notes;
    try {
      ParseDataLine(c.line, c.varCount, notes);
      // Reached only when the call returns without throwing. An exception of a type other than
      // TError is not caught here and fails the test as well.
      ADD_FAILURE() << "\"" << c.line << "\" with " << c.varCount << " variables was read";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), "Invalid Data") << c.line;
    }
  }
}

// Parsing records the weight note and leaves the showing to ShowReadNotes, which lets a caller
// read many rows with one set of notes and show the message once.
TEST(ParseDataLine, ShowsNothingItself) {
  TMessageRecorder messages;
  TReadNotes notes;
  ParseDataLine("1 2 0", 1, notes);
  EXPECT_TRUE(messages.entries.empty());
  EXPECT_TRUE(notes.nonPositiveWeightSeen);
  ShowReadNotes(notes);
  EXPECT_EQ(messages.Texts("error"), Lines{"w>0"});
  // Without the clearing, the "w>0" entry recorded above would still be there and the check for
  // silence on empty notes would fail.
  messages.Clear();
  ShowReadNotes(TReadNotes{});
  EXPECT_TRUE(messages.entries.empty());
}

TEST(TrimLine, RemovesCodesUpToBlankAtBothEndsOnly) {
  EXPECT_EQ(TrimLine(std::string("\x01\t 1 2 \r\n\0", 9)), "1 2");
  EXPECT_EQ(TrimLine("  \t "), "");
  // The literal is cut in two because a hex escape swallows every hex digit after it: written
  // together, \x7f1 would be a single escape. The code 0x7f lies above the blank, so it is not
  // trimmed.
  EXPECT_EQ(TrimLine("\x7f"
                     "1\x7f"),
            "\x7f"
            "1\x7f");
  EXPECT_EQ(TrimLine("a \t b"), "a \t b");
}

TEST(SplitLines, EachBreakKindEndsALineAndAFinalBreakAddsNone) {
  struct Case {
    std::string_view text;
    Lines lines;
  };
  // CR followed by LF is one break, but LF followed by CR is two: in "a\n\r" the LF ends "a" and
  // the CR ends an empty line. By the same rule "a\r\r\nb" has a lone CR and then a pair, which
  // gives three lines. Empty text has no line at all, while a single "\n" has one empty line.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r", {"a"}},
      {"\n", {""}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n\r", {"a", ""}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\r\r\nb", {"a", "", "b"}},
      // A UTF-8 byte-order mark at the start belongs to no line; anywhere else it stays.
      {"\xEF\xBB\xBF"
       "1\t2\n3\t4",
       {"1\t2", "3\t4"}},
      {"\xEF\xBB\xBF", {}},
      // A second mark (some tools add one to a text that has one) goes too, so a text
      // written back from its lines splits into the same lines again.
      {"\xEF\xBB\xBF\xEF\xBB\xBF"
       "a",
       {"a"}},
      {"a\n\xEF\xBB\xBF"
       "b",
       {"a",
        "\xEF\xBB\xBF"
        "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
}

// The variable count is the smallest count of numbers on a non-empty line, less one for Y and less
// one more when weights are expected. The row count is simply the number of lines.
TEST(CountDataColumns, TheShortestLineSetsTheColumns) {
  struct Case {
    Lines lines;
    bool weights;
    int rows;
    int vars;
  };
  // Lines with 3, 2 and 4 numbers have a minimum of 2, which leaves one variable beside Y. Four
  // numbers per line with weights leave 4 - 2 = 2 variables, and one number per line without
  // weights leaves 0, which is accepted.
  const std::vector<Case> cases = {
      {{"1\t2", "3\t4", "5\t6"}, false, 3, 1},
      {{"1 2 3", "1 2", "1 2 3 4"}, false, 3, 1},
      {{"1E-6\t2\t1", "1 2 3", "4 5 6"}, true, 3, 1},
      {{"1 2 3 4", "1 2 3 4", "1 2 3 4"}, true, 3, 2},
      {{"1", "2", "3"}, false, 3, 0},
      {{"1 2", "", "3 4", "5 6"}, false, 4, 1},  // an empty line is a row, not a count
      {{"1-2 3", "1 2", "1 2"}, false, 3, 1},
      {{"1e5 2", "3 4", "5 6"}, false, 3, 1},
  };
  for (const Case& c : cases) {
    TMessageRecorder messages;
    // A copy, since CountDataColumns trims the lines it is given and the cases are const.
    Lines lines = c.lines;
    const std::optional<TColumnCount> counts = CountDataColumns(lines, c.weights);
    // Stops the test before the empty optional would be dereferenced below.
    ASSERT_TRUE(counts.has_value()) << c.lines[0];
    EXPECT_EQ(counts->rowCount, c.rows) << c.lines[0];
    EXPECT_EQ(counts->varCount, c.vars) << c.lines[0];
    EXPECT_TRUE(messages.entries.empty());
  }
}

// The order of the rules shows in the last case: "x" and "y" are too few lines and also hold no
// numbers, and the message is the reading error. The line count is therefore judged only after the
// numbers have been.
TEST(CountDataColumns, RefusesWithTheMessageOfTheFirstRuleBroken) {
  struct Case {
    Lines lines;
    bool weights;
    const char* message;
  };
  const char* readingError = "Reading Error";
  const char* tooFew = "number count in one line must be at least more than 3";
  // With weights, one number per line would leave 1 - 2 = -1 variables, hence the reading error.
  // Two good lines are refused for their number, while the accepted cases above show that three
  // are enough.
  const std::vector<Case> cases = {
      {{}, false, readingError},
      {{"", " ", "\t"}, false, readingError},
      {{"x\ty", "1\t2", "3\t4", "5\t6"}, false, readingError},  // a header line
      {{"1 2", "3 4", "n/a"}, true, readingError},
      {{"1", "2", "3"}, true, readingError},  // no room for both Y and W
      {{"1\t2", "3\t4"}, false, tooFew},
      {{"1 2 3 4 5 6"}, false, tooFew},  // lines are counted, not numbers
      {{"x", "y"}, false, readingError},
  };
  for (const Case& c : cases) {
    TMessageRecorder messages;
    Lines lines = c.lines;
    EXPECT_FALSE(CountDataColumns(lines, c.weights).has_value());
    // An empty list has no first line to print, so the failure text needs a substitute for it.
    EXPECT_EQ(messages.Texts("error"), Lines{c.message})
        << (c.lines.empty() ? "<no lines>" : c.lines[0]);
    EXPECT_EQ(messages.entries.size(), 1u);
  }
}

// The caller's own vector is rewritten. A line of blanks becomes an empty string but stays in the
// list, so the index of each line still matches its row.
TEST(CountDataColumns, TrimsEveryLineInPlace) {
  TMessageRecorder messages;
  Lines lines = {" 1 2\t",
                 "\x01"
                 "3 4",
                 "5 6\r", "   "};
  ASSERT_TRUE(CountDataColumns(lines, false).has_value());
  EXPECT_EQ(lines, (Lines{"1 2", "3 4", "5 6", ""}));
}

// A line source that counts how often it is asked, as the ".sa" reader's "RowN" lookup.
struct CountingSource {
  Lines lines;
  int calls = 0;
  // The returned function holds a pointer to this object, so the object must outlive it and stay
  // where it is. An index past the last line gives an empty string, which the row parser refuses;
  // this is how a row that does not exist comes to light.
  TLineSource Source() {
    return [this](int i) {
      ++calls;
      return i < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(i)]
                                                : std::string();
    };
  }
};

TEST(ParseDataRows, BuildsEveryRowFromItsSourceLine) {
  TMessageRecorder messages;
  CountingSource src{{"  1 2 3\t", "4;5", "6 7 0.5"}};
  const std::unique_ptr<TData> t = ParseDataRows(src.Source(), 3, 1);
  ASSERT_NE(t, nullptr);
  // One request per row: the builder neither looks ahead nor asks twice for the same line.
  EXPECT_EQ(src.calls, 3);
  EXPECT_EQ(t->RowCount, 3);
  EXPECT_EQ(t->VarCount, 1);
  const double x[] = {1, 4, 6}, y[] = {2, 5, 7}, w[] = {3, 1, 0.5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t->GetRow(i).n, 1);
    EXPECT_EQ(t->GetRow(i).X[0], x[i]);
    EXPECT_EQ(t->GetRow(i).Y, y[i]);
    EXPECT_EQ(t->GetRow(i).W, w[i]);
  }
  EXPECT_EQ(t->LossFormula, "Obs_Pred");
  EXPECT_TRUE(t->VarNames.empty());  // naming is the caller's choice
  EXPECT_TRUE(messages.entries.empty());
}

// Given a list instead of a source, ParseDataRows writes the trimmed texts back into the caller's
// vector, as CountDataColumns does.
TEST(ParseDataRows, AListOfLinesKeepsItsTrimmedTexts) {
  TMessageRecorder messages;
  Lines lines = {" 1 2 ", "3 4\t",
                 "\x02"
                 "5 6"};
  const std::unique_ptr<TData> t = ParseDataRows(lines, 3, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(lines, (Lines{"1 2", "3 4", "5 6"}));
  EXPECT_EQ(t->GetRow(2).Y, 6.0);
  // More rows than lines: the missing line is no row.
  EXPECT_EQ(ParseDataRows(lines, 4, 1), nullptr);
  EXPECT_EQ(messages.Texts("exception"), Lines{"Invalid Data."});
}

// An empty table differs from a failure: the pointer is not null and keeps the variable count, and
// the source is never asked.
TEST(ParseDataRows, ZeroRowsGiveAnEmptyTable) {
  TMessageRecorder messages;
  CountingSource src;
  const std::unique_ptr<TData> t = ParseDataRows(src.Source(), 0, 2);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->RowCount, 0);
  EXPECT_EQ(t->VarCount, 2);
  EXPECT_EQ(src.calls, 0);
  EXPECT_TRUE(messages.entries.empty());
}

TEST(ParseDataRows, AnUnreadableRowStopsTheReadingAndGivesNoTable) {
  TMessageRecorder messages;
  CountingSource src{{"1 2", "3 4", "oops", "7 8", "9 10"}};
  EXPECT_EQ(ParseDataRows(src.Source(), 5, 1), nullptr);
  EXPECT_EQ(src.calls, 3);  // the rows after the failing one are not read
  EXPECT_EQ(messages.Texts("exception"), Lines{"Invalid Data."});
  EXPECT_EQ(messages.entries.size(), 1u);
}

// Both counts are checked before any line is requested, hence zero calls. The pair {3, -2} asks
// for exactly the rows that exist, so only its variable count can be the cause.
TEST(ParseDataRows, NegativeCountsGiveNoTable) {
  for (const auto& [rows, vars] : std::vector<std::pair<int, int>>{{-1, 1}, {3, -2}}) {
    TMessageRecorder messages;
    CountingSource src{{"1 2", "3 4", "5 6"}};
    EXPECT_EQ(ParseDataRows(src.Source(), rows, vars), nullptr);
    EXPECT_EQ(messages.Texts("exception"), Lines{"Invalid Data."});
    EXPECT_EQ(src.calls, 0);
  }
}

TEST(ParseDataRows, CountsOfADamagedFileCostOnlyTheRowsThatExist) {
  TMessageRecorder messages;
  // A row count near INT_MAX must fail at the first missing row, not allocate 2^31 rows.
  CountingSource src{{"1 2", "3 4", "5 6"}};
  EXPECT_EQ(ParseDataRows(src.Source(), INT_MAX, 1), nullptr);
  // Three calls return lines and the fourth returns the empty string on which the reading ends.
  EXPECT_EQ(src.calls, 4);
  // Nor may a huge variable count allocate its X array for a short line.
  CountingSource wide{{"1 2"}};
  EXPECT_EQ(ParseDataRows(wide.Source(), 1, INT_MAX), nullptr);
  EXPECT_EQ(messages.Texts("exception"), (Lines{"Invalid Data.", "Invalid Data."}));
}

TEST(ParseDataRows, NonPositiveWeightsAreKeptAndShownOncePerReading) {
  TMessageRecorder messages;
  // Of the 1000 rows, 998 have weight 0 and one has -1, so 999 rows raise the flag, yet a single
  // message is expected.
  Lines zeros(1000, "1 2 0");
  zeros[500] = "1 2 -1";
  zeros[999] = "1 2 3";
  CountingSource src{zeros};
  const std::unique_ptr<TData> t = ParseDataRows(src.Source(), 1000, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetRow(0).W, 0.0);
  EXPECT_EQ(t->GetRow(500).W, -1.0);
  EXPECT_EQ(t->GetRow(999).W, 3.0);
  EXPECT_EQ(messages.Texts(), Lines{"w>0"});
  EXPECT_EQ(messages.entries[0].kind, "error");

  // Every reading shows it anew; one that then fails shows both, in that order.
  messages.Clear();
  // The first row raises the weight note and the second fails. The note is still shown, although
  // no table results.
  CountingSource bad{{"1 2 0", "x"}};
  EXPECT_EQ(ParseDataRows(bad.Source(), 2, 1), nullptr);
  EXPECT_EQ(messages.Texts(), (Lines{"w>0", "Invalid Data."}));
}

TEST(PasteDataFromText, BuildsANamedTableWithoutWeightsExpected) {
  TMessageRecorder messages;
  const std::unique_ptr<TData> t = PasteDataFromText("1\t2\r\n3\t4\r\n5\t6\r\n");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->RowCount, 3);  // the final break adds no row
  EXPECT_EQ(t->VarCount, 1);
  EXPECT_EQ(t->VarNames, Lines{"Var1"});
  // Row i holds 2i + 1 and 2i + 2: the rows are 1 2, 3 4 and 5 6.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t->GetRow(i).X[0], 2 * i + 1);
    EXPECT_EQ(t->GetRow(i).Y, 2 * i + 2);
    EXPECT_EQ(t->GetRow(i).W, 1.0);
  }
  EXPECT_TRUE(messages.entries.empty());
}

TEST(PasteDataFromText, ALineWithOneNumberMoreGivesItsWeight) {
  TMessageRecorder messages;
  // Lone CRs and a final LF break this text into four lines. The shortest line has two numbers, so
  // there is one variable; a third number becomes the weight, and the 9 in "6 7 8 9" is ignored.
  const std::unique_ptr<TData> t = PasteDataFromText("1 2 3\r4 5\r6 7 8 9\r10 11\n");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->RowCount, 4);
  EXPECT_EQ(t->VarNames, Lines{"Var1"});
  EXPECT_EQ(t->GetRow(0).W, 3.0);
  EXPECT_EQ(t->GetRow(1).W, 1.0);
  EXPECT_EQ(t->GetRow(2).W, 8.0);
  EXPECT_EQ(t->GetRow(3).Y, 11.0);
}

// Four numbers on each line are read as three variables and Y. The paste does not take the last
// one for a weight, however regular the columns are.
TEST(PasteDataFromText, NamesEveryVariable) {
  TMessageRecorder messages;
  const std::unique_ptr<TData> t = PasteDataFromText("1 2 3 4\n5 6 7 8\n9 10 11 12\n");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->VarCount, 3);
  EXPECT_EQ(t->VarNames, (Lines{"Var1", "Var2", "Var3"}));
  EXPECT_EQ(t->GetRow(2).X, (std::vector<double>{9, 10, 11}));
  EXPECT_EQ(t->GetRow(2).Y, 12.0);
}

TEST(PasteDataFromText, RefusedTextsShowOneMessageAndGiveNoTable) {
  struct Case {
    std::string_view text;
    std::vector<TMessageRecorder::TEntry> shown;
  };
  // The kind tells which step refused: "error" comes from counting the columns, "exception" from
  // parsing the rows. The text with an empty line in the middle passes the count, since that line
  // is a row without numbers, and fails only when the row is parsed. Empty text gives no table and
  // no message.
  const Case cases[] = {
      {"", {}},
      {"1\t2\n3\t4\n", {{"error", "number count in one line must be at least more than 3"}}},
      {"x\ty\n1\t2\n3\t4\n5\t6\n", {{"error", "Reading Error"}}},
      {"\r\n\r\n\r\n", {{"error", "Reading Error"}}},
      {"1 2\n\n3 4\n5 6\n", {{"exception", "Invalid Data."}}},
      {"1 2\n- 4\n5 6\n", {{"exception", "Invalid Data."}}},
  };
  for (const Case& c : cases) {
    TMessageRecorder messages;
    EXPECT_EQ(PasteDataFromText(c.text), nullptr) << c.text;
    // Must hold before the loop, which indexes both lists by the length of the expected one.
    ASSERT_EQ(messages.entries.size(), c.shown.size()) << c.text;
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
      EXPECT_EQ(messages.entries[i].kind, c.shown[i].kind) << c.text;
      EXPECT_EQ(messages.entries[i].text, c.shown[i].text) << c.text;
    }
  }
}

}  // namespace
}  // namespace sa

// Paste Data over every kind of clipboard text: bare numbers as the number reader reads
// them, tables through the table import with its questions and notes.

#include "data/PasteTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "data/Import.h"

namespace sa {
namespace {

using test::TMessageRecorder;

// Pastes clipboard text with PasteTableFromText and checks which of two ways it took. Bare numbers
// must give the same table and messages as PasteDataFromText, including the refusals. Text with a
// header goes through the table import, which reports renamed and unused columns in one message
// and asks before it leaves out rows with problem cells. The answers to that question are put into
// the recorder before the call.
TEST(PasteTable, BareNumbersPasteAsTheNumberReaderReadsThem) {
  for (const char* text : {"1\t2\n3\t4\n5\t6\n", "1,5;7\n2 6\n3 5\n", "1 2 3\n4 5 6\n7 8 9\n",
                           "1\t2\n\n3\t4\n5\t6\n", "1\t2\n3\t4\n"}) {
    SCOPED_TRACE(text);
    TMessageRecorder pasted;
    const std::unique_ptr<TData> table = PasteTableFromText(text);
    // Copied before the second recorder exists and the second reading runs, so the two lists of
    // messages stay apart.
    const std::vector<TMessageRecorder::TEntry> pastedMessages = pasted.entries;
    TMessageRecorder read;
    const std::unique_ptr<TData> expected = PasteDataFromText(text);
    // Once this holds, testing table alone for null also covers expected.
    ASSERT_EQ(table == nullptr, expected == nullptr);
    ASSERT_EQ(pastedMessages.size(), read.entries.size());
    for (std::size_t i = 0; i < read.entries.size(); ++i) {
      EXPECT_EQ(pastedMessages[i].text, read.entries[i].text);
    }
    if (!table) continue;
    EXPECT_EQ(table->VarNames, expected->VarNames);
    for (int r = 0; r < table->RowCount; ++r) {
      EXPECT_EQ(table->Rows[r].X, expected->Rows[r].X);
      EXPECT_EQ(table->Rows[r].Y, expected->Rows[r].Y);
      EXPECT_EQ(table->Rows[r].W, expected->Rows[r].W);
    }
  }
}

TEST(PasteTable, ATableShowsItsRenamedAndUnusedColumnsOnce) {
  TMessageRecorder messages;
  // The semicolon separates the cells, so the comma in "0,5" is the decimal mark. Of the two
  // columns with numbers, the last one becomes Y.
  const std::unique_ptr<TData> table =
      PasteTableFromText("when;dose (mg);effect\r\nMon;0,5;1,25\r\nTue;1,5;2\r\n");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->VarNames, std::vector<std::string>{"dose_mg"});
  EXPECT_EQ(table->Rows[1].X, std::vector<double>{1.5});
  EXPECT_EQ(table->Rows[1].Y, 2.0);
  EXPECT_EQ(messages.Texts("info"),
            std::vector<std::string>{"Columns renamed to valid variable names:\n"
                                     "dose (mg) -> dose_mg\n\n"
                                     "Columns without numbers, not used:\nwhen"});
}

TEST(PasteTable, ProblemCellsAreListedAndTheirRowsLeftOutOnlyWhenAgreed) {
  const char* text = "x,y\n1,2\n2,\n3,4\n";
  {
    TMessageRecorder messages;
    // Cancel refuses the whole paste: the result is null, not a table of the good rows.
    messages.answers = {TAnswer::Cancel};
    EXPECT_EQ(PasteTableFromText(text), nullptr);
    EXPECT_EQ(messages.Texts("ask"),
              std::vector<std::string>{
                  "line 3, column 2: empty cell\n\nLeave out these rows and paste the others?"});
  }
  TMessageRecorder messages;
  messages.answers = {TAnswer::Ok};
  const std::unique_ptr<TData> table = PasteTableFromText(text);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->RowCount, 2);
  EXPECT_EQ(table->Rows[1].Y, 4.0);

  // A text the table import refuses shows why and pastes nothing.
  TMessageRecorder refused;
  EXPECT_EQ(PasteTableFromText("x,y\n\"1,2\n"), nullptr);
  EXPECT_EQ(refused.Texts("error"), std::vector<std::string>{"line 2: a quote is not closed"});
}

}  // namespace
}  // namespace sa

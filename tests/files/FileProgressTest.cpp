// Long file work tells how far it is and stops when told to: a cancelled open gives no table
// and no message, a cancelled save leaves the old file byte for byte and no temporary file,
// a cancelled import step gives nothing; work that goes on writes and reads what it would
// without a progress report.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FileFixtures.h"
#include "MessageRecorder.h"
#include "base/WorkProgress.h"
#include "data/TableImport.h"
#include "files/ProjectFile.h"
#include "files/TableFile.h"

namespace sa {
namespace {

using test::ReadBytes;
using test::TTempFolder;

// rows rows of one variable, enough for several progress reports per stage.
TData RowsTable(int rows) {
  TData table(rows, 1);
  for (int i = 0; i < rows; ++i) {
    table.Rows[static_cast<std::size_t>(i)].X = {i * 0.25};
    table.Rows[static_cast<std::size_t>(i)].Y = 1.0 + i % 7;
    table.Rows[static_cast<std::size_t>(i)].W = 1.0 + i % 2;
  }
  table.VarNames = {"x"};
  table.Formula = "a*x+b\r\n";
  table.LossFormula = "Obs_Pred*\r\nWeight";
  return table;
}

// A report that records every fraction and asks to stop at the call numbered cancelAt
// (from 1; 0 never stops).
struct TRecordedProgress {
  explicit TRecordedProgress(int cancelAt = 0)
      : progress([this, cancelAt](double fraction) {
          fractions.push_back(fraction);
          return cancelAt == 0 || static_cast<int>(fractions.size()) < cancelAt;
        }) {}
  std::vector<double> fractions;
  TWorkProgress progress;
};

struct TFormatCase {
  const char* name;
  int cancelAt;  // the report call that cancels
};

// Both formats, cancelled at the first report and at one in the middle of the rows.
const TFormatCase kCancelCases[] = {
    {"project.sa", 1},
    {"project.sa", 4},
    {"project.txt", 1},
    {"project.txt", 4},
};

TEST(FileProgress, ACancelledOpenGivesNoTableNoMessageAndKeepsTheIndexes) {
  for (const TFormatCase& c : kCancelCases) {
    SCOPED_TRACE(std::string(c.name) + " cancelled at report " + std::to_string(c.cancelAt));
    TTempFolder folder;
    const std::string path = folder.File(c.name);
    TData table = RowsTable(20000);
    ASSERT_TRUE(WriteProjectFile(table, path, {3, 1, 7}));

    test::TMessageRecorder messages;
    TRecordedProgress recorded(c.cancelAt);
    TProjectIndexes indexes{6, 4, 2};
    EXPECT_EQ(ReadProjectFile(path, indexes, &recorded.progress), nullptr);
    EXPECT_TRUE(recorded.progress.Cancelled());
    EXPECT_EQ(static_cast<int>(recorded.fractions.size()), c.cancelAt);
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_EQ(indexes.LossIndex, 6);
    EXPECT_EQ(indexes.MethodIndex, 4);
    EXPECT_EQ(indexes.ScheduleIndex, 2);
  }
}

TEST(FileProgress, ACancelledSaveLeavesTheOldFileByteForByteAndNoTemporaryFile) {
  for (const TFormatCase& c : kCancelCases) {
    SCOPED_TRACE(std::string(c.name) + " cancelled at report " + std::to_string(c.cancelAt));
    TTempFolder folder;
    const std::string path = folder.File(c.name);
    TData old = test::SmallTable();
    ASSERT_TRUE(WriteProjectFile(old, path, {3, 1, 7}));
    const std::string before = ReadBytes(path);

    TData table = RowsTable(20000);
    TRecordedProgress recorded(c.cancelAt);
    EXPECT_FALSE(WriteProjectFile(table, path, {0, 0, 0}, &recorded.progress));
    EXPECT_TRUE(recorded.progress.Cancelled());
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{c.name});
    // The plain text writer changes the loss formula only for a save that took place.
    EXPECT_EQ(table.LossFormula, "Obs_Pred*\r\nWeight");

    // A first save that is cancelled leaves no file at all.
    const std::string fresh = folder.File(std::string("fresh_") + c.name);
    TRecordedProgress first(1);
    EXPECT_FALSE(WriteProjectFile(table, fresh, {}, &first.progress));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{c.name});
  }
}

TEST(FileProgress, WorkThatGoesOnReportsRisingFractionsAndGivesWhatItGivesWithoutThem) {
  for (const char* name : {"project.sa", "project.txt"}) {
    SCOPED_TRACE(name);
    TTempFolder folder;
    TData table = RowsTable(20000);
    const std::string quiet = folder.File(std::string("quiet_") + name);
    const std::string reported = folder.File(std::string("reported_") + name);
    ASSERT_TRUE(WriteProjectFile(table, quiet, {3, 1, 7}));
    TRecordedProgress saving;
    ASSERT_TRUE(WriteProjectFile(table, reported, {3, 1, 7}, &saving.progress));
    EXPECT_EQ(ReadBytes(reported), ReadBytes(quiet));

    TRecordedProgress opening;
    TProjectIndexes indexes;
    const std::unique_ptr<TData> read = ReadProjectFile(reported, indexes, &opening.progress);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(opening.progress.Cancelled());
    ASSERT_EQ(read->RowCount, 20000);
    EXPECT_EQ(read->Rows[12345].X[0], table.Rows[12345].X[0]);

    for (const std::vector<double>* fractions : {&saving.fractions, &opening.fractions}) {
      // Several reports, but rare: about a hundred a stage at the most.
      EXPECT_GT(fractions->size(), 3u);
      EXPECT_LT(fractions->size(), 400u);
      for (std::size_t i = 0; i < fractions->size(); ++i) {
        EXPECT_GE((*fractions)[i], 0.0);
        EXPECT_LE((*fractions)[i], 1.0);
        if (i > 0) {
          EXPECT_GE((*fractions)[i], (*fractions)[i - 1]);
        }
      }
    }
  }
}

TEST(FileProgress, ACancelledImportStepGivesNothing) {
  TTempFolder folder;
  std::string text = "x,y\n";
  for (int i = 0; i < 20000; ++i) text += std::to_string(i) + "," + std::to_string(2 * i) + "\n";
  const std::string path = folder.File("table.csv");
  test::WriteBytes(path, text);

  TRecordedProgress reading(1);
  EXPECT_EQ(ReadTableText(path, &reading.progress), "");
  EXPECT_TRUE(reading.progress.Cancelled());

  TRecordedProgress splitting(2);
  EXPECT_THROW(PrepareImport(text, std::nullopt, std::nullopt, &splitting.progress),
               TWorkCancelled);
  EXPECT_TRUE(splitting.progress.Cancelled());

  const TTableImport import = PrepareImport(text, std::nullopt, std::nullopt);
  TReadNotes notes;
  TRecordedProgress building(1);
  EXPECT_THROW(BuildImportedTable(import, false, notes, &building.progress), TWorkCancelled);
  TRecordedProgress built;
  EXPECT_EQ(BuildImportedTable(import, false, notes, &built.progress)->RowCount, 20000);
  EXPECT_FALSE(built.fractions.empty());
}

}  // namespace
}  // namespace sa

// Choosing the format by the file name, for opening and saving alike.

#include "files/ProjectFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "files/FileFixtures.h"

namespace sa {
namespace {

using test::ReadBytes;
using test::TMessageRecorder;
using test::TTempFolder;

TEST(ProjectFileName, OnlyTheExtensionSaInAnyCaseIsTheProjectFormat) {
  const struct {
    const char* name;
    bool project;
  } cases[] = {
      {"a.sa", true},         {"A.SA", true}, {"b.Sa", true},
      {"/d/x.sA", true},      {".sa", true},  {"x.sa.txt", false},
      {"x.txt", false},       {"sa", false},  {"x.sab", false},
      {"dir.sa/file", false}, {"x.", false},  {"Untitled", false},
      {"x.s", false},         {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsProjectFileName(c.name), c.project) << c.name;
}

TEST(ProjectFile, WritesAndReadsEachFormatByTheExtension) {
  const TTempFolder folder;
  TData table = test::SmallTable();

  const std::string project = folder.File("doc.SA");
  WriteProjectFile(table, project, {3, 1, 7});
  EXPECT_EQ(ReadBytes(project).rfind("[Suggested Function]\r\n", 0), 0u);
  TProjectIndexes indexes{-1, -1, -1};
  std::unique_ptr<TData> read = ReadProjectFile(project, indexes);
  ASSERT_TRUE(read);
  EXPECT_EQ(indexes.LossIndex, 3);
  EXPECT_EQ(indexes.MethodIndex, 1);
  EXPECT_EQ(indexes.ScheduleIndex, 7);
  EXPECT_EQ(read->LastParams.size(), 2u);

  // Three rows, so that the plain text reader takes the file.
  TData three(3, 1);
  for (int i = 0; i < 3; ++i) three.Rows[i].Y = i;
  const std::string text = folder.File("doc.txt");
  WriteProjectFile(three, text, {3, 1, 7});
  EXPECT_EQ(ReadBytes(text).rfind("Formel=", 0), 0u);
  read = ReadProjectFile(text, indexes);
  ASSERT_TRUE(read);
  EXPECT_EQ(indexes.LossIndex, 0);
  EXPECT_EQ(indexes.MethodIndex, 0);
  EXPECT_EQ(indexes.ScheduleIndex, 0);
}

TEST(ProjectFile, AReaderThatFailsLeavesTheIndexesAndHasShownItsMessage) {
  const TTempFolder folder;
  TMessageRecorder messages;
  TProjectIndexes indexes{5, 5, 5};
  const std::string missing = folder.File("gone.txt");
  EXPECT_FALSE(ReadProjectFile(missing, indexes));
  EXPECT_EQ(messages.Texts("exception"),
            std::vector<std::string>{"Cannot open file " + missing + "."});
  EXPECT_EQ(indexes.LossIndex, 5);
}

// Saves table to path, opens the file and saves what was read into a second file; gives
// the bytes of both saves and the document read back.
struct TSavedTwice {
  std::string first;
  std::string second;
  std::unique_ptr<TData> read;
};

TSavedTwice SaveOpenSave(TData& table, const TTempFolder& folder, const std::string& name) {
  TSavedTwice out;
  const std::string path = folder.File(name);
  const TProjectIndexes indexes{1, 2, 3};
  WriteProjectFile(table, path, indexes);
  out.first = ReadBytes(path);
  TProjectIndexes read;
  out.read = ReadProjectFile(path, read);
  if (!out.read) return out;
  const std::string again = folder.File("again-" + name);
  WriteProjectFile(*out.read, again, read);
  out.second = ReadBytes(again);
  return out;
}

// The program makes the largest double itself (1/0 and the overflow policy give it), and a
// run can leave an infinity or a NaN in a setting. Each must come back from a save as what
// it was, in every section, and a second save must write the same bytes. Before, the largest
// double was written as a 15-digit text beyond the double range, read as an infinity, then
// written as "INF", which read as the default: Alpha, Etta and Ti changed, a last parameter
// vanished.
TEST(ProjectFile, ExtremeAndNonFiniteValuesSurviveASaveInEverySection) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TTempFolder folder;
  // Three rows, the fewest a plain text project holds.
  TData table(3, 2);
  for (int i = 0; i < 3; ++i) table.Rows[i].X = {1.0 * i, 2.0};
  table.VarNames = {"x", "t"};
  table.Ti.resize(2);
  table.nTi = 2;
  table.HasTiArray = true;
  table.Alpha = kMax;
  table.Beta = kInf;
  table.R = -kInf;
  table.C = nan;
  table.Etta = -kMax;
  table.Sigma = std::nextafter(kMax, 0.0);
  table.Ti = {kMax, kInf};
  table.Rows[0].X = {kMax, -kMax};
  table.Rows[0].Y = kInf;
  table.LastParams = {{"a", kMax}, {"b", -kMax}, {"c", kInf}, {"d", nan}};

  TMessageRecorder messages;
  const TSavedTwice sa = SaveOpenSave(table, folder, "doc.sa");
  ASSERT_TRUE(sa.read);
  EXPECT_TRUE(messages.entries.empty());
  EXPECT_EQ(sa.second, sa.first);
  const TData& r = *sa.read;
  EXPECT_EQ(r.Alpha, kMax);
  EXPECT_EQ(r.Beta, kInf);
  EXPECT_EQ(r.R, -kInf);
  EXPECT_TRUE(std::isnan(r.C));
  EXPECT_EQ(r.Etta, -kMax);
  EXPECT_EQ(r.Sigma, std::nextafter(kMax, 0.0));
  EXPECT_EQ(r.Ti, (std::vector<double>{kMax, kInf}));
  EXPECT_EQ(r.Rows[0].X, (std::vector<double>{kMax, -kMax}));
  EXPECT_EQ(r.Rows[0].Y, kInf);
  ASSERT_EQ(r.LastParams.size(), 4u);
  EXPECT_EQ(r.LastParams[0].Value, kMax);
  EXPECT_EQ(r.LastParams[1].Value, -kMax);
  EXPECT_EQ(r.LastParams[2].Value, kInf);
  EXPECT_TRUE(std::isnan(r.LastParams[3].Value));

  // Plain text keeps six digits and takes Etta only when it is not negative; what it writes
  // reads back, infinities as themselves.
  table.Etta = kMax;
  const TSavedTwice txt = SaveOpenSave(table, folder, "doc.txt");
  ASSERT_TRUE(txt.read);
  EXPECT_EQ(txt.second, txt.first);
  EXPECT_EQ(txt.read->Alpha, 1.79769e308);
  EXPECT_EQ(txt.read->Beta, kInf);
  EXPECT_EQ(txt.read->R, -kInf);
  EXPECT_EQ(txt.read->Rows[0].Y, kInf);
  EXPECT_EQ(txt.read->Ti, (std::vector<double>{1.79769e308, kInf}));
}

// A UTF-8 byte-order mark before the first line, as some editors write it, made the first
// line no section header and no key: the model was lost without a message, and the next
// save lost it for good. It is skipped in both formats, and a save over such a file writes
// what a save into a new file writes.
TEST(ProjectFile, AByteOrderMarkAtTheStartIsSkippedInBothFormats) {
  const TTempFolder folder;
  for (const char* name : {"doc.sa", "doc.txt"}) {
    SCOPED_TRACE(name);
    TData doc(3, 1);
    for (int i = 0; i < 3; ++i) {
      doc.Rows[i].X = {1.0 * i};
      doc.Rows[i].Y = 2.0 * i;
    }
    doc.VarNames = {"x"};
    doc.Formula = "a*x\n+b\n";
    const std::string plain = folder.File(std::string("plain-") + name);
    WriteProjectFile(doc, plain, {});
    const std::string marked = folder.File(name);
    test::WriteBytes(marked, "\xEF\xBB\xBF" + ReadBytes(plain));

    TMessageRecorder messages;
    TProjectIndexes indexes;
    const std::unique_ptr<TData> read = ReadProjectFile(marked, indexes);
    ASSERT_TRUE(read);
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_EQ(read->Formula, doc.Formula);
    EXPECT_EQ(read->VarNames, doc.VarNames);
    ASSERT_EQ(read->RowCount, 3);
    EXPECT_EQ(read->Rows[2].Y, 4);
    WriteProjectFile(*read, marked, indexes);
    EXPECT_EQ(ReadBytes(marked), ReadBytes(plain));
  }
}

}  // namespace
}  // namespace sa

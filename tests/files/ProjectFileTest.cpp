// Choosing the format by the file name, for opening and saving alike.

#include "files/ProjectFile.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace sa

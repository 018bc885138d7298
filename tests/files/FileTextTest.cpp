// Reading whole files and replacing them without ever losing the old one.

#include "files/FileText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "files/FileFixtures.h"

namespace sa {
namespace {

using test::ReadBytes;
using test::TTempFolder;
using test::WriteBytes;

TEST(ReadWholeFile, TellsAMissingFileFromOneThatCannotBeRead) {
  const TTempFolder folder;
  std::string content = "stale";
  WriteBytes(folder.File("a.txt"), std::string("one\r\ntwo\0three", 14));
  EXPECT_EQ(ReadWholeFile(folder.File("a.txt"), content), TFileReadResult::Ok);
  EXPECT_EQ(content, std::string("one\r\ntwo\0three", 14));

  EXPECT_EQ(ReadWholeFile(folder.File("none.txt"), content), TFileReadResult::Missing);
  EXPECT_EQ(ReadWholeFile(folder.File("nofolder/x.txt"), content), TFileReadResult::Missing);
  std::filesystem::create_directory(folder.File("dir.sa"));
  EXPECT_EQ(ReadWholeFile(folder.File("dir.sa"), content), TFileReadResult::Failed);
  EXPECT_EQ(content, "");
}

TEST(SaveFileSafely, ReplacesTheFileKeepsItsRightsAndLeavesNoTemporaryFile) {
  const TTempFolder folder;
  const std::string path = folder.File("doc.sa");
  ASSERT_TRUE(SaveFileSafely(path, "first"));
  EXPECT_EQ(ReadBytes(path), "first");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(SaveFileSafely(path, "second, longer"));
  EXPECT_EQ(ReadBytes(path), "second, longer");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"doc.sa"});
}

TEST(SaveFileSafely, WritesThroughASymbolicLinkAndKeepsTheLink) {
  const TTempFolder folder;
  WriteBytes(folder.File("real.sa"), "old");
  std::filesystem::create_symlink(folder.File("real.sa"), folder.File("link.sa"));
  ASSERT_TRUE(SaveFileSafely(folder.File("link.sa"), "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder.File("link.sa")));
  EXPECT_EQ(ReadBytes(folder.File("real.sa")), "new");
}

TEST(SaveFileSafely, AFailedWriteLeavesTheOldBytesAndRemovesTheTemporaryFile) {
  const TTempFolder folder;
  const std::string path = folder.File("doc.txt");
  const std::string old = "the old content\r\n";
  WriteBytes(path, old);
  {
    const test::TFileSizeLimit limit(64);
    EXPECT_FALSE(SaveFileSafely(path, std::string(4096, 'x')));
  }
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"doc.txt"});

  EXPECT_FALSE(SaveFileSafely(folder.File("missing/doc.txt"), "x"));
  EXPECT_FALSE(SaveFileSafely("", "x"));
  std::filesystem::create_directory(folder.File("dir.sa"));
  EXPECT_FALSE(SaveFileSafely(folder.File("dir.sa"), "x"));
  EXPECT_TRUE(std::filesystem::is_directory(folder.File("dir.sa")));
}

}  // namespace
}  // namespace sa

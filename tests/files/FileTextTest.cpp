// Reading whole files and replacing them without ever losing the old one.

#include "files/FileText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/Messages.h"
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

// A link whose target is not there yet is a name the user gave for that target: the save
// creates the target, relative to the link's folder, and the link stays a link.
TEST(SaveFileSafely, ADanglingLinkCreatesTheFileItPointsTo) {
  const TTempFolder folder;
  std::filesystem::create_directory(folder.File("sub"));
  std::filesystem::create_symlink("sub/real.sa", folder.File("link.sa"));
  ASSERT_TRUE(SaveFileSafely(folder.File("link.sa"), "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder.File("link.sa")));
  EXPECT_EQ(ReadBytes(folder.File("sub/real.sa")), "new");

  // A chain that never ends at a file is refused, and no link of it is replaced.
  std::filesystem::create_symlink("loop2.sa", folder.File("loop1.sa"));
  std::filesystem::create_symlink("loop1.sa", folder.File("loop2.sa"));
  EXPECT_FALSE(SaveFileSafely(folder.File("loop1.sa"), "x"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder.File("loop1.sa")));
  EXPECT_TRUE(std::filesystem::is_symlink(folder.File("loop2.sa")));
}

// A save writes a new file in place of the name it was given, so the other names of a
// hard-linked file keep what they held: the old version stays reachable, and a save that
// fails midway can never leave a torn file behind any of the names.
TEST(SaveFileSafely, SavingOneNameOfAHardLinkedFileLeavesTheOtherNamesTheOldContent) {
  const TTempFolder folder;
  WriteBytes(folder.File("a.sa"), "old");
  std::filesystem::create_hard_link(folder.File("a.sa"), folder.File("b.sa"));
  ASSERT_TRUE(SaveFileSafely(folder.File("a.sa"), "new"));
  EXPECT_EQ(ReadBytes(folder.File("a.sa")), "new");
  EXPECT_EQ(ReadBytes(folder.File("b.sa")), "old");
}

// A save that was killed before its rename leaves ".<name>.<12 hex digits>.tmp"; the next
// save of that file removes it, and nothing that merely looks alike.
TEST(SaveFileSafely, RemovesTheStaleTemporaryFilesOfTheSameFile) {
  const TTempFolder folder;
  const std::vector<std::string> stale = {".doc.sa.0123456789ab.tmp", ".doc.sa.ffffffff0000.tmp"};
  const std::vector<std::string> kept = {
      ".doc.sa.0123456789AB.tmp",    // upper case is no name the program gives
      ".doc.sa.0123456789a.tmp",     // one digit short
      ".doc.sa.backup.tmp",          // the user's own
      ".other.sa.0123456789ab.tmp",  // another file's
      "doc.sa.0123456789ab.tmp",     // not hidden
  };
  for (const std::string& name : stale) WriteBytes(folder.File(name), "partial");
  for (const std::string& name : kept) WriteBytes(folder.File(name), "keep");
  std::filesystem::create_directory(folder.File(".doc.sa.aaaaaaaaaaaa.tmp"));

  ASSERT_TRUE(SaveFileSafely(folder.File("doc.sa"), "content"));
  std::vector<std::string> expected = kept;
  expected.push_back("doc.sa");
  expected.push_back(".doc.sa.aaaaaaaaaaaa.tmp");  // a folder is not a file the save made
  std::vector<std::string> names = folder.Names();
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// Two saves of one file at once (here the second starts while the first writes its
// temporary file): the second leaves the first's temporary alone, both succeed, and the
// file holds what the save that renamed last wrote.
TEST(SaveFileSafely, ASaveThatRunsBesideAnotherLeavesItsTemporaryFileAlone) {
  const TTempFolder folder;
  const std::string path = folder.File("doc.sa");
  WriteBytes(folder.File(".doc.sa.0123456789ab.tmp"), "left by a killed save");
  bool innerSaved = false;
  const bool outerSaved = SaveFileSafely(path, [&](const TTextPut& put) {
    put("first ");
    innerSaved = SaveFileSafely(path, "second");
    put("save");
  });
  EXPECT_TRUE(innerSaved);
  EXPECT_TRUE(outerSaved);
  EXPECT_EQ(ReadBytes(path), "first save");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"doc.sa"}) << "the stale one is gone";
}

// A line above the limit is refused with the line's number before anything is split; a
// line of exactly the limit is taken.
TEST(ReadTextFile, RefusesALineLongerThanTheLimitNamingTheLine) {
  const TTempFolder folder;
  const std::string path = folder.File("long.txt");
  std::string text = "Data=\r\n";
  text.append(kMaxLineBytes, '1');
  text += "\n";
  text.append(kMaxLineBytes + 1, '2');
  WriteBytes(path, text);
  text.clear();
  text.shrink_to_fit();
  std::string content;
  try {
    ReadTextFile(path, content);
    ADD_FAILURE() << "the file was taken";
  } catch (const TError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + path + ": line 3 is longer than 64 MiB");
  }

  WriteBytes(path, "Data=\r\n" + std::string(kMaxLineBytes, '1'));
  EXPECT_TRUE(ReadTextFile(path, content));
  EXPECT_EQ(content.size(), kMaxLineBytes + 7);
  EXPECT_FALSE(ReadTextFile(folder.File("none.txt"), content));
}

}  // namespace
}  // namespace sa

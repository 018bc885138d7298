// File-name parts, the program's directory and its version text.

#include "base/FileNames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

namespace sa {
namespace {

// The new extension goes after the last point only when that point follows the last separator. In
// "C:\\data.old\\run" the point belongs to the folder, so ".bmp" is appended to the whole path.
// Both slash kinds count as separators, even mixed in one path. The extension is given without its
// point, and an empty one still leaves the point: "fit.sa" becomes "fit.".
TEST(ReplaceExtension, ReplacesAfterTheLastPointOfTheFileNameOnly) {
  struct Case {
    const char* path;
    const char* ext;
    const char* result;
  };
  const Case cases[] = {
      {"C:\\data\\run.sa", "bmp", "C:\\data\\run.bmp"},
      {"C:\\data.old\\run", "bmp", "C:\\data.old\\run.bmp"},
      {"/home/u/fit.sa", "emf", "/home/u/fit.emf"},
      {"/home/u.v/fit", "wmf", "/home/u.v/fit.wmf"},
      {"/mixed\\dir.x/fit", "bmp", "/mixed\\dir.x/fit.bmp"},
      {"archive.tar.gz", "bmp", "archive.tar.bmp"},
      {"fit", "bmp", "fit.bmp"},
      {"fit.", "bmp", "fit.bmp"},
      {"fit.sa", "", "fit."},
      {"dir/", "bmp", "dir/.bmp"},
      {"", "bmp", ".bmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceExtension(c.path, c.ext), c.result) << c.path;
}

TEST(FileNameParts, SplitAtTheLastSeparatorOfEitherKind) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  };
  const Case cases[] = {
      {"/home/u/fit.sa", "/home/u/", "fit.sa"},
      {"C:\\data\\run.sa", "C:\\data\\", "run.sa"},
      {"a\\b/c", "a\\b/", "c"},
      {"fit.sa", "", "fit.sa"},
      {"/", "/", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
    // Joining the parts must give back the path, so the directory has to keep its trailing
    // separator.
    EXPECT_EQ(DirectoryPart(c.path) + FileNamePart(c.path), c.path);
  }
}

TEST(AppDirectory, IsTheDirectoryOfTheRunningProgramWithItsSeparator) {
  const std::string dir = AppDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
  // Both sides are made canonical, so symbolic links and the trailing separator of dir don't
  // affect the comparison.
  EXPECT_EQ(std::filesystem::canonical(dir), exe.parent_path());
  EXPECT_TRUE(std::filesystem::exists(dir + exe.filename().string()));
  EXPECT_EQ(AppDirectory(), dir);
}

TEST(VersionText, HasFourPartsFromTheBuild) {
  EXPECT_TRUE(std::regex_match(VersionText(), std::regex(R"(\d+\.\d+\.\d+\.\d+)")))
      << VersionText();
}

TEST(FormatVersionText, GivesFourDecimalPartsOrNothing) {
  struct Case {
    const char* build;
    const char* text;
  };
  const Case cases[] = {
      {"1.0.0.1", "1.0.0.1"},
      {"2.13.7.65535", "2.13.7.65535"},
      {"1.2", "1.2.0.0"},
      {"1.0.0.", "1.0.0.0"},
      {"007.1.0.0", "7.1.0.0"},
      {"", ""},
      {"...", ""},
      {"1.2.3.4.5", ""},
      {"1.2-beta", ""},
      {"1.65536.0.0", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatVersionText(c.build), c.text) << c.build;
}

}  // namespace
}  // namespace sa

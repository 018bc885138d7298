// The sectioned text file: lookups, updates in place, and what it keeps untouched.

#include "files/Ini.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sa {
namespace {

TEST(IniFile, LookupIgnoresCaseAndBlanksAndTheFirstMatchWins) {
  const TIniFile ini(
      "top=before any section\n"
      "[Data]\n"
      "nRows = 3 \n"
      "NROWS=7\n"
      "; nCols=9\n"
      "no equals sign\n"
      "=empty key\n"
      "Vars=\ta b\t\n"
      "[data]\n"
      "nCols=5\n"
      "  [ Other ]  \r\n"
      "Key=v=w\r"
      "Empty=\n");
  EXPECT_EQ(ini.FindValue("DATA", "nrows"), "3");
  EXPECT_EQ(ini.FindValue("Data", "Vars"), "a b");
  // Only the first section named Data is looked in.
  EXPECT_EQ(ini.FindValue("Data", "nCols"), std::nullopt);
  EXPECT_EQ(ini.FindValue("Other", "key"), "v=w");
  EXPECT_EQ(ini.FindValue("Other", "Empty"), "");
  EXPECT_EQ(ini.FindValue("Other", ""), std::nullopt);
  EXPECT_EQ(ini.FindValue("Missing", "Key"), std::nullopt);
  EXPECT_EQ(ini.FindValue("", "top"), std::nullopt);
  EXPECT_TRUE(ini.HasSection("OTHER"));

  const std::vector<TIniEntry> entries = ini.SectionEntries("data");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Key, "nRows");
  EXPECT_EQ(entries[0].Value, "3");
  EXPECT_EQ(entries[1].Key, "NROWS");
  EXPECT_EQ(entries[2].Key, "Vars");
}

TEST(IniFile, TypedReadsFallBackToTheDefault) {
  const TIniFile ini("[S]\nhex=0x1F\nint=-12\nbad=12x\nnum= 2.5E2 \nword=abc\n");
  EXPECT_EQ(ini.ReadInteger("S", "hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("S", "int", 0), -12);
  EXPECT_EQ(ini.ReadInteger("S", "bad", 4), 4);
  EXPECT_EQ(ini.ReadInteger("S", "missing", 5), 5);
  EXPECT_EQ(ini.ReadFloat("S", "num", 0), 250.0);
  EXPECT_EQ(ini.ReadFloat("S", "word", 1.5), 1.5);
  EXPECT_EQ(ini.ReadFloat("S", "int", 0), -12.0);
  EXPECT_EQ(ini.ReadString("S", "missing", "dflt"), "dflt");
}

TEST(IniFile, WritingUpdatesInPlaceAppendsKeysAndSectionsAndEndsLinesWithCrLf) {
  TIniFile ini("; kept comment\n[A]\nx=1\n  odd line\n[B]\ny=2\n");
  ini.WriteString("a", "X", "10");
  ini.WriteInteger("A", "z", -3);
  ini.WriteFloat("New", "v", 1e-5);
  EXPECT_EQ(ini.Text(),
            "; kept comment\r\n[A]\r\nX=10\r\n  odd line\r\nz=-3\r\n[B]\r\ny=2\r\n"
            "[New]\r\nv=1E-5\r\n");
  EXPECT_EQ(ini.FindValue("A", "x"), "10");
}

TEST(IniFile, ErasingRemovesEverySectionOfTheNameAndKeepsTheRest) {
  TIniFile ini("[Keep]\r\na=1\r\n\r\n[Gone]\r\nb=2\r\n[Mid]\r\nc=3\r\n[GONE]\r\nd=4\r\n");
  ini.EraseSection("gone");
  EXPECT_FALSE(ini.HasSection("Gone"));
  EXPECT_EQ(ini.Text(), "[Keep]\r\na=1\r\n\r\n[Mid]\r\nc=3\r\n");
  ini.WriteString("Gone", "b", "5");
  EXPECT_EQ(ini.Text(), "[Keep]\r\na=1\r\n\r\n[Mid]\r\nc=3\r\n[Gone]\r\nb=5\r\n");
}

TEST(IniFile, TextOfAnUntouchedFileIsItsLinesWithCrLf) {
  const std::string text = "x\r\n[S]\r\n  k =  v \r\n\r\n;c\r\n";
  EXPECT_EQ(TIniFile(text).Text(), text);
  EXPECT_EQ(TIniFile("").Text(), "");
  EXPECT_EQ(TIniFile("[S]\nk=v").Text(), "[S]\r\nk=v\r\n");
}

// A byte-order mark before the first line is no part of it: the first section header is
// found, the text is written without the mark, and reading that text again changes nothing,
// also for a text with two marks (a finding of the fuzz target, where each reading lost one).
TEST(IniFile, AByteOrderMarkBeforeTheFirstLineIsNoPartOfIt) {
  for (const std::string text :
       {"\xEF\xBB\xBF[S]\r\nk=v\r\n", "\xEF\xBB\xBF\xEF\xBB\xBF[S]\r\nk=v\r\n"}) {
    const TIniFile ini(text);
    EXPECT_EQ(ini.FindValue("S", "k"), "v");
    EXPECT_EQ(ini.Text(), "[S]\r\nk=v\r\n");
    EXPECT_EQ(TIniFile(ini.Text()).Text(), ini.Text());
  }
}

}  // namespace
}  // namespace sa

// Fixed parameters and bounds in the ".sa" project file: the section written only when a
// parameter has a limit, its round trip, the reader's tolerance, and older files that
// open and save exactly as before.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/Data.h"
#include "files/FileFixtures.h"
#include "files/FileSaIo.h"

namespace sa {
namespace {

using test::ReadBytes;
using test::ReadSaProject;
using test::TTempFolder;
using test::WriteBytes;

TParamLimit Limit(const std::string& name, bool fixed, std::optional<double> lower,
                  std::optional<double> upper) {
  return {name, fixed, lower, upper};
}

TEST(ParamLimitsFile, TheSectionFollowsTheOthersAndEveryLimitComesBack) {
  const TTempFolder folder;
  TData table = test::SmallTable();
  const std::string plain = folder.File("plain.sa");
  TFileSimAnnIo(plain).WriteProject(table, 3, 1, 7);

  table.ParamLimits = {Limit("a", true, 0.0, std::nullopt), Limit("b", false, std::nullopt, 2.5),
                       Limit("rate", false, -1e-6, 1e20)};
  const std::string limited = folder.File("limited.sa");
  TFileSimAnnIo(limited).WriteProject(table, 3, 1, 7);
  EXPECT_EQ(ReadBytes(limited), ReadBytes(plain) +
                                    "[Parameter Limits]\r\n"
                                    "a=1,0,\r\n"
                                    "b=0,,2.5\r\n"
                                    "rate=0,-1E-6,1E20\r\n");

  const std::unique_ptr<TData> read = ReadSaProject(limited);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->ParamLimits, table.ParamLimits);
  EXPECT_EQ(read->LastParams.size(), table.LastParams.size());

  // Limits removed again: the section goes, and the file is the one without limits.
  table.ParamLimits.clear();
  TFileSimAnnIo(limited).WriteProject(table, 3, 1, 7);
  EXPECT_EQ(ReadBytes(limited), ReadBytes(plain));
}

TEST(ParamLimitsFile, ValuesThatAreNoFlagOrNumberReadAsNoLimit) {
  const TTempFolder folder;
  const std::string path = folder.File("hand.sa");
  std::string text =
      "[Data]\r\nVars=x\r\nnRows=1\r\nnCols=1\r\nRow0=1\t2\t1\r\n"
      "[parameter limits]\r\n"
      "a = 1 , , \r\n"   // blanks around the fields
      "b=0,low,5\r\n"    // a bound that is no number: that side is open
      "c=0,,\r\n"        // no limit at all: no entry
      "d=2\r\n"          // a flag alone: fixed
      "e=x,1E999,3\r\n"  // a flag that is no integer, a bound beyond the range
      "f=0,5,1\r\n"      // bounds the wrong way round are kept for the run to refuse
      "A=0,-1,\r\n";     // the same name again in another case: the later wins
  text += std::string(40, 'k') + "=1,,\r\n";  // longer than a formula name
  WriteBytes(path, text);
  const std::unique_ptr<TData> read = ReadSaProject(path);
  ASSERT_TRUE(read);
  const std::vector<TParamLimit> expected = {
      Limit("A", false, -1.0, std::nullopt), Limit("b", false, std::nullopt, 5.0),
      Limit("d", true, std::nullopt, std::nullopt), Limit("e", false, std::nullopt, 3.0),
      Limit("f", false, 5.0, 1.0)};
  EXPECT_EQ(read->ParamLimits, expected);
}

TEST(ParamLimitsFile, ProjectsWithoutLimitsOpenWithNoneAndSaveByteForByteAsBefore) {
  const TTempFolder folder;
  for (const char* name : {"decay.sa", "michaelis.sa", "oscillation.sa", "plane.sa"}) {
    SCOPED_TRACE(name);
    const std::string original = std::string(SA_SOURCE_DIR) + "/examples/" + name;
    const std::unique_ptr<TData> table = ReadSaProject(original);
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->ParamLimits.empty());
    int loss = 0, method = 0, schedule = 0;
    ASSERT_TRUE(TFileSimAnnIo(original).ReadProject(loss, method, schedule));
    const std::string copy = folder.File(name);
    TFileSimAnnIo(copy).WriteProject(*table, loss, method, schedule);
    EXPECT_EQ(ReadBytes(copy), ReadBytes(original));
  }
}

}  // namespace
}  // namespace sa

// "simann-fit fit --exclude" end to end: the rows left out fit as if deleted, stay in the
// saved project and the residuals file with their mark, and malformed row lists are refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/MiniJson.h"
#include "tools/ProjectFixtures.h"
#include "tools/ToolProcess.h"

namespace sa::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// y = 2x + 1 at x = 0..5 with wild points at rows 2 and 5 (1-based), fitted by
// Levenberg-Marquardt from a = 1, b = 0.
std::string Project(const TTempDir& dir, const std::string& name, bool withWildRows) {
  TSaFixture f;
  f.model = "a*x+b";
  f.method = 5;
  f.lastParams = {{"a", "1"}, {"b", "0"}};
  f.rows = {"0\t1.1\t1", "1\t30\t1", "2\t4.9\t1", "3\t7.05\t1", "4\t-20\t1", "5\t11\t1"};
  if (!withWildRows) f.rows = {"0\t1.1\t1", "2\t4.9\t1", "3\t7.05\t1", "5\t11\t1"};
  return dir.Write(name, SaText(f));
}

TEST(FitExclude, TheRowsLeftOutFitAsIfDeletedAndStayInTheOutputs) {
  TTempDir dir;
  const std::string wild = Project(dir, "wild.sa", true);
  const std::string clean = Project(dir, "clean.sa", false);
  const std::string saved = dir.File("saved.sa");
  const std::string residuals = dir.File("residuals.csv");
  const TToolResult r = RunTool({"fit", wild, "--exclude", "2", "--exclude", "5-5", "--json",
                                 "--save", saved, "--residuals", residuals});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const TToolResult expected = RunTool({"fit", clean, "--json"});
  ASSERT_EQ(expected.exitCode, 0) << expected.err;
  const TJson a = ParseJson(r.out);
  const TJson b = ParseJson(expected.out);
  EXPECT_EQ(a["parameters"]["a"].number, b["parameters"]["a"].number);
  EXPECT_EQ(a["parameters"]["b"].number, b["parameters"]["b"].number);
  EXPECT_EQ(a["loss"].number, b["loss"].number);
  EXPECT_EQ(a["statistics"]["n"].number, 4.0);

  // The project keeps all six rows and says which are out; the next fit needs no option.
  const std::string text = ReadFileText(saved);
  EXPECT_TRUE(Contains(text, "nRows=6\r\n")) << text;
  EXPECT_TRUE(Contains(text, "[Excluded Rows]\r\nRow1=excluded\r\nRow4=excluded\r\n")) << text;
  const TJson again = ParseJson(RunTool({"fit", saved, "--json"}).out);
  EXPECT_EQ(again["statistics"]["n"].number, 4.0);
  const std::string csv = ReadFileText(residuals);
  EXPECT_TRUE(Contains(csv, ",prediction_half_width,excluded\r\n")) << csv;
  EXPECT_TRUE(Contains(csv, ",excluded\r\n5,11,1,")) << csv;

  // Without --exclude the residuals file is as it always was.
  ASSERT_EQ(RunTool({"fit", clean, "--residuals", residuals}).exitCode, 0);
  EXPECT_FALSE(Contains(ReadFileText(residuals), "excluded"));
}

TEST(FitExclude, RowListsThatNameNoRowsAreRefused) {
  TTempDir dir;
  const std::string project = Project(dir, "wild.sa", true);
  const std::string format = "--exclude takes row numbers from 1 and ranges, as 3,7,10-12";
  struct Case {
    std::string rows;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"0", format},         {"", format},     {"3,", format},    {"5-2", format},
      {"a", format},         {"-3", format},   {"2 ,3", format},  {"1-99999999999", format},
      {"7", "--exclude: row 7 is beyond the 6 rows of the table"},
      {"1-6", "Every row of the table is excluded from the fit"},
  };
  for (const Case& c : cases) {
    const TToolResult r = RunTool({"fit", project, "--exclude", c.rows});
    EXPECT_EQ(r.exitCode, c.message == cases.back().message ? 1 : 2) << c.rows;
    EXPECT_TRUE(Contains(r.err, c.message)) << c.rows << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

}  // namespace
}  // namespace sa::test

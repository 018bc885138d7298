// "simann-fit fit --outliers Q" end to end: the wild rows are found, listed (text and JSON)
// and marked as outliers in the saved project, the fit is that of the rest, and a rate out of
// range is refused.

#include <gtest/gtest.h>

#include <cmath>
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

// y = 2x + 1 at x = 0..19 with a scatter of about 0.1; rows 5 and 13 (from 1) 5 units off.
std::string Project(const TTempDir& dir) {
  TSaFixture f;
  f.model = "a*x+b";
  f.method = 5;
  f.lastParams = {{"a", "1"}, {"b", "0"}};
  f.rows.clear();
  for (int i = 0; i < 20; ++i) {
    double y = 2.0 * i + 1.0 + 0.1 * std::sin(1.7 * i + 0.3);
    if (i == 4 || i == 12) y += 5.0;
    f.rows.push_back(std::to_string(i) + "\t" + std::to_string(y) + "\t1");
  }
  return dir.Write("line.sa", SaText(f));
}

TEST(FitOutliers, TheWildRowsAreListedMarkedAndLeftOutOfTheFit) {
  TTempDir dir;
  const std::string project = Project(dir);
  const std::string saved = dir.File("saved.sa");
  const TToolResult r = RunTool({"fit", project, "--outliers", "1", "--json", "--save", saved});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const TJson found = ParseJson(r.out);
  const TJson& outliers = found["outliers"];
  ASSERT_EQ(outliers["rows"].items.size(), 2u) << r.out;
  EXPECT_EQ(outliers["rows"].items[0].number, 5.0);
  EXPECT_EQ(outliers["rows"].items[1].number, 13.0);
  EXPECT_NEAR(outliers["residuals"].items[0].number, 5.0, 0.3);
  EXPECT_EQ(outliers["tested"].number, 20.0);
  EXPECT_EQ(outliers["q"].number, 1.0);
  EXPECT_EQ(found["statistics"]["n"].number, 18.0);

  // The same fit as with the rows left out by hand, and the project says which rows the
  // test took out.
  const TJson byHand = ParseJson(RunTool({"fit", project, "--exclude", "5,13", "--json"}).out);
  EXPECT_EQ(found["parameters"]["a"].number, byHand["parameters"]["a"].number);
  EXPECT_EQ(found["parameters"]["b"].number, byHand["parameters"]["b"].number);
  EXPECT_FALSE(byHand.Has("outliers"));
  const std::string text = ReadFileText(saved);
  EXPECT_TRUE(Contains(text, "[Excluded Rows]\r\nRow4=outlier\r\nRow12=outlier\r\n")) << text;

  const TToolResult plain = RunTool({"fit", saved, "--outliers", "1"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_TRUE(Contains(plain.out, "outliers: 2 outliers among 20 rows at Q = 1 % (robust standard deviation 0.")) << plain.out;
  EXPECT_TRUE(Contains(plain.out, "outlier: row 13, observed 30.")) << plain.out;
}

TEST(FitOutliers, ARateOutOfRangeIsRefused) {
  TTempDir dir;
  const std::string project = Project(dir);
  for (const char* q : {"0", "50", "-1", "x", "nan", ""}) {
    const TToolResult r = RunTool({"fit", project, "--outliers", q});
    EXPECT_EQ(r.exitCode, 2) << q;
    EXPECT_TRUE(Contains(r.err, "--outliers takes a false discovery rate in percent")) << r.err;
  }
}

}  // namespace
}  // namespace sa::test

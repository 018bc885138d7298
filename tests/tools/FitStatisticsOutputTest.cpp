// "simann-fit fit" reports the statistics of its fit: the parameter table and figures in
// text, the statistics object in JSON, and each row in the --residuals file.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "stats/FitStatistics.h"
#include "tools/MiniJson.h"
#include "tools/ProjectFixtures.h"
#include "tools/ToolProcess.h"

namespace sa::test {
namespace {

// A separator at the very end yields no empty last part: a text ending in a line end gives as many
// parts as it has lines, and an empty text gives none.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// y = 2x + 1 with a wobble at x = 0..7, fitted as a*x+b by Hooke and Jeeves.
TSaFixture WobblyLine(const std::string& model = "a*x+b") {
  TSaFixture f;
  f.model = model;
  // The offsets are fixed, so every run fits the same data. Row 2, for example, is 2 * 2 + 1 +
  // 0.15 = 5.15.
  const double wobble[] = {0.1, -0.2, 0.15, 0.05, -0.1, 0.2, -0.15, 0.0};
  for (int i = 0; i < 8; ++i)
    f.rows.push_back(std::to_string(i) + "\t" + std::to_string(2.0 * i + 1.0 + wobble[i]) + "\t1");
  f.method = 3;
  return f;
}

TEST(FitStatisticsOutput, JsonAndTextCarryTheSameStatistics) {
  TTempDir dir;
  const std::string project = dir.Write("line.sa", SaText(WobblyLine()));
  const TToolResult jsonRun = RunTool({"fit", project, "--json", "--quiet"});
  ASSERT_EQ(jsonRun.exitCode, 0) << jsonRun.err;
  const TJson json = ParseJson(jsonRun.out);
  const TJson& s = json["statistics"];
  EXPECT_TRUE(s["available"].boolean);
  // The kind is checked because a figure that cannot be estimated is written as null, which is
  // valid JSON too.
  for (const char* key : {"dof", "rss", "s", "reduced_chi2", "aic", "bic", "r2_adjusted"})
    EXPECT_EQ(s[key].kind, TJson::Kind::Number) << key;
  // 8 rows less the 2 parameters a and b.
  EXPECT_EQ(s["dof"].number, 6);
  const TJson& a = s["parameters"]["a"];
  EXPECT_TRUE(a["identifiable"].boolean);
  ASSERT_EQ(a["ci95"].items.size(), 2u);
  // The interval has to enclose 2, the slope the data were made with.
  EXPECT_LT(a["ci95"].items[0].number, 2.0);
  EXPECT_GT(a["ci95"].items[1].number, 2.0);
  // For a number, text is the literal as written, so this asks for the same digits in both places
  // and not just for close values.
  EXPECT_EQ(a["value"].text, json["parameters"]["a"].text);
  // The matrices in the parameters' order: the variances are the squared errors.
  const TJson& cov = s["covariance"];
  ASSERT_EQ(cov.items.size(), 2u);
  // The tolerance is relative to the variance, so it allows rounding only, whatever the size of
  // the error.
  EXPECT_NEAR(cov.items[0].items[0].number, std::pow(a["stderr"].number, 2),
              1e-12 * cov.items[0].items[0].number);
  // The matrix is symmetric, and both halves must be printed with the same digits.
  EXPECT_EQ(cov.items[0].items[1].text, cov.items[1].items[0].text);
  EXPECT_EQ(s["correlation"].items[1].items[1].number, 1.0);
  EXPECT_TRUE(s["notes"].items.empty());

  const TToolResult text = RunTool({"fit", project, "--quiet"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_TRUE(Contains(text.out, "\nparameter  value              std. error     95% interval\n"));
  EXPECT_TRUE(Contains(text.out, "\ndegrees of freedom: 6\n"));
  // The figure from the JSON run is searched in the text run, which holds only if both runs reach
  // the same fit and print it in the same way.
  EXPECT_TRUE(Contains(text.out, "\nreduced chi^2: " + s["reduced_chi2"].text + "\n"));
}

// JSON holds every statistic column of the table under its key, in its order, an interval as
// [low, high]; the text table heads the brief ones by their labels.
TEST(FitStatisticsOutput, TextAndJsonListTheStatisticColumnsOfTheTable) {
  TTempDir dir;
  const std::string project = dir.Write("line.sa", SaText(WobblyLine()));
  const TToolResult jsonRun = RunTool({"fit", project, "--json", "--quiet"});
  ASSERT_EQ(jsonRun.exitCode, 0) << jsonRun.err;
  const TJson a = ParseJson(jsonRun.out)["statistics"]["parameters"]["a"];
  std::vector<std::string> keys;
  std::vector<std::string> labels;
  // The expectation is built from the table the program shares with this test, so a new column is
  // covered without a change here. A column without a Key is left out of the JSON list, and one
  // without a Label out of the text heading.
  for (const TParameterColumn& column : ParameterColumns()) {
    if (column.Key != nullptr) keys.emplace_back(column.Key);
    if (column.Brief && column.Label != nullptr) labels.emplace_back(column.Label);
    if (column.IntervalLow) {
      EXPECT_EQ(a[column.Key].items.size(), 2u) << column.Key;
    }
  }
  // The flags are no columns of the table and follow its keys in this order.
  for (const char* flag : {"identifiable", "fixed", "on_bound"}) keys.emplace_back(flag);
  const std::vector<std::string> written = a.Keys();
  // More keys may follow the expected ones. The size has to be asserted first, as the next line
  // would otherwise step past the end of the shorter list.
  ASSERT_GE(written.size(), keys.size());
  EXPECT_EQ(std::vector<std::string>(written.begin(), written.begin() + keys.size()), keys);

  const TToolResult text = RunTool({"fit", project, "--quiet"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // The blank after the word finds the heading of the table. The line is then cut from behind this
  // line end up to the next one.
  const std::size_t at = text.out.find("\nparameter ");
  ASSERT_NE(at, std::string::npos) << text.out;
  std::istringstream header(text.out.substr(at + 1, text.out.find('\n', at + 1) - at - 1));
  std::string head;
  std::getline(header, head);
  std::string expected = "parameter";
  for (const std::string& label : labels) expected += " " + label;
  // The columns are padded with blanks: compare the words.
  std::string words;
  std::istringstream split(head);
  // Labels of several words, such as "std. error", come out right as well, since the expected text
  // also joins everything with single blanks.
  for (std::string word; split >> word;) words += (words.empty() ? "" : " ") + word;
  EXPECT_EQ(words, expected);
}

TEST(FitStatisticsOutput, WhatCannotBeEstimatedIsSaidSo) {
  struct TCase {
    std::string model;
    std::vector<std::string> rows;  // empty: the wobbly line's
    int lossIndex;
    std::string note;
  };
  // In a*b*x only the product a*b matters, so countless pairs fit equally well. Two rows for two
  // parameters leave 2 - 2 = 0 degrees of freedom. The last case changes only the loss, for which
  // the statistics are an approximation.
  const std::vector<TCase> cases = {
      {"a*b*x", {}, 0, "Not identifiable (the data cannot separate"},
      {"a*x+b", {"0\t1\t1", "1\t3.5\t1"}, 0, "No statistics: 2 observations for 2 parameters"},
      {"a*x+b", {}, 1, "the least-squares approximation"},
  };
  TTempDir dir;
  for (const TCase& c : cases) {
    TSaFixture fixture = WobblyLine(c.model);
    if (!c.rows.empty()) fixture.rows = c.rows;
    fixture.lossIndex = c.lossIndex;
    const std::string project = dir.Write("case.sa", SaText(fixture));
    const TToolResult text = RunTool({"fit", project, "--quiet"});
    // Missing statistics are no failure of the fit: it still ends with exit code 0 and explains
    // itself in a note.
    ASSERT_EQ(text.exitCode, 0) << c.model << text.err;
    EXPECT_TRUE(Contains(text.out, "\nnote: ")) << text.out;
    EXPECT_TRUE(Contains(text.out, c.note)) << text.out;
    const TJson json = ParseJson(RunTool({"fit", project, "--quiet", "--json"}).out);
    const TJson& s = json["statistics"];
    ASSERT_FALSE(s["notes"].items.empty()) << c.model;
    EXPECT_TRUE(Contains(s["notes"].items[0].text, c.note)) << c.model;
    // Neither factor has an error of its own, so the errors and the covariance are null instead of
    // a number that looks usable.
    if (c.model == "a*b*x") {
      EXPECT_TRUE(Contains(text.out, "not identifiable"));
      EXPECT_FALSE(s["parameters"]["a"]["identifiable"].boolean);
      EXPECT_TRUE(s["parameters"]["b"]["stderr"].IsNull());
      EXPECT_TRUE(s["covariance"].items[0].items[0].IsNull());
    }
    // Only the case of two observations brings its own rows, so this condition picks it out. The
    // standard error s would need a division by 0 degrees of freedom and is null, and the text
    // leaves out the whole table.
    if (!c.rows.empty()) {
      EXPECT_FALSE(s["available"].boolean);
      EXPECT_TRUE(s["s"].IsNull()) << "never a division by zero";
      EXPECT_FALSE(Contains(text.out, "std. error"));
    }
  }
}

TEST(FitStatisticsOutput, ResidualsFileHoldsEveryRowWithItsBands) {
  TTempDir dir;
  // The variable is not called x here, so the heading of the first column has to come from the
  // project.
  TSaFixture fixture = WobblyLine("a*time+b");
  fixture.vars = "time";
  // The observed value stays the 5.15 of the wobbly line; only the weight goes from 1 to 3.
  fixture.rows[2] = "2\t5.15\t3";
  fixture.lossIndex = 2;
  const std::string project = dir.Write("line.sa", SaText(fixture));
  const std::string csv = dir.File("rows.csv");
  const TToolResult r = RunTool({"fit", project, "--quiet", "--residuals", csv});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Split(ReadFileText(csv), '\n');
  // The heading and 8 rows. The split is at the line feed alone, so each line still ends in a
  // carriage return.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0],
            "time,observed,weight,fitted,residual,confidence_half_width,prediction_half_width\r");
  // Holds the prediction half width of the row before. At i = 3, the row of x = 2 with weight 3,
  // it is that of x = 1 with weight 1.
  double previousPrediction = 0.0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string line = lines[i];
    ASSERT_EQ(line.back(), '\r');
    // The carriage return is taken off before the split, or it would stay in the last cell.
    line.pop_back();
    const std::vector<std::string> cells = Split(line, ',');
    ASSERT_EQ(cells.size(), 7u) << line;
    std::vector<double> v;
    for (const std::string& cell : cells) v.push_back(std::stod(cell));
    EXPECT_EQ(v[0], static_cast<double>(i - 1));
    // The residual is observed less fitted; the opposite sign would fail here.
    EXPECT_NEAR(v[4], v[1] - v[3], 1e-12);
    EXPECT_GT(v[5], 0.0);
    // A prediction covers the scatter of a new observation on top of the uncertainty of the curve,
    // so its band must be the wider one.
    EXPECT_GT(v[6], v[5]);
    // A heavier row is predicted more narrowly than its neighbours.
    if (i == 3) {
      EXPECT_LT(v[6], previousPrediction);
    }
    previousPrediction = v[6];
  }

  const TToolResult refused =
      RunTool({"fit", project, "--quiet", "--residuals", dir.File("missing/rows.csv")});
  // The folder of the residuals file does not exist and is not created. The fit itself could run,
  // yet the command must report the failed write through its exit code.
  EXPECT_EQ(refused.exitCode, 3);
  EXPECT_TRUE(Contains(refused.err, "Cannot write ")) << refused.err;
}

}  // namespace
}  // namespace sa::test

// "simann-fit fit" of a project of several data sets end to end: a global fit with a shared
// rate printed per set with the comparison, the same sets fitted separately equal to the
// fits of each set's own project, the residuals with their set, and the options refused
// where they cannot apply.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/MiniJson.h"
#include "tools/ProjectFixtures.h"
#include "tools/ToolProcess.h"

namespace sa::test {
namespace {

// An exact, case-sensitive search, so an expected text pins its wording, blanks and line ends but
// not its place in the output.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Two decays of one rate, 6 rows each, their amplitudes 2 and 4 (rows "x<TAB>y<TAB>w").
std::vector<std::string> Rows(int set) {
  // Both sets share the x values 0, 0.5 up to 2.5. Set 0 starts at 2.31 and set 1 at 4.29, so a
  // mix-up of the two shows in the fitted amplitudes.
  const double ys[2][6] = {{2.31, 1.51, 1.04, 0.75, 0.58, 0.45}, {4.29, 2.73, 1.82, 1.19, 0.85, 0.61}};
  std::vector<std::string> rows;
  for (int i = 0; i < 6; ++i)
    rows.push_back(std::to_string(0.5 * i) + "\t" + std::to_string(ys[set][i]) + "\t1");
  return rows;
}

// Every set starts from the same a, k and c with the same method, in the joint project and alone,
// so that the results can be compared number by number.
TSaFixture Decay(std::vector<std::string> rows) {
  TSaFixture f;
  f.model = "a*exp(-k*x)+c";
  f.method = 5;
  f.lastParams = {{"a", "1"}, {"k", "1"}, {"c", "0"}};
  f.rows = std::move(rows);
  return f;
}

// Both sets in one project, set B from row 6 on.
std::string TwoSets(const TTempDir& dir, const std::string& mode) {
  std::vector<std::string> rows = Rows(0);
  // Set 0 must come first: its six rows take the indices 0 to 5, and the entry Row6=1 then marks
  // the first row of set 1. Another number of rows in Rows() needs another entry here.
  for (const std::string& row : Rows(1)) rows.push_back(row);
  return dir.Write("sets.sa", SaText(Decay(rows)) + "[Data Sets]\r\nnSets=2\r\nFit Mode=" + mode +
                                  "\r\nShared=k\r\nSet0=A\r\nSet1=B\r\n[Set Rows]\r\nRow6=1\r\n");
}

TEST(FitSets, AGlobalFitPrintsEachSetTheSharedRateAndTheComparison) {
  TTempDir dir;
  const std::string project = TwoSets(dir, "separate");
  const std::string residuals = dir.File("residuals.csv");
  // The project itself says separate, so a global result can come only from --mode on the command
  // line.
  const TToolResult r = RunTool({"fit", project, "--mode", "global", "--share", "k", "--json",
                                 "--residuals", residuals});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const TJson json = ParseJson(r.out);
  EXPECT_EQ(json["mode"].text, "global");
  // Only the shared rate stands at the top level; a and c differ by set and are found under each
  // set, where k is repeated.
  EXPECT_EQ(json["parameters"].Keys(), std::vector<std::string>{"k"});
  ASSERT_EQ(json["sets"].items.size(), 2u);
  const TJson& b = json["sets"].items[1];
  EXPECT_EQ(b["name"].text, "B");
  EXPECT_EQ(b["rows"].number, 6.0);
  EXPECT_EQ(b["parameters"].Keys(), (std::vector<std::string>{"a", "k", "c"}));
  // Compared without a tolerance, because the shared rate is one number printed in two places, not
  // two estimates.
  EXPECT_EQ(b["parameters"]["k"]["value"].number, json["parameters"]["k"].number);
  EXPECT_GT(b["parameters"]["a"]["value"].number, 3.0);
  EXPECT_GT(b["parameters"]["a"]["stderr"].number, 0.0);
  EXPECT_EQ(json["statistics"]["n"].number, 12.0);
  const TJson& c = json["comparison"];
  EXPECT_EQ(c["dof1"].number, 1.0);
  // Separate fits use 2 * 3 = 6 parameters and the shared fit 2 + 2 + 1 = 5. The 12 rows leave 12
  // - 6 = 6 degrees of freedom, and the two models differ by 6 - 5 = 1.
  EXPECT_EQ(c["dof2"].number, 12.0 - 6.0);
  for (const char* key : {"f", "p", "aicc_shared", "aicc_separate"})
    EXPECT_TRUE(std::isfinite(c[key].number)) << key;
  EXPECT_TRUE(Contains(c["verdict"].text, "consistent with one shared value"));

  const std::string csv = ReadFileText(residuals);
  EXPECT_TRUE(Contains(csv, "set,x,observed,weight,fitted,residual,")) << csv;
  // The line end before B ties the match to the start of a line: it is the first row of set B,
  // with x 0, observed 4.29 and weight 1.
  EXPECT_TRUE(Contains(csv, "\r\nB,0,4.29,1,")) << csv;

  const TToolResult text = RunTool({"fit", project, "--mode", "global", "--share", "k"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_TRUE(Contains(text.out, "set A: 6 rows\n")) << text.out;
  EXPECT_TRUE(Contains(text.out, "\nshared: k\n")) << text.out;
  EXPECT_TRUE(Contains(text.out, "verdict: the data are")) << text.out;
}

TEST(FitSets, SeparateFitsAreTheFitsOfEachSetsOwnProject) {
  TTempDir dir;
  const TToolResult r = RunTool({"fit", TwoSets(dir, "separate"), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const TJson json = ParseJson(r.out);
  EXPECT_TRUE(json["comparison"].IsNull());
  for (int set = 0; set < 2; ++set) {
    // The file is rewritten for each set, so the run on it has to finish before the next pass.
    const std::string alone = dir.Write("alone.sa", SaText(Decay(Rows(set))));
    const TJson one = ParseJson(RunTool({"fit", alone, "--json"}).out);
    const TJson& fit = json["sets"].items[static_cast<std::size_t>(set)];
    // Exact equality, since any influence of the other set on a separate fit would show in the
    // last digits.
    for (const char* name : {"a", "k", "c"})
      EXPECT_EQ(fit["parameters"][name]["value"].number, one["parameters"][name].number) << name;
  }
}

TEST(FitSets, OptionsThatCannotApplyAreRefused) {
  TTempDir dir;
  const std::string sets = TwoSets(dir, "global");
  const std::string one = dir.Write("one.sa", SaText(Decay(Rows(0))));
  struct TCase {
    std::vector<std::string> args;
    std::string message;
  };
  // The cases take the project whose number of sets brings out the refusal. "k," leaves an empty
  // name after the comma, and x is the variable of the model, not a parameter.
  const TCase cases[] = {
      {{"fit", one, "--mode", "global"}, "--mode and --share take a project of more than one data set"},
      {{"fit", sets, "--mode", "both"}, "--mode takes separate or global, not 'both'"},
      {{"fit", sets, "--share", "k,"}, "--share takes NAME[,NAME...], not 'k,'"},
      {{"fit", sets, "--share", "x"}, "--share: x is not a parameter of the model"},
      {{"fit", sets, "--profile"}, "--profile and --monte-carlo take a project of one data set"},
  };
  for (const TCase& c : cases) {
    const TToolResult r = RunTool(c.args);
    EXPECT_NE(r.exitCode, 0) << c.message;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
  }
}

}  // namespace
}  // namespace sa::test

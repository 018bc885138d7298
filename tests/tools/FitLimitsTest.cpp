// "simann-fit fit --fix/--bounds" end to end: the marks in the text and JSON output, the
// limits saved with the project and shown by check, and the command lines refused.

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

// y = 2x + 1 exactly, fitted by Hooke and Jeeves from a = 1, b = 0.5.
std::string LineProject(const TTempDir& dir) {
  TSaFixture f;
  f.model = "a*x+b";
  f.rows = LineRows();
  f.method = 3;
  f.lastParams = {{"a", "1"}, {"b", "0.5"}};
  return dir.Write("line.sa", SaText(f));
}

TEST(FitLimits, ABoundAndAFixedParameterAreMarkedSavedAndShownByCheck) {
  TTempDir dir;
  const std::string project = LineProject(dir);
  const std::string saved = dir.File("limited.sa");
  const TToolResult text =
      RunTool({"fit", project, "--bounds", "a=:1.5", "--fix", "b", "--save", saved});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_TRUE(Contains(text.out, "a = 1.5 (at upper bound)\n")) << text.out;
  EXPECT_TRUE(Contains(text.out, "b = 0.5 (fixed)\n")) << text.out;
  EXPECT_TRUE(Contains(ReadFileText(saved), "[Parameter Limits]\r\na=0,,1.5\r\nb=1,,\r\n"));

  // The saved project carries its limits into the next fit without any option.
  const TToolResult again = RunTool({"fit", saved, "--json"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const TJson json = ParseJson(again.out);
  EXPECT_EQ(json["parameters"]["a"].number, 1.5);
  EXPECT_EQ(json["parameters"]["b"].number, 0.5);
  ASSERT_EQ(json["fixed"].items.size(), 1u);
  EXPECT_EQ(json["fixed"].items[0].text, "b");
  EXPECT_EQ(json["at_bound"].Keys(), std::vector<std::string>{"a"});
  EXPECT_EQ(json["at_bound"]["a"].text, "upper");

  const TToolResult check = RunTool({"check", saved});
  EXPECT_TRUE(Contains(check.out, "parameter limits: a <=1.5; b fixed\n")) << check.out;
  const TJson checkJson = ParseJson(RunTool({"check", saved, "--json"}).out);
  const TJson& limits = checkJson["param_limits"];
  ASSERT_EQ(limits.items.size(), 2u);
  EXPECT_EQ(limits.items[0]["name"].text, "a");
  EXPECT_FALSE(limits.items[0]["fixed"].boolean);
  EXPECT_TRUE(limits.items[0]["lower"].IsNull());
  EXPECT_EQ(limits.items[0]["upper"].number, 1.5);
  EXPECT_TRUE(limits.items[1]["fixed"].boolean);

  // Without limits nothing is marked and the JSON lists none.
  const TJson free = ParseJson(RunTool({"fit", project, "--json"}).out);
  EXPECT_TRUE(free["fixed"].items.empty());
  EXPECT_TRUE(free["at_bound"].members.empty());
  EXPECT_FALSE(Contains(RunTool({"check", project}).out, "parameter limits: a")) << "none";
}

TEST(FitLimits, LimitsThatCannotBeRunAreRefusedWithTheirReason) {
  TTempDir dir;
  const std::string project = LineProject(dir);
  struct Case {
    std::vector<std::string> options;
    int exitCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--bounds", "a=1"}, 2, "--bounds 'a=1' is not NAME=LOW:HIGH"},
      {{"--bounds", "=0:1"}, 2, "--bounds '=0:1' is not NAME=LOW:HIGH"},
      {{"--bounds", "a=x:2"}, 2, "--bounds 'a=x:2': 'x' is not a finite number"},
      {{"--bounds", "a=0:inf"}, 2, "'inf' is not a finite number"},
      {{"--bounds", "zz=0:1"}, 2, "--bounds zz: 'zz' is not a parameter of the model"},
      {{"--fix", "x"}, 2, "--fix x: 'x' is a data variable, not a parameter"},
      {{"--bounds", "a=2:3"}, 2, "--bounds a: a must be >=2 and <=3"},
      {{"--bounds", "a=3:1"}, 2, "--bounds a: The lower bound of a must be < its upper bound"},
      // A start value given on the same command line is the one checked.
      {{"--set", "a=5", "--bounds", "a=:2"}, 2, "--bounds a: a must be <=2"},
      {{"--fix", "a", "--fix", "B"}, 1, "There is no free parameter"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"fit", project};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const TToolResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.message;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // Either side may be empty; an empty one is no bound.
  EXPECT_EQ(RunTool({"fit", project, "--bounds", "a=:"}).exitCode, 0);
  EXPECT_EQ(RunTool({"fit", project, "--bounds", "a=0:"}).exitCode, 0);
}

}  // namespace
}  // namespace sa::test

// Every example project fitted with every method: the fitted parameters must lie near the
// parameters the data were generated from (examples/generate.py), within what the stated
// noise allows, and the fit must explain the data about as well as least squares does.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/settings/RunSettings.h"
#include "tools/MiniJson.h"
#include "tools/ToolProcess.h"

namespace sa::test {
namespace {

struct TTrueParam {
  const char* name;
  double value;      // the generating value
  double tolerance;  // absolute; about three times the least-squares estimate's deviation
};

struct TExample {
  const char* name;
  std::vector<TTrueParam> params;
};

const std::vector<TExample>& Examples() {
  static const std::vector<TExample> examples = {
      {"decay", {{"b1", 10.0, 0.3}, {"b2", 0.5, 0.02}, {"b3", 2.0, 0.08}}},
      {"michaelis", {{"Vmax", 2.5, 0.08}, {"Km", 0.8, 0.09}}},
      {"oscillation", {{"A", 3.0, 0.12}, {"k", 0.3, 0.02}, {"w", 2.0, 0.01}, {"p", 0.5, 0.02}}},
      {"plane", {{"c0", 3.0, 0.2}, {"c1", 1.5, 0.06}, {"c2", -0.7, 0.04}}},
  };
  return examples;
}

struct TFitCase {
  std::size_t example;
  int method;
};

class FitExample : public ::testing::TestWithParam<TFitCase> {};

TEST_P(FitExample, RecoversTheGeneratingParameters) {
  const TExample& example = Examples()[GetParam().example];
  const int method = GetParam().method;
  std::vector<std::string> args = {"fit",      ExamplePath(std::string(example.name) + ".sa"),
                                   "--method", std::to_string(method),
                                   "--seed",   "1",
                                   "--json"};
  // The annealing methods run until the temperature is gone, which the default schedule
  // never reaches in practice; a step limit makes them end as stopped runs.
  const bool annealing = IsAnnealingMethod(method);
  if (annealing) {
    args.insert(args.end(), {"--max-steps", "10000"});
  }
  const TToolResult r = RunTool(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const TJson json = ParseJson(r.out);

  const TJson& params = json["parameters"];
  ASSERT_EQ(params.members.size(), example.params.size());
  for (std::size_t i = 0; i < example.params.size(); ++i) {
    const TTrueParam& truth = example.params[i];
    EXPECT_EQ(params.members[i].first, truth.name) << "in the model's order";
    EXPECT_NEAR(params.members[i].second.number, truth.value, truth.tolerance) << truth.name;
  }
  EXPECT_GT(json["r2"].number, 0.997);
  EXPECT_EQ(json["method"].number, method);
  EXPECT_EQ(json["end"].text, annealing ? "step-limit" : "criterion");
  if (annealing) {
    EXPECT_EQ(json["steps"].number, 10000);
  }
}

std::vector<TFitCase> AllCases() {
  std::vector<TFitCase> cases;
  for (std::size_t e = 0; e < Examples().size(); ++e) {
    for (int m = 0; m < MethodCount; ++m) cases.push_back({e, m});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, FitExample, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<TFitCase>& info) {
                           return std::string(Examples()[info.param.example].name) + "_method" +
                                  std::to_string(info.param.method);
                         });

// The plain text twin of each example holds the same rows and settings but neither the
// indexes nor the start values: given those on the command line, a seeded fit of it must
// give exactly the numbers of the ".sa" file.
TEST(FitExample, PlainTextTwinFitsExactlyLikeTheProjectFile) {
  struct TTwin {
    const char* name;
    std::vector<std::string> settings;  // what the ".sa" file stores and ".txt" cannot
  };
  const std::vector<TTwin> twins = {
      {"decay",
       {"--method", "3", "--loss", "2", "--set", "b1=5", "--set", "b2=0.2", "--set", "b3=1"}},
      {"michaelis", {"--method", "1", "--schedule", "3", "--set", "Vmax=1", "--set", "Km=1"}},
      {"oscillation",
       {"--method", "4", "--set", "A=2", "--set", "k=0.2", "--set", "w=1.9", "--set", "p=0.3"}},
      {"plane", {"--method", "2", "--set", "c0=1", "--set", "c1=1", "--set", "c2=1"}},
  };
  for (const TTwin& twin : twins) {
    const std::vector<std::string> limit = {"--seed", "7", "--max-steps", "3000", "--json"};
    std::vector<std::string> sa = {"fit", ExamplePath(std::string(twin.name) + ".sa")};
    sa.insert(sa.end(), limit.begin(), limit.end());
    std::vector<std::string> txt = {"fit", ExamplePath(std::string(twin.name) + ".txt")};
    txt.insert(txt.end(), twin.settings.begin(), twin.settings.end());
    txt.insert(txt.end(), limit.begin(), limit.end());
    const TToolResult a = RunTool(sa);
    const TToolResult b = RunTool(txt);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    const TJson ja = ParseJson(a.out);
    const TJson jb = ParseJson(b.out);
    for (const char* key : {"method", "loss_index", "schedule", "steps", "loss"}) {
      EXPECT_EQ(ja[key].text, jb[key].text) << twin.name << " " << key;
    }
    ASSERT_EQ(ja["parameters"].members.size(), jb["parameters"].members.size());
    for (std::size_t i = 0; i < ja["parameters"].members.size(); ++i) {
      EXPECT_EQ(ja["parameters"].members[i].second.text, jb["parameters"].members[i].second.text)
          << twin.name << " " << ja["parameters"].members[i].first;
    }
  }
}

}  // namespace
}  // namespace sa::test

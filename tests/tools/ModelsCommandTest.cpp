// "simann-fit models", "guess" and --model-library of fit and import: the library listed as
// text and JSON, start values printed for a project, a project's model replaced before a
// fit or an import, and the refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "models/ModelLibrary.h"
#include "tools/MiniJson.h"
#include "tools/ProjectFixtures.h"
#include "tools/ToolProcess.h"

namespace sa::test {
namespace {

// y = 4 exp(-0.5 t) + 1 at t = 0..9, the model some other formula.
TSaFixture DecayProject(const std::string& model, int lossIndex = 0) {
  // The offset is +0.01 in even rows and -0.01 in odd ones, so no model fits exactly. Row 0 is 4 +
  // 1 + 0.01 = 5.01.
  TSaFixture f;
  f.model = model;
  f.vars = "t";
  for (int i = 0; i < 10; ++i) {
    const double y = 4.0 * std::exp(-0.5 * i) + 1.0 + (i % 2 == 0 ? 0.01 : -0.01);
    f.rows.push_back(std::to_string(i) + "\t" + std::to_string(y) + "\t1");
  }
  f.lossIndex = lossIndex;
  return f;
}

TEST(ModelsCommand, ListsEveryLibraryModelAsTextAndAsJson) {
  const TToolResult text = RunTool({"models"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  const TToolResult json = RunTool({"models", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const TJson parsed = ParseJson(json.out);
  const std::vector<TJson>& listed = parsed["models"].items;
  ASSERT_EQ(listed.size(), models::ModelLibrary().size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const models::TLibraryModel& model = models::ModelLibrary()[i];
    // The blanks around the id make it a whole word in the list: exp-decay-1 is not taken as found
    // because exp-decay-1-zero is listed.
    EXPECT_NE(text.out.find("  " + model.Id + " "), std::string::npos) << model.Id;
    EXPECT_NE(text.out.find(model.Formula + "\n"), std::string::npos) << model.Id;
    EXPECT_EQ(listed[i]["id"].text, model.Id);
    EXPECT_EQ(listed[i]["formula"].text, model.Formula);
    ASSERT_EQ(listed[i]["parameters"].items.size(), model.Parameters.size());
  }
  // The rate k of the first model is bounded on one side only, and the open side is written as
  // null rather than as a huge number. This relies on the order of the library and of the model's
  // parameters.
  const TJson& k = listed[0]["parameters"].items[1];
  EXPECT_EQ(k["name"].text, "k");
  EXPECT_EQ(k["lower"].number, 0.0);
  EXPECT_TRUE(k["upper"].IsNull());
  EXPECT_EQ(RunTool({"models", "--csv"}).exitCode, 2);
}

TEST(ModelsCommand, GuessPrintsTheRulesStartForTheProjectsOrTheNamedModel) {
  TTempDir dir;
  // The project's own model is the library's, written with blanks and other letter case.
  const std::string own = dir.Write("own.sa", SaText(DecayProject("A*exp(-K*t) + c")));
  const TToolResult r = RunTool({"guess", own, "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const TJson json = ParseJson(r.out);
  EXPECT_EQ(json["model"].text, "exp-decay-1");
  EXPECT_EQ(json["formula"].text, "a*exp(-k*t)+c");
  // The tolerances are wide because a guess comes from rules and not from a fit, and the data
  // carry the 0.01 offsets.
  EXPECT_NEAR(json["start"]["a"].number, 4.0, 0.1);
  EXPECT_NEAR(json["start"]["k"].number, 0.5, 0.02);
  EXPECT_NEAR(json["start"]["c"].number, 1.0, 0.05);

  // The formula has the shape of the library's decay to zero, but its parameters have other names,
  // and that is enough for it not to be recognized.
  const std::string other = dir.Write("other.sa", SaText(DecayProject("b1*exp(-b2*t)")));
  const TToolResult refused = RunTool({"guess", other});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("is no library model; name one with --model-library"), std::string::npos)
      << refused.err;
  const TToolResult named = RunTool({"guess", other, "--model-library", "exp-decay-1-zero"});
  ASSERT_EQ(named.exitCode, 0) << named.err;
  // Position 0 means that the output begins with this text and nothing is printed before it.
  EXPECT_EQ(named.out.find("Model: exp-decay-1-zero (One-phase exponential decay to zero)\n"
                           "Formula: a*exp(-k*t)\na = "),
            0u)
      << named.out;

  const TToolResult unknown = RunTool({"guess", other, "--model-library", "exp-decay-9"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("unknown model 'exp-decay-9' (simann-fit models lists them)"),
            std::string::npos);
  EXPECT_EQ(RunTool({"guess"}).exitCode, 2);
  // A domain the data leave: the rule's message, exit 1.
  const TToolResult domain = RunTool({"guess", other, "--model-library", "power-law"});
  EXPECT_EQ(domain.exitCode, 1);
  EXPECT_NE(domain.err.find("The model power-law needs t > 0 in every row (row 1 has 0)"),
            std::string::npos)
      << domain.err;
}

TEST(ModelsCommand, FitWithALibraryModelReplacesModelStartAndBounds) {
  TTempDir dir;
  // The project holds a straight line, so the decay, its start and its bound can come only from
  // the library.
  const std::string project = dir.Write("p.sa", SaText(DecayProject("b1*t+b2")));
  const std::string out = dir.File("fitted.sa");
  const TToolResult r = RunTool({"fit", project, "--model-library", "exp-decay-1", "--method", "5",
                                 "--quiet", "--json", "--save", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const TJson fit = ParseJson(r.out);
  ASSERT_TRUE(fit.Has("parameters"));
  const TToolResult saved = RunTool({"check", out, "--json"});
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  const TJson doc = ParseJson(saved.out);
  // The formula has 13 characters and 16 are compared, so anything written behind it would be
  // noticed.
  EXPECT_EQ(doc["formula"].text.substr(0, 16), "a*exp(-k*t)+c");
  ASSERT_EQ(doc["param_limits"].items.size(), 1u);
  EXPECT_EQ(doc["param_limits"].items[0]["name"].text, "k");
  // Each entry of last_params is a pair of name and value, so this is the value of k, the second
  // parameter.
  EXPECT_NEAR(doc["last_params"].items[1].items[1].number, 0.5, 0.01);
  // --bounds apply after the model's own.
  const TToolResult bounded = RunTool({"fit", project, "--model-library", "exp-decay-1", "--method",
                                       "5", "--quiet", "--bounds", "k=0.6:1", "--set", "k=0.7"});
  ASSERT_EQ(bounded.exitCode, 0) << bounded.err;
  // The data want a rate near 0.5, below the given range of 0.6 to 1, so the fit ends on the lower
  // bound. The digits are 0.6 printed with 17 significant places.
  EXPECT_NE(bounded.out.find("k = 0.59999999999999998"), std::string::npos) << bounded.out;
}

TEST(ModelsCommand, ImportWithALibraryModelWritesItsFormulaAndStart) {
  TTempDir dir;
  std::string csv = "conc,rate\n";
  for (int i = 1; i <= 12; ++i) {
    const double x = 0.5 * i;
    // Exact values with vmax 3 and km 2, rounded only by to_string to six decimals: x = 2 gives 3
    // * 2 / (2 + 2) = 1.5.
    csv += std::to_string(x) + "," + std::to_string(3.0 * x / (2.0 + x)) + "\n";
  }
  const std::string in = dir.Write("mm.csv", csv);
  const std::string out = dir.File("mm.sa");
  const TToolResult r = RunTool({"import", in, out, "--model-library", "michaelis-menten"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // No fit is run here; the values in last_params are the start that the import itself worked out
  // and saved.
  const TJson doc = ParseJson(RunTool({"check", out, "--json"}).out);
  // The variable of the library formula has taken the name of the table's column, conc.
  EXPECT_EQ(doc["formula"].text, "vmax*conc/(km+conc)");
  EXPECT_NEAR(doc["last_params"].items[0].items[1].number, 3.0, 1e-3);
  EXPECT_NEAR(doc["last_params"].items[1].items[1].number, 2.0, 1e-3);
  const TToolResult both =
      RunTool({"import", in, dir.File("x.sa"), "--model", "a*conc", "--model-library", "poly-1"});
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_NE(both.err.find("--model and --model-library exclude each other"), std::string::npos);
}

}  // namespace
}  // namespace sa::test

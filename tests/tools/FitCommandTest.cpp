// "simann-fit fit" end to end: its text and JSON output, how runs end, --set, --save, the
// exit codes and messages of its failures, and the progress display.

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "data/Data.h"
#include "expression/ThousandOperations.h"
#include "files/ProjectFile.h"
#include "tools/MiniJson.h"
#include "tools/ProjectFixtures.h"
#include "tools/ToolProcess.h"

namespace sa::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TJson FitJson(std::vector<std::string> args) {
  args.insert(args.begin(), "fit");
  args.push_back("--json");
  const TToolResult r = RunTool(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return ParseJson(r.out);
}

// The value of a "label: value" or "name = value" line, or "" when there is none.
std::string ValueAfter(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return "";
}

TEST(FitOutput, TextAndJsonGiveTheSameNumbersWithSeventeenDigits) {
  struct TCase {
    std::vector<std::string> args;
    std::string stepLabel;  // "alpha: ", "line step: " or "" (Hooke and Jeeves has neither)
    std::string jsonStepKey;
  };
  const std::vector<TCase> cases = {
      {{ExamplePath("decay.sa")}, "", ""},
      {{ExamplePath("plane.sa")}, "line step: ", "line_step"},
      {{ExamplePath("michaelis.sa"), "--max-steps", "500"}, "alpha: ", "alpha"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args = {"fit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--seed", "3"});
    const TToolResult text = RunTool(args);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    const TJson json = FitJson(std::vector<std::string>(args.begin() + 1, args.end()));

    const auto& params = json["parameters"].members;
    ASSERT_GE(lines.size(), params.size() + 5);
    for (std::size_t i = 0; i < params.size(); ++i) {
      EXPECT_EQ(lines[i], params[i].first + " = " + params[i].second.text);
    }
    EXPECT_EQ(ValueAfter(lines, "loss: "), json["loss"].text);
    EXPECT_EQ(ValueAfter(lines, "standard error: "), json["stderr"].text);
    EXPECT_EQ(ValueAfter(lines, "R^2: "), json["r2"].text);
    EXPECT_EQ(ValueAfter(lines, "steps: "), json["steps"].text);
    if (c.stepLabel.empty()) {
      EXPECT_EQ(ValueAfter(lines, "alpha: "), "");
      EXPECT_EQ(ValueAfter(lines, "line step: "), "");
    } else {
      EXPECT_EQ(ValueAfter(lines, c.stepLabel), json[c.jsonStepKey].text);
    }
    EXPECT_EQ(ValueAfter(lines, "end: ").rfind(json["end"].text + " (", 0), 0u);

    // Every number is "%.17g" of itself: 17 significant digits, '.' as the point.
    for (const char* key : {"loss", "stderr", "r2", "alpha", "line_step", "seconds"}) {
      const std::string& literal = json[key].text;
      char again[40];
      std::snprintf(again, sizeof again, "%.17g", std::strtod(literal.c_str(), nullptr));
      EXPECT_EQ(literal, again) << key;
    }
  }
}

TEST(FitOutput, JsonHasTheDocumentedFieldsInOrder) {
  const TJson json = FitJson({ExamplePath("plane.sa"), "--seed", "1"});
  const std::vector<std::string> expected = {
      "parameters", "loss",   "stderr",     "r2",       "steps", "alpha",  "line_step",
      "end",        "method", "loss_index", "schedule", "seed",  "seconds"};
  std::vector<std::string> keys = json.Keys();
  ASSERT_GE(keys.size(), expected.size());
  keys.resize(expected.size());
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(json["parameters"].Keys(), (std::vector<std::string>{"c0", "c1", "c2"}));
  EXPECT_EQ(json["method"].number, 2);
  EXPECT_EQ(json["loss_index"].number, 0);
  EXPECT_EQ(json["schedule"].number, 0);
  EXPECT_EQ(json["seed"].number, 1);
  EXPECT_GE(json["seconds"].number, 0.0);

  EXPECT_TRUE(FitJson({ExamplePath("plane.sa")})["seed"].IsNull()) << "the clock seeded it";
}

// A robust loss's run reports the scale it used, the setting's or the one it formed; no
// other loss has one, so their reports keep their fields.
TEST(FitOutput, ARobustLossReportsItsScale) {
  const std::string plane = ExamplePath("plane.sa");
  const std::vector<std::string> lm = {plane, "--method", "levenberg-marquardt"};
  const auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = lm;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const TJson given = FitJson(with({"--loss", "huber", "--set", "Scale=0.25"}));
  EXPECT_EQ(given["robust_scale"].number, 0.25);
  EXPECT_TRUE(given["statistics"]["least_squares_approximation"].boolean);

  const TJson formed = FitJson(with({"--loss", "cauchy"}));
  ASSERT_TRUE(formed.Has("robust_scale"));
  EXPECT_GT(formed["robust_scale"].number, 0.0);
  std::vector<std::string> textArgs = with({"--loss", "cauchy"});
  textArgs.insert(textArgs.begin(), "fit");
  const TToolResult text = RunTool(textArgs);
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(std::stod(ValueAfter(Lines(text.out), "robust scale: ")),
            formed["robust_scale"].number);

  EXPECT_FALSE(FitJson(with({"--loss", "squares"})).Has("robust_scale"));
  const TToolResult negative =
      RunTool({"fit", plane, "--loss", "huber", "--set", "Scale=-1"});
  EXPECT_NE(negative.exitCode, 0);
  EXPECT_TRUE(Contains(negative.err, "Scale must be >=0")) << negative.err;
}

// Every method counts its model evaluations; only Levenberg-Marquardt has iterations of
// its own (its step counter) and a trust region as its third figure.
TEST(FitOutput, EvaluationsOfEveryMethodAndTheIterationsOfLevenbergMarquardt) {
  for (const char* method : {"2", "5"}) {
    SCOPED_TRACE(std::string("method ") + method);
    const bool lm = std::string(method) == "5";
    const std::vector<std::string> args = {ExamplePath("plane.sa"), "--method", method};
    const TJson json = FitJson(args);
    const std::vector<std::string> keys = json.Keys();
    EXPECT_EQ(std::vector<std::string>(keys.end() - 3, keys.end()),
              (std::vector<std::string>{"trust_region", "evaluations", "iterations"}));
    EXPECT_GT(json["evaluations"].number, json["steps"].number);
    if (lm) {
      EXPECT_EQ(json["iterations"].number, json["steps"].number);
      EXPECT_GT(json["trust_region"].number, 0.0);
    } else {
      EXPECT_TRUE(json["iterations"].IsNull());
    }
    std::vector<std::string> textArgs = {"fit"};
    textArgs.insert(textArgs.end(), args.begin(), args.end());
    const TToolResult text = RunTool(textArgs);
    const std::vector<std::string> lines = Lines(text.out);
    EXPECT_EQ(ValueAfter(lines, "evaluations: "), json["evaluations"].text);
    EXPECT_EQ(ValueAfter(lines, "trust region: "), lm ? json["trust_region"].text : "");
  }
}

TEST(FitOutput, NumbersThatAreNotFiniteAreNullInJson) {
  // All observations equal: R^2 divides by a total sum of squares of 0.
  TTempDir dir;
  TSaFixture flat;
  flat.model = "a*x+b";
  flat.rows = {"1\t5\t1", "2\t5\t1", "3\t5\t1"};
  flat.method = 2;
  const std::string project = dir.Write("flat.sa", SaText(flat));
  const TJson json = FitJson({project});
  EXPECT_TRUE(json["r2"].IsNull());
  EXPECT_EQ(json["stderr"].kind, TJson::Kind::Number);

  const TToolResult text = RunTool({"fit", project});
  const std::string r2 = ValueAfter(Lines(text.out), "R^2: ");
  EXPECT_TRUE(r2 == "nan" || r2 == "inf" || r2 == "-inf") << r2;
}

TEST(FitOutput, SeedAndStepLimitMakeAnnealingRepeatable) {
  const auto run = [](const char* seed) {
    TJson json = FitJson(
        {ExamplePath("oscillation.sa"), "--method", "0", "--seed", seed, "--max-steps", "3000"});
    std::string key;
    for (const auto& [name, value] : json["parameters"].members) key += value.text + " ";
    return key + json["loss"].text + " " + json["alpha"].text;
  };
  const std::string first = run("11");
  EXPECT_EQ(run("11"), first);
  EXPECT_NE(run("12"), first);
}

TEST(FitOutput, EachWayARunEndsIsNamed) {
  TTempDir dir;
  TSaFixture line;
  line.model = "a*x+b";
  line.rows = LineRows();
  line.method = 2;
  const std::string exact = dir.Write("line.sa", SaText(line));
  struct TCase {
    std::vector<std::string> args;
    std::string end;
    std::string explanation;  // of the text's "end: " line
  };
  const std::vector<TCase> cases = {
      {{ExamplePath("plane.sa")}, "criterion", "the method's own stop criterion"},
      {{ExamplePath("plane.sa"), "--method", "0", "--max-steps", "40"},
       "step-limit",
       "the step limit of --max-steps was reached"},
      // The default schedule would take longer than anyone waits.
      {{ExamplePath("michaelis.sa"), "--schedule", "0", "--max-seconds", "0.2"},
       "stopped",
       "stopped after --max-seconds"},
      // The start point fits the data exactly.
      {{exact, "--set", "a=2", "--set", "b=1"}, "r2", "R^2 reached 1"},
      // Levenberg-Marquardt stopped by its iteration limit has not converged.
      {{ExamplePath("decay.sa"), "--method", "5", "--set", "MaxIterations=3"},
       "max-iterations",
       "the iteration limit MaxIterations was reached before convergence"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--seed", "1"});
    const TJson json = FitJson(args);
    EXPECT_EQ(json["end"].text, c.end) << c.args[0];
    args.insert(args.begin(), "fit");
    args.push_back("--quiet");
    const TToolResult text = RunTool(args);
    EXPECT_EQ(ValueAfter(Lines(text.out), "end: "), c.end + " (" + c.explanation + ")");
  }
}

TEST(FitStart, LastParamsAreTheStartValuesAndSetReplacesThem) {
  TTempDir dir;
  TSaFixture f;
  f.model = "a*x+c";
  f.rows = LineRows();
  f.lastParams = {{"a", "1.5"}};  // c has no last value: it starts at 0
  const std::string project = dir.Write("p.sa", SaText(f));
  // With a step limit of 0 every method ends at once and writes back its start point.
  for (const char* method : {"0", "1", "2", "3", "4"}) {
    const TJson json = FitJson({project, "--method", method, "--max-steps", "0"});
    EXPECT_EQ(json["parameters"]["a"].number, 1.5) << method;
    EXPECT_EQ(json["parameters"]["c"].number, 0.0) << method;
    EXPECT_EQ(json["end"].text, "step-limit");
  }
  // Names ignore case, and a parameter named like a setting (C) is the parameter.
  const TJson set = FitJson({project, "--max-steps", "0", "--set", "A=-4", "--set", "c=0.25"});
  EXPECT_EQ(set["parameters"]["a"].number, -4.0);
  EXPECT_EQ(set["parameters"]["c"].number, 0.25);
}

TEST(FitStart, IndexesOutsideTheirListsFallBackToZero) {
  TTempDir dir;
  TSaFixture f;
  f.model = "a*x+b";
  f.rows = LineRows();
  f.method = 9;
  f.lossIndex = -1;
  f.schedule = 8;
  const TJson json = FitJson({dir.Write("p.sa", SaText(f)), "--max-steps", "10", "--seed", "1"});
  EXPECT_EQ(json["method"].number, 0);
  EXPECT_EQ(json["loss_index"].number, 0);
  EXPECT_EQ(json["schedule"].number, 0);
}

TEST(FitStart, UserDefinedLossUsesTheProjectsLossFormula) {
  TTempDir dir;
  TSaFixture f;
  f.model = "a*x+b";
  f.rows = {"0\t1.1\t1", "1\t2.9\t1", "2\t5.2\t1", "3\t6.9\t1"};
  f.lastParams = {{"a", "1"}, {"b", "0"}};
  f.method = 3;
  f.userLoss = "Obs_Pred*Obs_Pred";
  const std::string project = dir.Write("p.sa", SaText(f));
  const TJson user = FitJson({project, "--loss", "6"});
  const TJson squares = FitJson({project, "--loss", "0"});
  EXPECT_EQ(user["loss_index"].number, 6);
  // Hooke and Jeeves compares losses only, so both take the same path to the same point.
  EXPECT_NEAR(user["parameters"]["a"].number, squares["parameters"]["a"].number, 1e-12);
  EXPECT_NEAR(user["parameters"]["b"].number, squares["parameters"]["b"].number, 1e-12);
}

TEST(FitSave, WritesTheFittedDocumentInTheFormatOfItsName) {
  TTempDir dir;
  const std::string saOut = dir.File("fitted.SA");
  const TJson json =
      FitJson({ExamplePath("michaelis.sa"), "--method", "1", "--schedule", "3", "--max-steps",
               "2000", "--seed", "2", "--set", "Alpha=2", "--set", "Gamma=0.25", "--save", saOut});
  TProjectIndexes indexes;
  std::unique_ptr<TData> saved = ReadProjectFile(saOut, indexes);
  ASSERT_TRUE(saved);
  EXPECT_EQ(indexes.MethodIndex, 1);
  EXPECT_EQ(indexes.LossIndex, 0);
  EXPECT_EQ(indexes.ScheduleIndex, 3);
  EXPECT_EQ(saved->Alpha, 2.0);
  EXPECT_EQ(saved->Gamma, 0.25);
  EXPECT_EQ(saved->Beta, 0.995) << "the project's own value stays";
  ASSERT_EQ(saved->LastParams.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& [name, value] = json["parameters"].members[i];
    EXPECT_EQ(saved->LastParams[i].Name, name);
    // The project file keeps 15 significant digits.
    EXPECT_NEAR(saved->LastParams[i].Value, value.number, 1e-14 * std::abs(value.number));
  }
  TProjectIndexes originalIndexes;
  std::unique_ptr<TData> original = ReadProjectFile(ExamplePath("michaelis.sa"), originalIndexes);
  ASSERT_TRUE(original);
  ASSERT_EQ(saved->RowCount, original->RowCount);
  for (int i = 0; i < saved->RowCount; ++i) {
    EXPECT_EQ(saved->GetRow(i).X, original->GetRow(i).X);
    EXPECT_EQ(saved->GetRow(i).Y, original->GetRow(i).Y);
    EXPECT_EQ(saved->GetRow(i).W, original->GetRow(i).W);
  }
  EXPECT_EQ(saved->Formula, original->Formula);

  // Any other name is plain text, which keeps the model, the rows and the settings.
  const std::string txtOut = dir.File("fitted.txt");
  FitJson(
      {ExamplePath("michaelis.sa"), "--max-steps", "10", "--set", "Gamma=0.25", "--save", txtOut});
  ASSERT_EQ(ReadFileText(txtOut).rfind("Formel=Vmax*S/(Km+S)\\n\r\n", 0), 0u);
  std::unique_ptr<TData> text = ReadProjectFile(txtOut, indexes);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Gamma, 0.25);
  EXPECT_EQ(text->RowCount, original->RowCount);
}

TEST(FitSave, AnOutputThatIsTheProjectOrTheOtherOutputIsRefusedAndNothingIsWritten) {
  TTempDir dir;
  const std::string project = dir.Write("p.sa", ReadFileText(ExamplePath("plane.sa")));
  const std::string before = ReadFileText(project);
  std::filesystem::create_symlink(project, dir.File("link.sa"));
  std::filesystem::create_hard_link(project, dir.File("hard.sa"));
  const std::string out = dir.File("out.csv");
  const std::string sameOut = dir.File("sub/../out.csv");
  std::filesystem::create_directory(dir.File("sub"));
  struct Case {
    std::vector<std::string> outputs;
    const char* message;
  };
  const Case cases[] = {
      {{"--residuals", project}, "--residuals '"},
      {{"--save", project}, "--save '"},
      {{"--residuals", dir.File("sub/../p.sa")}, "is the project itself"},
      {{"--residuals", dir.File("link.sa")}, "is the project itself"},
      {{"--save", dir.File("hard.sa")}, "is the project itself"},
      // Two outputs that do not exist yet, one name through a folder and back.
      {{"--save", out, "--residuals", sameOut}, "--save and --residuals name the same file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"fit", project, "--max-steps", "5"};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    const TToolResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, 2) << c.message << "\n" << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_EQ(r.out, "") << "no run";
    EXPECT_EQ(ReadFileText(project), before);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // Two different files are both written.
  const TToolResult r = RunTool({"fit", project, "--max-steps", "5", "--save",
                                 dir.File("fitted.sa"), "--residuals", out});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_TRUE(std::filesystem::exists(dir.File("fitted.sa")));
}

// --method and --loss take a row's name, in any letter case, as they take its index.
TEST(FitUsage, MethodsAndLossesByNameAreTheRowsOfThoseIndexes) {
  struct TCase {
    std::vector<std::string> byName;
    std::vector<std::string> byIndex;
  };
  const std::string project = ExamplePath("plane.sa");
  const std::vector<TCase> cases = {
      {{"--method", "levenberg-marquardt"}, {"--method", "5"}},
      {{"--method", "Hooke-Jeeves", "--loss", "ABSOLUTE"}, {"--method", "3", "--loss", "1"}},
      {{"--method=fletcher-reeves", "--loss=weighted-squares"}, {"--method", "4", "--loss", "2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.byName[0] + " " + c.byName[1]);
    std::vector<std::string> named = {project}, numbered = {project};
    named.insert(named.end(), c.byName.begin(), c.byName.end());
    numbered.insert(numbered.end(), c.byIndex.begin(), c.byIndex.end());
    const TJson a = FitJson(named);
    const TJson b = FitJson(numbered);
    EXPECT_EQ(a["method"].number, b["method"].number);
    EXPECT_EQ(a["loss_index"].number, b["loss_index"].number);
    EXPECT_EQ(a["loss"].number, b["loss"].number);
    EXPECT_EQ(a["steps"].number, b["steps"].number);
  }
  // An unknown name is refused with the names there are.
  const TToolResult r = RunTool({"fit", project, "--method", "simplex"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(Contains(r.err, "--method takes an integer from 0 to ")) << r.err;
  EXPECT_TRUE(Contains(r.err, "or one of standard-annealing, adaptive-annealing, gradient"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, "not 'simplex'")) << r.err;
}

TEST(FitUsage, BadOptionsExitWithTwo) {
  const std::string project = ExamplePath("plane.sa");
  const std::vector<std::vector<std::string>> cases = {
      {"--method", "8"},
      {"--method", "one"},
      {"--method", ""},
      {"--loss", "11"},
      {"--loss", "nosuch"},
      {"--schedule", "-1"},
      {"--step-factor", "0"},
      {"--step-factor", "101"},
      {"--seed", "-1"},
      {"--seed", "2147483648"},
      {"--max-steps", "-3"},
      {"--max-seconds", "0"},
      {"--max-seconds", "nan"},
      // Beyond 10^7 s a limit means none; 9.3e9 s overflowed the clock's nanoseconds and
      // stopped the run at its first step, reported as a success.
      {"--max-seconds", "10000001"},
      {"--max-seconds", "9.3e9"},
      {"--max-seconds", "1e300"},
      {"--set", "c0"},
      {"--set", "nosuch=1"},
      {"--set", "x1=1"},
      {"--set", "Beta=1"},
      {"--set", "R=0"},
      {"--set", "Gamma=1"},
      {"--set", "Delta=0"},
      {"--set", "Epsilon=0.01"},
      {"--bogus"},
      {"--save"},
      {ExamplePath("decay.sa")},  // a second project
  };
  for (const auto& extra : cases) {
    std::vector<std::string> args = {"fit", project};
    args.insert(args.end(), extra.begin(), extra.end());
    const TToolResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, 2) << extra[0] << " " << (extra.size() > 1 ? extra[1] : "");
    EXPECT_TRUE(Contains(r.err, "simann-fit fit: ")) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const TToolResult none = RunTool({"fit"});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_TRUE(Contains(none.err, "missing PROJECT")) << none.err;
  const TToolResult beta = RunTool({"fit", project, "--set", "beta=1.5"});
  EXPECT_TRUE(Contains(beta.err, "0 < Beta < 1")) << beta.err;
}

TEST(FitFailures, ExitCodesAndMessages) {
  TTempDir dir;
  const auto project = [&dir](const std::string& name, const std::string& model,
                              std::vector<std::string> rows, int method = 0) {
    TSaFixture f;
    f.model = model;
    f.rows = std::move(rows);
    f.method = method;
    return dir.Write(name, SaText(f));
  };
  struct TCase {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  const std::string missing = dir.File("missing.sa");
  const std::vector<TCase> cases = {
      {{missing}, 3, "Cannot open file " + missing},
      {{dir.File("")}, 3, "Cannot open file"},
      {{dir.Write("short.sa", "[Data]\r\nnRows=3\r\nnCols=1\r\nRow0=1\t2\r\nRow1=2\t3\r\n")},
       3,
       "Invalid Data"},
      {{dir.Write("bad.txt", "1\t2\t3\r\n")}, 3, "Error at Line 1"},
      {{project("nopar.sa", "2*x", LineRows())}, 1, "Function Model has no Parameters"},
      {{project("novar.sa", "a+b", LineRows())}, 1, "Function Model has no Variables"},
      {{project("syntax.sa", "a*(x", LineRows())}, 1, "error: "},
      {{project("start0.sa", "sqrt(a-10)*x", LineRows(), 0), "--seed", "1"},
       1,
       "You must change the starting parameters"},
      {{project("start2.sa", "sqrt(a-10)*x", LineRows(), 2)},
       1,
       "You must change the starting parameters"},
      // Hooke and Jeeves never evaluates its start alone and "succeeds" without a usable
      // point: the tool reports that instead of figures of nothing.
      {{project("start3.sa", "sqrt(a-10)*x", LineRows(), 3), "--max-steps", "20"},
       1,
       "The model cannot be evaluated at the fitted parameters"},
      {{ExamplePath("plane.sa"), "--save", dir.File("no/such/folder/out.sa")},
       3,
       "Unable to write to"},
      {{ExamplePath("plane.sa"), "--save", dir.File("no/such/folder/out.txt")},
       3,
       "Error by creation File"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args = {"fit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TToolResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << "\n" << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << c.args[0] << "\n" << r.err;
    // One line per message: no box text broken over several lines.
    for (const std::string& line : Lines(r.err)) EXPECT_FALSE(line.empty());
  }
}

TEST(FitProgress, OnlyOnATerminalAndNeverQuietOrJson) {
  const std::vector<std::string> run = {
      "fit", ExamplePath("michaelis.sa"), "--max-steps", "200", "--seed", "1"};
  const auto with = [&run](std::vector<std::string> extra, bool terminal) {
    std::vector<std::string> args = run;
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args, terminal);
  };
  const TToolResult terminal = with({}, true);
  ASSERT_EQ(terminal.exitCode, 0) << terminal.err;
  EXPECT_TRUE(Contains(terminal.err, "\rstep 1  loss ")) << terminal.err;
  EXPECT_TRUE(Contains(terminal.err, "  alpha ")) << terminal.err;
  EXPECT_TRUE(Contains(terminal.err, "\x1b[K"));
  EXPECT_TRUE(Contains(terminal.err, "End of iterations after 200 steps")) << terminal.err;

  for (const auto& [extra, onTerminal] : std::vector<std::pair<std::vector<std::string>, bool>>{
           {{}, false}, {{"--quiet"}, true}, {{"--json"}, true}}) {
    const TToolResult r = with(extra, onTerminal);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Contains(r.err, "step 1")) << r.err;
  }
  // Quiet also keeps the end-of-run information off stderr.
  EXPECT_EQ(with({"--quiet"}, false).err, "");
}

TEST(FitLimits, TheLongestTimeLimitIsTakenAndConvertedWithoutOverflow) {
  const TJson json =
      FitJson({ExamplePath("plane.sa"), "--max-seconds", "10000000", "--max-steps", "3"});
  EXPECT_EQ(json["end"].text, "step-limit");
  EXPECT_EQ(json["steps"].number, 3);
}

// The largest model over rows of x: a run of it takes far longer than a test waits (about
// 1.2 ms a step per thousand rows here), so only a signal ends it.
std::string SlowProject(const TTempDir& dir, int rows) {
  TSaFixture f;
  f.model = ThousandOperations([](int i) { return "p" + std::to_string(i); });
  for (int i = 0; i < rows; ++i) {
    f.rows.push_back(std::to_string(i * 0.001) + "\t" + std::to_string(i % 17) + "\t1");
  }
  return dir.Write("slow" + std::to_string(rows) + ".sa", SaText(f));
}

// A first SIGINT (Ctrl-C) or SIGTERM is the Stop button: the run ends with its best point,
// which is printed and saved, and the exit status names the signal. Before, the signal
// ended the process with no result and no save. The signal is sent once the progress line
// shows that the run works.
TEST(FitInterrupt, AFirstSignalStopsTheRunWhichPrintsAndSavesItsBestPoint) {
  TTempDir dir;
  const std::string project = SlowProject(dir, 4000);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const std::string saved = dir.File("fitted" + std::to_string(signal) + ".sa");
    TToolOptions options;
    options.stderrOnTerminal = true;
    options.signals = {signal};
    options.signalWhenErrHas = "\rstep ";
    const TToolResult r =
        RunTool({"fit", project, "--max-steps", "2147483647", "--save", saved}, options);
    EXPECT_EQ(r.endSignal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 128 + signal) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // Stopped by the signal, not by a --max-seconds that was never given.
    EXPECT_EQ(ValueAfter(lines, "end: "),
              signal == SIGINT ? "stopped (stopped by SIGINT)" : "stopped (stopped by SIGTERM)")
        << r.out;
    EXPECT_TRUE(
        Contains(r.err, signal == SIGINT ? "Interrupted by SIGINT" : "Interrupted by SIGTERM"))
        << r.err;
    TProjectIndexes indexes;
    const std::unique_ptr<TData> table = ReadProjectFile(saved, indexes);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->LastParams.size(), 23u);
    // The printed point is the saved one (printed with 17 digits, saved with 15).
    const std::string p0 = ValueAfter(lines, "p0 = ");
    ASSERT_NE(p0, "") << r.out;
    const double printed = std::strtod(p0.c_str(), nullptr);
    EXPECT_NEAR(table->LastParams[0].Value, printed, 1e-13 * std::abs(printed));
  }
}

// A second signal does not wait for the run to come to its end: the process ends at once,
// by the signal, with no result and no save. A step of this project takes long enough
// (about 50 ms) that a run which waited for it would still be at work.
TEST(FitInterrupt, ASecondSignalEndsTheProgramAtOnce) {
  TTempDir dir;
  const std::string project = SlowProject(dir, 40000);
  const std::string saved = dir.File("never.sa");
  TToolOptions options;
  options.stderrOnTerminal = true;
  // Both come before the run can have ended; SIGINT is taken first.
  options.signals = {SIGINT, SIGTERM};
  options.signalWhenErrHas = "\rstep ";
  const TToolResult r =
      RunTool({"fit", project, "--max-steps", "2147483647", "--save", saved}, options);
  EXPECT_EQ(r.endSignal, SIGTERM) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(std::filesystem::exists(saved));
}

}  // namespace
}  // namespace sa::test

// "fit --profile --monte-carlo K" and "compare": the intervals, failures and residual tests
// in the JSON and the text, refusals with their exit code, and the comparison's figures.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/MiniJson.h"
#include "tools/ProjectFixtures.h"
#include "tools/ToolProcess.h"

namespace sa::test {
namespace {

// The search is case-sensitive and takes the tool's wording as a contract: rewording a message or
// a heading in the tool fails the tests that pass the old phrase here.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(UncertaintyCommand, ProfileAndMonteCarloIntervalsSurroundTheValueAndRepeatOnAnyThreads) {
  const std::string project = ExamplePath("michaelis.sa");
  std::vector<std::string> args = {"fit", project, "--method", "5", "--profile",
                                   "--monte-carlo", "200", "--seed", "7", "--json", "--quiet"};
  // Each lambda appends to its own copy of args, so the runs of this test share method, seed and
  // number of simulations and differ only in the options added at the end.
  const TToolResult one = RunTool([&] {
    auto a = args;
    a.insert(a.end(), {"--threads", "1"});
    return a;
  }());
  ASSERT_EQ(one.exitCode, 0) << one.err;
  const TJson json = ParseJson(one.out);
  const TJson& s = json["statistics"];
  for (const char* name : {"Vmax", "Km"}) {
    const TJson& p = s["parameters"][name];
    const double value = p["value"].number;
    // The size is asserted, not just expected, because the next lines index both ends; a null
    // interval must stop the test here.
    ASSERT_EQ(p["ci95_profile"].items.size(), 2u) << name;
    EXPECT_LT(p["ci95_profile"].items[0].number, value);
    EXPECT_GT(p["ci95_profile"].items[1].number, value);
    EXPECT_EQ(p["ci95_profile_ends"].items[0].text, "found");
    ASSERT_EQ(p["ci95_monte_carlo"].items.size(), 2u) << name;
    EXPECT_LT(p["ci95_monte_carlo"].items[0].number, value);
    EXPECT_GT(p["ci95_monte_carlo"].items[1].number, value);
    // Only the kind is checked: the dependency must be a number, but its value is not pinned by
    // this test.
    EXPECT_EQ(p["dependency"].kind, TJson::Kind::Number);
  }
  // This is a counted 0: all 200 simulations were fitted. Without --monte-carlo the same key is
  // null, as the next test checks.
  EXPECT_EQ(s["monte_carlo_failures"].number, 0);
  EXPECT_GT(s["normality_p"].number, 0.0);
  EXPECT_GT(s["runs_p"].number, 0.0);

  const TToolResult four = RunTool([&] {
    auto a = args;
    a.insert(a.end(), {"--threads", "4"});
    return a;
  }());
  ASSERT_EQ(four.exitCode, 0) << four.err;
  // The JSON literals are compared, not the parsed numbers, so the seeded simulations must give
  // the same lower end to the last printed digit whether one thread or four share the work.
  EXPECT_EQ(ParseJson(four.out)["statistics"]["parameters"]["Km"]["ci95_monte_carlo"].items[0].text,
            s["parameters"]["Km"]["ci95_monte_carlo"].items[0].text);

  // Resampled residuals are another simulation, with intervals of their own.
  const TToolResult resampled = RunTool([&] {
    auto a = args;
    a.insert(a.end(), {"--threads", "1", "--resample-residuals"});
    return a;
  }());
  ASSERT_EQ(resampled.exitCode, 0) << resampled.err;
  // Seed and thread count are those of the first run, so a different lower end can only come from
  // the way the simulated data are formed.
  EXPECT_NE(ParseJson(resampled.out)["statistics"]["parameters"]["Km"]["ci95_monte_carlo"].items[0].text,
            s["parameters"]["Km"]["ci95_monte_carlo"].items[0].text);

  const TToolResult text = RunTool({"fit", project, "--method", "5", "--profile", "--quiet"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // The expected text stops inside the number: it pins the first eight decimals of the lower end
  // and leaves the later digits and the upper end free.
  EXPECT_TRUE(Contains(text.out, "profile 95% interval of Km: [0.79380739"));
  EXPECT_TRUE(Contains(text.out, "runs test p: "));
  EXPECT_TRUE(Contains(text.out, "note: The residuals' signs"));
}

TEST(UncertaintyCommand, WithoutTheOptionsTheIntervalsAreNullAndTheTestsAreThere) {
  const TToolResult run =
      RunTool({"fit", ExamplePath("michaelis.sa"), "--method", "5", "--json", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const TJson json = ParseJson(run.out);
  const TJson& s = json["statistics"];
  EXPECT_EQ(s["parameters"]["Km"]["ci95_profile"].kind, TJson::Kind::Null);
  EXPECT_EQ(s["parameters"]["Km"]["ci95_monte_carlo"].kind, TJson::Kind::Null);
  EXPECT_EQ(s["monte_carlo_failures"].kind, TJson::Kind::Null);
  // The residual tests depend on neither option, so a plain fit has to give them as numbers while
  // the intervals above stay null.
  EXPECT_EQ(s["normality_p"].kind, TJson::Kind::Number);
}

TEST(UncertaintyCommand, IntervalsOfALossThatIsNoSumOfSquaresAreRefusedAfterTheFit) {
  const TToolResult run = RunTool({"fit", ExamplePath("michaelis.sa"), "--method", "3", "--loss",
                                   "1", "--profile", "--quiet"});
  // The fit itself succeeds and goes to stdout; the refusal goes to stderr and turns the exit code
  // to 1. A script that looks at the code alone would not know that a fit was printed.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.out, "Vmax = ")) << "the fit is still printed";
  EXPECT_TRUE(Contains(run.err, "need a least-squares loss")) << run.err;
  // A single simulation is refused with another code, 2, where the loss that does not suit gave 1
  // after its fit.
  EXPECT_EQ(RunTool({"fit", ExamplePath("michaelis.sa"), "--monte-carlo", "1"}).exitCode, 2);
}

TEST(UncertaintyCommand, CompareGivesTheFTestAiccAndWeightsAndRefusesWhatDoesNotCompare) {
  TTempDir dir;
  const std::string simple = dir.File("simple.sa"), wide = dir.File("wide.sa");
  ASSERT_EQ(RunTool({"fit", ExamplePath("michaelis.sa"), "--method", "5", "--quiet", "--save",
                     simple})
                .exitCode,
            0);
  // This model has one parameter more than the two of the example project. At c = 0 the added term
  // vanishes and Vmax*S/(Km+S) is left, which is what makes the pair fit for the nested
  // comparison.
  TSaFixture f;
  f.model = "Vmax*S/(Km+S)+c*S";
  f.vars = "S";
  const double s[] = {0.1, 0.2, 0.3, 0.5, 0.7, 1, 1.5, 2, 3, 4, 6, 8};
  // The observed values are kept as text so that the fixture writes exactly these digits. They
  // have to agree with the rows of michaelis.sa, since compare refuses projects with different
  // observations.
  const char* v[] = {"0.246674", "0.495882", "0.684697", "0.97713", "1.1248", "1.39312",
                     "1.59638",  "1.75328",  "1.96503",  "2.08705", "2.214",  "2.32499"};
  // std::to_string writes six decimals, so 0.1 becomes "0.100000", which reads back as the same
  // number; an S with more than six decimals would be changed here. Each row ends with weight 1.
  for (int i = 0; i < 12; ++i) f.rows.push_back(std::to_string(s[i]) + "\t" + v[i] + "\t1");
  // SaText writes these as the "[Last Parameters]" section, in this order; an empty list would
  // leave the section out.
  f.lastParams = {{"Vmax", "2.5"}, {"Km", "0.8"}, {"c", "0"}};
  const std::string start = dir.Write("start.sa", SaText(f));
  ASSERT_EQ(RunTool({"fit", start, "--method", "5", "--quiet", "--save", wide}).exitCode, 0);

  const TToolResult run = RunTool({"compare", simple, wide, "--nested", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const TJson json = ParseJson(run.out);
  // The figures of the direct computation (scipy, see tests/stats/uncertainty_reference.py).
  EXPECT_NEAR(json["f"].number, 6.168616209436397, 1e-6);
  // With 12 rows and 2 against 3 parameters the F test has 1 and 9 degrees of freedom; F = 6.17
  // then gives p = 0.035.
  EXPECT_NEAR(json["p"].number, 0.03478138030223288, 1e-8);
  // Item 1 belongs to the second file, model B, and is the 68.5 % of the text output below. A
  // weight of 0.6846 against 0.3154 means that B's AICc is about 1.55 lower, as 2 ln(0.6846 /
  // 0.3154) = 1.55.
  EXPECT_NEAR(json["akaike_weights"].items[1].number, 0.6845758267507176, 1e-7);
  EXPECT_NEAR(json["aicc"].items[0].number, -48.42229168708309, 1e-7);
  const TToolResult words = RunTool({"compare", simple, wide});
  EXPECT_TRUE(Contains(words.out, "The probability that model B is the better one: 68.5 %"))
      << words.out;

  // With --nested the order of the files matters: the first must be the model with fewer free
  // parameters, so swapping the accepted pair is enough to be refused.
  const TToolResult reversed = RunTool({"compare", wide, simple, "--nested"});
  EXPECT_EQ(reversed.exitCode, 1);
  EXPECT_TRUE(Contains(reversed.err, "must have fewer free parameters")) << reversed.err;
  const TToolResult other = RunTool({"compare", simple, ExamplePath("decay.sa")});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_TRUE(Contains(other.err, "different observations")) << other.err;
  // The same observations, but four curves, not one.
  const TToolResult sets =
      RunTool({"compare", ExamplePath("dose_response.sa"), ExamplePath("dose_response.sa")});
  EXPECT_EQ(sets.exitCode, 1);
  EXPECT_TRUE(Contains(sets.err, "A holds 4 data sets: models are compared on fits of one data set."))
      << sets.err;
  // A missing second file gives 2, while the pairs above, complete but not comparable, give 1.
  EXPECT_EQ(RunTool({"compare", simple}).exitCode, 2);
}

TEST(UncertaintyCommand, ReportWritesOneHtmlPageOrAPdf) {
  TTempDir dir;
  const std::string fitted = dir.File("fitted.sa");
  ASSERT_EQ(RunTool({"fit", ExamplePath("michaelis.sa"), "--method", "5", "--quiet", "--save",
                     fitted})
                .exitCode,
            0);
  const std::string html = dir.File("report.html");
  const TToolResult run = RunTool({"report", fitted, html, "--profile"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string page = ReadFileText(html);
  EXPECT_TRUE(Contains(page, "Profile low"));
  EXPECT_TRUE(Contains(page, "<svg"));
  const std::string pdf = dir.File("report.pdf");
  // The ending of the output name chooses the format: ".html" worked above, ".pdf" depends on the
  // build, and ".txt" at the end of the test is refused with 2.
  const TToolResult printed = RunTool({"report", fitted, pdf});
#ifdef SA_HAVE_REPORT_PDF
  ASSERT_EQ(printed.exitCode, 0) << printed.err;
  // The first five bytes are the signature every PDF file starts with; the content of the page is
  // not looked at.
  EXPECT_EQ(ReadFileText(pdf).substr(0, 5), "%PDF-");
#else
  EXPECT_EQ(printed.exitCode, 2);
  EXPECT_TRUE(Contains(printed.err, "no PDF writer")) << printed.err;
#endif
  EXPECT_EQ(RunTool({"report", fitted, dir.File("report.txt")}).exitCode, 2);
}

// A project of several sets is reported set by set at the values its fit saved, with the
// global fit's figures; the intervals that refit one curve are refused for it.
TEST(UncertaintyCommand, ReportOfSeveralSetsHasEachSetAndTheGlobalFigures) {
  TTempDir dir;
  const std::string fitted = dir.File("fitted.sa");
  ASSERT_EQ(RunTool({"fit", ExamplePath("dose_response.sa"), "--quiet", "--save", fitted}).exitCode, 0);
  const std::string html = dir.File("report.html");
  const TToolResult run = RunTool({"report", fitted, html});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string page = ReadFileText(html);
  for (const char* part : {"in 4 data sets", "<h2>Data set Compound A</h2>", "<h2>Data set Compound D</h2>",
                           "<h2>Shared parameters</h2>", "<h2>Goodness of fit of the global fit</h2>"})
    EXPECT_TRUE(Contains(page, part)) << part;
  // Not one curve through every row.
  EXPECT_FALSE(Contains(page, "<h2>Correlation of the parameters</h2>"));
  // The same project was reported a moment ago without --profile, so the refusal is due to the
  // option together with the four sets.
  const TToolResult refused = RunTool({"report", fitted, html, "--profile"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_TRUE(Contains(refused.err, "take a project of one data set")) << refused.err;
}

// The report of a project fitted with a robust loss ends its figures with the scale the fit
// minimised with: the one the run formed, or the Scale set; the other losses have none.
TEST(UncertaintyCommand, ReportOfARobustFitListsItsScale) {
  TTempDir dir;
  // An empty extra leaves the scale to the run; for huber it is set to 0.25. The squares case
  // covers the page of a loss without a scale.
  struct Case {
    const char* loss;
    std::vector<std::string> extra;
  };
  const Case cases[] = {{"cauchy", {}}, {"huber", {"--set", "Scale=0.25"}}, {"squares", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loss);
    const std::string fitted = dir.File(std::string(c.loss) + ".sa");
    std::vector<std::string> fit = {"fit",    ExamplePath("plane.sa"), "--method", "5",
                                    "--loss", c.loss,                  "--json",   "--save",
                                    fitted};
    fit.insert(fit.end(), c.extra.begin(), c.extra.end());
    const TToolResult run = RunTool(fit);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const TJson json = ParseJson(run.out);
    const std::string html = dir.File(std::string(c.loss) + ".html");
    const TToolResult report = RunTool({"report", fitted, html});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    const std::string page = ReadFileText(html);
    // The fit's own JSON decides what is expected of the page, so the report and the run have to
    // agree on whether there is a scale at all.
    if (!json.Has("robust_scale")) {
      EXPECT_FALSE(Contains(page, "Robust scale c"));
      continue;
    }
    const std::string row = "<tr><td>Robust scale c</td><td>";
    const std::size_t at = page.find(row);
    ASSERT_NE(at, std::string::npos);
    // The 20 characters are the end of the row (11 with its line break) and the end of the table
    // (9), so the scale must be the last row of its table.
    EXPECT_EQ(page.substr(page.find("</td></tr>\n", at), 20), "</td></tr>\n</table>\n");
    // A formed scale is formed again, by a least-squares fit from the fitted values, which
    // ends within the solver's tolerance of the run's (0.0949694256 here).
    const double shown = std::stod(page.substr(at + row.size()));
    const double used = json["robust_scale"].number;
    // Both tolerances are relative. For the formed scale of about 0.095 the page may differ by
    // some 1e-8; for the set 0.25 by 2.5e-16, which is only a few units in the last place of a
    // double.
    EXPECT_NEAR(shown, used, (c.extra.empty() ? 1e-7 : 1e-15) * used);
  }
}

#ifdef SA_HAVE_REPORT_PDF
// The PDF writer is a module the tool loads for "report OUT.pdf" alone: the tool itself
// names no Qt library (its start would load them all), and a copy of it without the module
// still fits and writes HTML, refusing only the PDF, with the reason and no file left.
TEST(UncertaintyCommand, OnlyAPdfReportNeedsTheQtModule) {
  // ReadFileText reads in binary mode into a std::string, so the search runs on past zero bytes
  // through the whole executable.
  EXPECT_EQ(ReadFileText(SIMANN_FIT).find("libQt6"), std::string::npos);
  TTempDir dir;
  const std::string copy = dir.File("simann-fit");
  // The copy stands alone in a fresh folder, without the module beside it. copy_file carries the
  // permissions over, so the copy can be executed.
  std::filesystem::copy_file(SIMANN_FIT, copy);
  TToolOptions options;
  options.program = copy;
  const std::string fitted = dir.File("fitted.sa");
  ASSERT_EQ(RunTool({"fit", ExamplePath("michaelis.sa"), "--method", "5", "--quiet", "--save", fitted},
                    options)
                .exitCode,
            0);
  EXPECT_EQ(RunTool({"report", fitted, dir.File("report.html")}, options).exitCode, 0);
  const std::string pdf = dir.File("report.pdf");
  const TToolResult printed = RunTool({"report", fitted, pdf}, options);
  // A module that cannot be loaded gives 3; a build without any PDF writer gives 2 in the report
  // test above.
  EXPECT_EQ(printed.exitCode, 3);
  EXPECT_TRUE(Contains(printed.err, "The PDF writer (simann-fit-pdf.so) cannot be used")) << printed.err;
  EXPECT_FALSE(std::filesystem::exists(pdf));
}
#endif

}  // namespace
}  // namespace sa::test

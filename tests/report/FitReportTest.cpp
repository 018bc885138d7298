// The fit report's page: every part present with the intervals computed, the pictures named
// by the page and put inline in the file, text escaped, no graph for two variables.

#include "report/FitReport.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/RunHarness.h"
#include "engine/context/RunStatistics.h"
#include "report/SvgPlot.h"

namespace sa::test {
namespace {

// Counts occurrences of part, overlapping ones too, because the search resumes one character after
// each hit: "aa" is found twice in "aaa".
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Twelve rows of a saturation curve with its parameters already set in the model. At S = 1 the
// formula gives 2.53142 / 1.84361 = 1.37307 against the observed 1.39312. The report inputs of the
// tests point into the returned problem, so it has to outlive them.
std::unique_ptr<TProblem> Michaelis() {
  const double s[] = {0.1, 0.2, 0.3, 0.5, 0.7, 1, 1.5, 2, 3, 4, 6, 8};
  const double v[] = {0.246674, 0.495882, 0.684697, 0.97713, 1.1248,  1.39312,
                      1.59638,  1.75328,  1.96503,  2.08705, 2.214,   2.32499};
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 12; ++i) rows.push_back({s[i], v[i]});
  auto p = std::make_unique<TProblem>(std::vector<std::string>{"S"}, rows, "Vmax*S/(Km+S)",
                                      std::vector<TLastParam>{{"Vmax", 2.5314199456765},
                                                              {"Km", 0.84361365964256}});
  // The statistics calls below receive no parameter values of their own; they work from the
  // formula, which therefore has to hold them first.
  LastParamsToFormula(p->data, p->model);
  return p;
}

// Runs every analysis the report can show on one problem and passes them all in, so that no
// section is left out for want of a result. The page is searched for fragments of each section
// rather than compared whole, which leaves its layout free to change.
TEST(FitReport, HoldsEveryPartWithTheIntervalsAndItsPicturesInline) {
  const auto p = Michaelis();
  const TFitStatistics stats = StatisticsAtModel(p->data, p->model, LossSquares);
  const TFitDiagnostics diagnostics = DiagnoseFit(p->data, p->model, stats);
  const TProfileResult profile = ProfileIntervals(p->data, p->model, LossSquares, {});
  TMonteCarloOptions mc;
  // The page must repeat this count: the fragment "50 simulated data sets" below changes with it.
  mc.Replicates = 50;
  const TMonteCarloResult monteCarlo = MonteCarloIntervals(p->data, p->model, LossSquares, mc);
  TModelComparison comparison;
  // Written by hand, as no second model is fitted here; finding 68.5 % on the page shows that the
  // comparison's words are passed through.
  comparison.AiccWords = "The probability that model B is the better one: 68.5 %";
  // The fields are filled by position, so a pointer in the wrong place would drop or swap a
  // section. The angle brackets in the title are there for the escaping check.
  TReportInput input{"michaelis <1>", &p->data, &p->model, LossSquares, &stats, &diagnostics,
                     &profile, &monteCarlo, &comparison, {"A", "B"}, ""};
  const TReportDocument report = BuildFitReport(input);
  const std::string& h = report.Html;
  for (const char* part : {"<h2>Model</h2>", "Vmax*S/(Km+S)", "12 rows of 1 variable (S)",
                           "Profile low", "Monte Carlo high", "Dependency", "Goodness of fit",
                           "Correlation of the parameters", "consistent with a normal",
                           "68.5 %", "50 simulated data sets, 0 refits failed"})
    EXPECT_NE(h.find(part), std::string::npos) << part;
  // The profile's end of Km, to the report's seven digits.
  EXPECT_NE(h.find("0.7938074"), std::string::npos);
  EXPECT_NE(h.find("michaelis &lt;1&gt;"), std::string::npos) << "the title is escaped";
  ASSERT_EQ(report.Figures.size(), 4u);
  for (const TReportFigure& f : report.Figures) {
    // Exactly one reference per figure: zero would lose a picture, two would show it twice.
    EXPECT_EQ(Count(h, "<img src=\"" + f.Name + "\""), 1) << f.Name;
    // Searching backwards from position 0 can match only at the start, so this tests that the text
    // begins with the svg element.
    EXPECT_EQ(f.Svg.rfind("<svg", 0), 0u) << f.Name;
  }
  const std::string file = StandaloneHtml(report);
  // In the standalone file every image reference must have given way to the drawing itself, one
  // for each of the four figures.
  EXPECT_EQ(Count(file, "<img"), 0);
  EXPECT_EQ(Count(file, "<svg"), 4);
}

// The parameter table heads the brief statistic columns of the table, in its order.
TEST(FitReport, TheParameterTableListsTheBriefStatisticColumnsOfTheTable) {
  const auto p = Michaelis();
  const TFitStatistics stats = StatisticsAtModel(p->data, p->model, LossSquares);
  const TFitDiagnostics diagnostics = DiagnoseFit(p->data, p->model, stats);
  TReportInput input{"michaelis", &p->data, &p->model, LossSquares, &stats, &diagnostics,
                     nullptr, nullptr, nullptr, {}, ""};
  // The expected heading is built from ParameterColumns, so a new brief column changes both sides
  // together. Searching for it as one string also checks the order and that nothing stands between
  // the columns.
  std::string head = "<tr><th>Parameter</th>";
  for (const TParameterColumn& column : ParameterColumns())
    if (column.Brief) head += std::string("<th>") + column.Caption + "</th>";
  head += "<th>Dependency</th></tr>";
  EXPECT_NE(BuildFitReport(input).Html.find(head), std::string::npos) << head;
}

// Fits a plane in x and z with no profile, simulation or comparison, so the page must also do
// without the interval columns.
TEST(FitReport, OfTwoVariablesHasNoGraphButTheResidualDistribution) {
  std::vector<std::vector<double>> rows;
  // The sine term keeps the residuals from being zero: row 1 has x = 1 and z = 1, the plane gives
  // 2.5 and the observed value is about 2.404.
  for (int i = 0; i < 10; ++i)
    rows.push_back({double(i), double(i % 3), 1.0 + 2.0 * i - 0.5 * (i % 3) + 0.1 * std::sin(5.0 * i)});
  TProblem p({"x", "z"}, rows, "a+b*x+c*z", {{"a", 1.0}, {"b", 2.0}, {"c", -0.5}});
  LastParamsToFormula(p.data, p.model);
  const TFitStatistics stats = StatisticsAtModel(p.data, p.model, LossSquares);
  const TFitDiagnostics diagnostics = DiagnoseFit(p.data, p.model, stats);
  TReportInput input{"plane", &p.data,     &p.model, LossSquares, &stats,
                     &diagnostics, nullptr, nullptr,  nullptr,     {},     ""};
  const TReportDocument report = BuildFitReport(input);
  ASSERT_EQ(report.Figures.size(), 2u);
  EXPECT_EQ(report.Figures[0].Name, "normal.svg");
  EXPECT_EQ(report.Html.find("Profile low"), std::string::npos);
}

// Builds the page twice from the same input, first without an outlier summary and then with one,
// so the section can come only from the summary.
TEST(FitReport, ListsTheOutliersOfAFitThatTestedForThem) {
  const auto p = Michaelis();
  const TFitStatistics stats = StatisticsAtModel(p->data, p->model, LossSquares);
  const TFitDiagnostics diagnostics = DiagnoseFit(p->data, p->model, stats);
  TReportInput input{"michaelis", &p->data, &p->model, LossSquares, &stats, &diagnostics,
                     nullptr,     nullptr,  nullptr,   {},          ""};
  EXPECT_EQ(BuildFitReport(input).Html.find("Outlier"), std::string::npos);
  // The residual is invented: the curve gives about 1.6202 for this row, so the true one is near
  // -0.024. Finding 0.75 on the page shows that the report prints the summary's figures and does
  // not recompute them. The input keeps a pointer to this object, which must live until the page
  // is built.
  const TOutlierSummary found{.Q = 1.0,
                              .Rows = 12,
                              .Params = 2,
                              .Scale = 0.01,
                              .RobustSd = 0.0123,
                              .Outliers = {{.Row = 6, .Observed = 1.59638, .Residual = 0.75}}};
  input.Outliers = &found;
  const std::string h = BuildFitReport(input).Html;
  EXPECT_NE(h.find("<h2>Outliers</h2>\n<p>1 outlier among 12 rows at Q = 1 % (robust standard "
                   "deviation 0.0123); the fit leaves them out.</p>"),
            std::string::npos)
      << h;
  // The row as the grid numbers it, from 1.
  EXPECT_NE(h.find("<td>7</td><td>1.59638</td><td>0.75</td>"), std::string::npos) << h;
}

// The labels carry the characters that would break the markup. Of the three points the last has a
// NaN x and a finite y, so one bad coordinate is enough to drop a point and two circles remain.
TEST(SvgPlot, EscapesItsTitlesAndLeavesOutValuesThatAreNotFinite) {
  TSvgPlot plot(200, 100, "x < 1 & y", "\"y\"");
  plot.Points({0.0, 1.0, NAN}, {0.0, 1.0, 2.0}, "#000");
  const std::string svg = plot.Svg();
  EXPECT_NE(svg.find("x &lt; 1 &amp; y"), std::string::npos);
  EXPECT_NE(svg.find("&quot;y&quot;"), std::string::npos);
  EXPECT_EQ(Count(svg, "<circle"), 2);
}

}  // namespace
}  // namespace sa::test

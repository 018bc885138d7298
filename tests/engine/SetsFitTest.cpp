// Fits of several data sets: separate fits are one-set fits of each set's rows bit for bit
// with every method; a global fit shares its shared parameters, writes each set's own values
// back and reaches the same minimum by every local method.

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>

#include "SetsTable.h"
#include "engine/run/CallQueue.h"
#include "engine/run/FitRun.h"
#include "engine/sets/SetsAtValues.h"
#include "engine/settings/MethodRows.h"

namespace sa::test {
namespace {

class TQuietReceiver : public IRunReceiver {
 public:
  void RunProgress(const TProgress&) override {}
  void EndOfRun(TFormula&, bool) override {}
};

TRunRequest Request(int method) {
  TRunRequest request;
  request.Method = method;
  request.Loss = LossSquares;
  request.Limits.Seed = 12345;
  // The annealing methods would run long; the limit ends them alike in the separate fits and
  // in the fits of one set. The global search's chains end by themselves (a step limit
  // would stop its threads wherever they are).
  if (IsAnnealingMethod(method)) request.Limits.MaxSteps = 400;
  request.Limits.Threads = 2;
  request.Limits.EndBox = false;
  request.Settings.MaxIterations = 200;
  return request;
}

// A table of set s's rows alone, built from the rows themselves, with the set's values.
TData OneSet(const TData& sets, int s) {
  std::vector<TDataRec> rows;
  for (const TDataRec& row : sets.Rows)
    if (row.Set == s) rows.push_back(row), rows.back().Set = 0;
  TData table(1, std::move(rows));
  table.VarNames = sets.VarNames;
  table.Formula = sets.Formula;
  table.LastParams = sets.LastParams;
  return table;
}

class SeparateFits : public ::testing::TestWithParam<int> {};

TEST_P(SeparateFits, AreTheFitsOfEachSetAloneBitForBit) {
  const int method = GetParam();
  TData table = FourDecays();
  table.Starts = 2;
  TRunRequest request = Request(method);
  request.Settings.ReadTable(table);
  const TSetsFitSummary summary = FitSets(table, request);
  ASSERT_EQ(summary.Sets.size(), 4u);
  ASSERT_EQ(table.SetParams.size(), 4u);
  for (int s = 0; s < 4; ++s) {
    TData alone = OneSet(FourDecays(), s);
    alone.Starts = 2;
    TFormula model;
    TFormula loss;
    ASSERT_TRUE(model.Compile(alone.Formula));
    loss.Compile(alone.LossFormula);
    TQuietReceiver receiver;
    TFitRun run(request, receiver, alone, model, loss);
    run.WaitFor();
    const TSetFit& fit = summary.Sets[static_cast<std::size_t>(s)];
    EXPECT_EQ(fit.Run.Success, run.Summary().Success) << fit.Name;
    EXPECT_EQ(fit.Run.Steps, run.Summary().Steps) << fit.Name;
    EXPECT_EQ(fit.Rows, 9);
    const std::vector<TLastParam>& written = table.SetParams[static_cast<std::size_t>(s)].Values;
    ASSERT_EQ(written.size(), alone.LastParams.size());
    for (std::size_t j = 0; j < written.size(); ++j) {
      EXPECT_EQ(written[j].Name, alone.LastParams[j].Name);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(written[j].Value),
                std::bit_cast<std::uint64_t>(alone.LastParams[j].Value))
          << fit.Name << " " << written[j].Name;
    }
  }
  // The document's own values stay: they are the start of every set without its own.
  EXPECT_EQ(table.LastParams[1].Value, 1.0);
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, SeparateFits, ::testing::Range(0, static_cast<int>(MethodCount)));

double Value(const std::vector<TLastParam>& values, const std::string& name) {
  for (const TLastParam& v : values)
    if (v.Name == name) return v.Value;
  return std::nan("");
}

// The global minimum by Levenberg-Marquardt: k shared, a and c per set.
TSetsFitSummary GlobalFit(TData& table, int method, int maxSteps) {
  table.SetFitMode = TSetFitMode::Global;
  table.SharedParams = {"k"};
  TRunRequest request = Request(method);
  request.Limits.MaxSteps = maxSteps;
  request.Settings.ReadTable(table);
  request.Settings.Epsilon = 1e-12;
  // Nelder-Mead counts evaluations: nine coordinates need more than a thousand.
  request.Settings.MaxIterations = 20000;
  return FitSets(table, request);
}

TEST(GlobalFit, SharesTheSharedParameterAndWritesEachSetsOwnValuesBack) {
  TData table = FourDecays();
  const TSetsFitSummary summary = GlobalFit(table, MethodLevenbergMarquardt, 1000);
  ASSERT_TRUE(summary.Success);
  ASSERT_EQ(summary.Shared, std::vector<std::string>{"k"});
  ASSERT_TRUE(summary.Global);
  EXPECT_EQ(summary.Global->Rows, 36);
  EXPECT_EQ(summary.Global->Dof, 36 - 9);
  const double k = Value(table.LastParams, "k");
  EXPECT_NEAR(k, 0.7, 0.02);
  ASSERT_EQ(table.SetParams.size(), 4u);
  const double amplitudes[] = {2.0, 3.5, 1.2, 5.0};
  double rss = 0.0;
  for (int s = 0; s < 4; ++s) {
    const TSetFit& fit = summary.Sets[static_cast<std::size_t>(s)];
    EXPECT_NEAR(Value(table.SetParams[static_cast<std::size_t>(s)].Values, "a"), amplitudes[s], 0.1);
    // The shared value is the set's too, and never among its own entries.
    EXPECT_EQ(Value(fit.Values, "k"), k);
    EXPECT_TRUE(std::isnan(Value(table.SetParams[static_cast<std::size_t>(s)].Values, "k")));
    EXPECT_TRUE(fit.Statistics.Available());
    rss += fit.Statistics.Rss;
  }
  EXPECT_NEAR(rss, summary.Global->Rss, 1e-12 * summary.Global->Rss);
  // The row results of each set come from its own values.
  ASSERT_EQ(summary.RowResults.size(), 36u);
  for (int i = 0; i < 36; ++i) {
    const TDataRec& row = table.Rows[static_cast<std::size_t>(i)];
    const std::vector<TLastParam>& v = summary.Sets[row.Set].Values;
    const double fitted = Value(v, "a") * std::exp(-Value(v, "k") * row.X[0]) + Value(v, "c");
    EXPECT_NEAR(summary.RowResults[static_cast<std::size_t>(i)].Yth, fitted, 1e-12);
  }
  ASSERT_TRUE(summary.Comparison);
  EXPECT_TRUE(summary.Comparison->Ok()) << summary.Comparison->Refusal;
}

TEST(GlobalFit, AfterSeparateFitsReportsItsOwnPointNotTheSetsEarlierSharedValues) {
  // Separate fits first leave every set its own rate; the global fit then shares it.
  TData table = FourDecays();
  TRunRequest request = Request(MethodLevenbergMarquardt);
  request.Settings.ReadTable(table);
  ASSERT_TRUE(FitSets(table, request).Success);
  ASSERT_FALSE(std::isnan(Value(table.SetParams[1].Values, "k")));
  TData fresh = table;
  for (TSetParams& own : fresh.SetParams)
    std::erase_if(own.Values, [](const TLastParam& v) { return v.Name == "k"; });
  const TSetsFitSummary summary = GlobalFit(table, MethodLevenbergMarquardt, 1000);
  const TSetsFitSummary clean = GlobalFit(fresh, MethodLevenbergMarquardt, 1000);
  ASSERT_TRUE(summary.Success && summary.Global && clean.Global);
  const double k = Value(table.LastParams, "k");
  EXPECT_EQ(k, Value(fresh.LastParams, "k"));
  // Each set's values, figures and rows are those of the shared rate the fit found.
  EXPECT_EQ(summary.Global->Rss, clean.Global->Rss);
  for (std::size_t s = 0; s < 4; ++s) {
    EXPECT_EQ(Value(summary.Sets[s].Values, "k"), k);
    EXPECT_EQ(summary.Sets[s].Statistics.Rss, clean.Sets[s].Statistics.Rss);
  }
  for (std::size_t i = 0; i < 36; ++i) EXPECT_EQ(summary.RowResults[i].Yth, clean.RowResults[i].Yth);
  ASSERT_TRUE(summary.Comparison && clean.Comparison);
  EXPECT_EQ(summary.Comparison->F, clean.Comparison->F);
}

// What a saved fit of sets reports without running: the figures at the values the fit wrote
// back are those the fit ended with, in either mode.
TEST(SetsSummaryAtValues, AreTheFiguresTheFitEndedWith) {
  for (const TSetFitMode mode : {TSetFitMode::Separate, TSetFitMode::Global}) {
    TData table = FourDecays();
    TSetsFitSummary fit;
    if (mode == TSetFitMode::Global) {
      fit = GlobalFit(table, MethodLevenbergMarquardt, 1000);
    } else {
      TRunRequest request = Request(MethodLevenbergMarquardt);
      request.Settings.ReadTable(table);
      fit = FitSets(table, request);
    }
    ASSERT_TRUE(fit.Success);
    TFormula model;
    ASSERT_TRUE(model.Compile(table.Formula));
    const TSetsFitSummary at = SetsSummaryAtValues(table, model, LossSquares);
    EXPECT_TRUE(at.Success);
    EXPECT_EQ(at.Mode, mode);
    EXPECT_EQ(at.Shared, fit.Shared);
    EXPECT_FALSE(at.Comparison);
    ASSERT_EQ(at.Global.has_value(), mode == TSetFitMode::Global);
    if (at.Global) {
      EXPECT_NEAR(at.Global->Rss, fit.Global->Rss, 1e-12 * fit.Global->Rss);
      EXPECT_EQ(at.Global->Dof, fit.Global->Dof);
    }
    ASSERT_EQ(at.Sets.size(), fit.Sets.size());
    for (std::size_t s = 0; s < at.Sets.size(); ++s) {
      const TFitStatistics& a = at.Sets[s].Statistics;
      const TFitStatistics& b = fit.Sets[s].Statistics;
      ASSERT_TRUE(a.Available() && b.Available()) << at.Sets[s].Name;
      EXPECT_EQ(at.Sets[s].Name, fit.Sets[s].Name);
      EXPECT_EQ(at.Sets[s].Rows, fit.Sets[s].Rows);
      EXPECT_NEAR(a.Rss, b.Rss, 1e-12 * b.Rss) << at.Sets[s].Name;
      ASSERT_EQ(a.Parameters.size(), b.Parameters.size());
      for (std::size_t j = 0; j < a.Parameters.size(); ++j) {
        EXPECT_EQ(a.Parameters[j].Value, b.Parameters[j].Value);
        EXPECT_NEAR(a.Parameters[j].StdErr, b.Parameters[j].StdErr, 1e-6 * b.Parameters[j].StdErr);
      }
    }
    ASSERT_EQ(at.RowResults.size(), fit.RowResults.size());
    for (std::size_t i = 0; i < at.RowResults.size(); ++i) {
      EXPECT_NEAR(at.RowResults[i].Yth, fit.RowResults[i].Yth, 1e-12);
      ASSERT_TRUE(at.RowResults[i].Confidence() && fit.RowResults[i].Confidence()) << i;
      EXPECT_NEAR(*at.RowResults[i].Confidence(), *fit.RowResults[i].Confidence(), 1e-8);
    }
  }
}

TEST(GlobalFit, TheTableReadUnderTheFitsLockAlwaysHoldsItsRows) {
  // Enough sets that forming their statistics takes a while after the run.
  std::vector<double> xs;
  for (int i = 0; i < 20; ++i) xs.push_back(0.25 * i);
  std::vector<std::vector<double>> ys(400);
  for (std::size_t s = 0; s < ys.size(); ++s)
    for (std::size_t i = 0; i < xs.size(); ++i)
      ys[s].push_back((1.0 + 0.01 * s) * std::exp(-0.7 * xs[i]) + 0.02 * std::sin(3.0 * i + s));
  TData table = DecaySets(xs, ys);
  table.SetFitMode = TSetFitMode::Global;
  table.SharedParams = {"k"};
  TRunRequest request = Request(MethodLevenbergMarquardt);
  request.Settings.ReadTable(table);
  TFormula model, loss;
  ASSERT_TRUE(model.Compile(table.Formula));
  TSetsRecorder receiver;
  TSetsFit fit(request, receiver, table, model, loss);
  // What a save does while the fit works: read the table whole, as often as the loop turns.
  int reads = 0;
  bool whole = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fit.Finished() && std::chrono::steady_clock::now() < until) {
    MainThreadQueue().ServeUntil([&fit] { return fit.Finished(); },
                                 std::chrono::steady_clock::now() + std::chrono::microseconds(200));
    fit.WithStateLocked([&] {
      ++reads;
      whole = whole && table.Rows.size() == static_cast<std::size_t>(table.RowCount);
    });
  }
  fit.WaitFor();
  EXPECT_TRUE(fit.Summary().Success);
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(whole);
}

TEST(GlobalFit, WithoutSharedParametersIsTheSeparateFitsInOneSolve) {
  TData global = FourDecays();
  global.SetFitMode = TSetFitMode::Global;
  TRunRequest request = Request(MethodLevenbergMarquardt);
  request.Settings.ReadTable(global);
  const TSetsFitSummary one = FitSets(global, request);
  TData separate = FourDecays();
  const TSetsFitSummary each = FitSets(separate, request);
  ASSERT_TRUE(one.Success && each.Success);
  EXPECT_FALSE(one.Comparison);
  for (std::size_t s = 0; s < 4; ++s) {
    for (const std::string name : {"a", "k", "c"}) {
      const double expected = Value(separate.SetParams[s].Values, name);
      EXPECT_NEAR(Value(global.SetParams[s].Values, name), expected, 1e-8 * std::fabs(expected));
    }
    EXPECT_NEAR(one.Sets[s].Statistics.Rss, each.Sets[s].Statistics.Rss, 1e-10);
  }
}

TEST(GlobalFit, TakesEachSetsOwnStartValuesFixedFlagsAndBounds) {
  TData table = FourDecays();
  table.SetParams.resize(3);
  // S2 holds its baseline at its own value; S3's amplitude (1.2 in the data) may not pass 1.
  table.SetParams[1].Values = {{"c", 0.5}};
  table.SetParams[1].Limits = {{.Name = "c", .Fixed = true, .Lower = std::nullopt, .Upper = std::nullopt}};
  table.SetParams[2].Values = {{"a", 0.9}};
  table.SetParams[2].Limits = {{.Name = "a", .Fixed = false, .Lower = std::nullopt, .Upper = 1.0}};
  const TSetsFitSummary summary = GlobalFit(table, MethodLevenbergMarquardt, 1000);
  ASSERT_TRUE(summary.Success);
  EXPECT_EQ(Value(table.SetParams[1].Values, "c"), 0.5);
  EXPECT_EQ(Value(table.SetParams[2].Values, "a"), 1.0);
  // S4 keeps no limit of its own: its amplitude moves far from the start of 1.
  EXPECT_GT(Value(table.SetParams[3].Values, "a"), 4.0);
  EXPECT_EQ(summary.Global->FreeParameters, 1 + 4 * 2 - 1);
  const std::vector<TParameterStatistics>& s2 = summary.Sets[1].Statistics.Parameters;
  const std::vector<TParameterStatistics>& s3 = summary.Sets[2].Statistics.Parameters;
  // In the model's order a, k, c.
  EXPECT_TRUE(s2[2].Fixed);
  EXPECT_FALSE(s2[0].Fixed);
  EXPECT_TRUE(s3[0].OnBound);
}

// Every method minimises the same global loss: the local ones reach its minimum.
class GlobalFitByMethod : public ::testing::TestWithParam<int> {};

TEST_P(GlobalFitByMethod, ReachesTheMinimumOfLevenbergMarquardt) {
  TData reference = FourDecays();
  const TSetsFitSummary best = GlobalFit(reference, MethodLevenbergMarquardt, 1000);
  TData table = FourDecays();
  // Started near the minimum, so each local method ends in its basin.
  table.LastParams = {{"a", 3.0}, {"k", 0.69}, {"c", 0.2}};
  const TSetsFitSummary summary = GlobalFit(table, GetParam(), 200000);
  ASSERT_TRUE(summary.Success);
  ASSERT_TRUE(summary.Global);
  EXPECT_NEAR(summary.Global->Rss, best.Global->Rss, 1e-4 * best.Global->Rss);
  EXPECT_NEAR(Value(table.LastParams, "k"), Value(reference.LastParams, "k"), 1e-2);
  // A list of minima by name could not hold each set's values.
  EXPECT_TRUE(summary.Run.Minima.empty());
}

INSTANTIATE_TEST_SUITE_P(LocalMethods, GlobalFitByMethod,
                         ::testing::Values(MethodGradient, MethodHookeJeeves, MethodNelderMead,
                                           MethodGlobalSearch));

// The loss formula sees each set's rows with that set's values, as the model does.
TEST(GlobalFit, ByALossFormulaMinimisesItOverEverySet) {
  TData reference = FourDecays();
  const TSetsFitSummary best = GlobalFit(reference, MethodLevenbergMarquardt, 1000);
  TData table = FourDecays();
  table.LastParams = {{"a", 3.0}, {"k", 0.69}, {"c", 0.2}};
  table.LossFormula = "Obs_Pred^2 + 0*k";
  table.SetFitMode = TSetFitMode::Global;
  table.SharedParams = {"k"};
  TRunRequest request = Request(MethodHookeJeeves);
  request.Loss = LossUserDefined;
  request.Settings.ReadTable(table);
  request.Settings.Epsilon = 1e-12;
  const TSetsFitSummary summary = FitSets(table, request);
  ASSERT_TRUE(summary.Success);
  EXPECT_NEAR(summary.Global->Rss, best.Global->Rss, 1e-4 * best.Global->Rss);
}

TEST(GlobalFit, RefusesASetWithoutRowsInTheFitNamingIt) {
  TData table = FourDecays();
  for (TDataRec& row : table.Rows)
    if (row.Set == 2) row.Mark = TRowMark::Excluded;
  table.SetFitMode = TSetFitMode::Global;
  table.SharedParams = {"k"};
  TFormula model;
  TFormula loss;
  ASSERT_TRUE(model.Compile(table.Formula));
  loss.Compile(table.LossFormula);
  TSetsRecorder receiver;
  TSetsFit fit(Request(MethodLevenbergMarquardt), receiver, table, model, loss);
  fit.WaitFor();
  EXPECT_FALSE(fit.Summary().Success);
  ASSERT_EQ(receiver.errors.size(), 1u);
  EXPECT_EQ(receiver.errors[0], "Data set S3 has no rows in the fit");
  EXPECT_TRUE(table.SetParams.empty());
}

}  // namespace
}  // namespace sa::test

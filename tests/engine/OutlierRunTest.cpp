// A run that detects outliers: the rows its robust fit finds are marked as outliers (rows
// marked before are tested again, rows excluded by hand stay out), and the method then fits
// the rest exactly as it fits the table with those rows excluded; a test that cannot be made
// fails the run and leaves every mark as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "engine/RunHarness.h"
#include "engine/settings/RunSettings.h"

namespace sa {
namespace {

using test::TProblem;
using test::TRecordingReceiver;

// 30 rows of 2 + 3 exp(-0.3 x) with a deterministic scatter of about 0.05; rows 4 and 17
// are moved by 1.5 (about 30 standard deviations).
std::unique_ptr<TProblem> DecayWithWildRows() {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 30; ++i) {
    const double x = 0.5 * i;
    double y = 2.0 + 3.0 * std::exp(-0.3 * x) + 0.05 * std::sin(2.3 * i + 0.7);
    if (i == 4 || i == 17) y += 1.5;
    rows.push_back({x, y});
  }
  return std::make_unique<TProblem>(std::vector<std::string>{"x"}, rows, "a+b*exp(-k*x)",
                                    std::vector<TLastParam>{{"a", 1.0}, {"b", 1.0}, {"k", 0.1}});
}

TRunRequest Detecting(double q = 1.0) {
  TRunRequest request = test::EveryReport();
  request.Outliers = TOutlierOptions{.Q = q};
  return request;
}

std::vector<int> Rows(const std::vector<TOutlierRow>& outliers) {
  std::vector<int> rows;
  for (const TOutlierRow& o : outliers) rows.push_back(o.Row);
  return rows;
}

TEST(OutlierRun, TheWildRowsAreMarkedAndTheMethodFitsTheRest) {
  const test::TRunIndexes lm{.method = MethodLevenbergMarquardt, .loss = LossSquares};
  std::unique_ptr<TProblem> detected = DecayWithWildRows();
  // A row excluded by hand stays so; a row an earlier test marked is tested again and, in
  // line with the rest, taken back.
  detected->data.Rows[9].Mark = TRowMark::Excluded;
  detected->data.Rows[22].Mark = TRowMark::Outlier;
  test::TMessageRecorder messages;
  TRecordingReceiver receiver;
  const std::unique_ptr<TFitRun> run = test::RunToEnd(*detected, receiver, lm, Detecting());
  ASSERT_TRUE(receiver.EndedOnce() && receiver.EndSuccess()) << ::testing::PrintToString(messages.Texts());

  const std::optional<TOutlierSummary>& found = run->Summary().Outliers;
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(Rows(found->Outliers), (std::vector<int>{4, 17}));
  EXPECT_EQ(found->Rows, 29);
  EXPECT_EQ(found->Params, 3);
  EXPECT_NEAR(found->Outliers[0].Residual, 1.5, 0.1);
  EXPECT_DOUBLE_EQ(found->Outliers[1].Observed, detected->data.Rows[17].Y);
  // The robust scatter is that of the regular rows, not inflated by the wild ones.
  EXPECT_GT(found->RobustSd, 0.02);
  EXPECT_LT(found->RobustSd, 0.08);
  const std::vector<TRowMark> marks = [&] {
    std::vector<TRowMark> m;
    for (const TDataRec& row : detected->data.Rows) m.push_back(row.Mark);
    return m;
  }();
  for (int i = 0; i < 30; ++i) {
    const TRowMark expected = i == 9 ? TRowMark::Excluded
                              : (i == 4 || i == 17) ? TRowMark::Outlier
                                                    : TRowMark::Included;
    EXPECT_EQ(marks[static_cast<std::size_t>(i)], expected) << "row " << i;
  }

  // The method's fit is the fit of the table with those rows excluded, from the same start.
  std::unique_ptr<TProblem> excluded = DecayWithWildRows();
  for (const int row : {4, 9, 17}) excluded->data.Rows[static_cast<std::size_t>(row)].Mark = TRowMark::Excluded;
  TRecordingReceiver plainReceiver;
  const std::unique_ptr<TFitRun> plain = test::RunToEnd(*excluded, plainReceiver, lm);
  for (const char* name : {"a", "b", "k"}) EXPECT_EQ(detected->Last(name), excluded->Last(name)) << name;
  EXPECT_EQ(detected->data.LossValue, excluded->data.LossValue);
  EXPECT_NEAR(detected->Last("a"), 2.0, 0.05);
}

TEST(OutlierRun, ScatterAloneMarksNothing) {
  std::unique_ptr<TProblem> problem = DecayWithWildRows();
  problem->data.Rows[4].Y -= 1.5;
  problem->data.Rows[17].Y -= 1.5;
  test::TMessageRecorder messages;
  TRecordingReceiver receiver;
  const std::unique_ptr<TFitRun> run = test::RunToEnd(
      *problem, receiver, {.method = MethodHookeJeeves, .loss = LossSquares}, Detecting(5.0));
  ASSERT_TRUE(receiver.EndSuccess());
  ASSERT_TRUE(run->Summary().Outliers.has_value());
  EXPECT_TRUE(run->Summary().Outliers->Outliers.empty());
  EXPECT_FALSE(HasExcludedRows(problem->data));
}

TEST(OutlierRun, ATestThatCannotBeMadeFailsTheRunAndKeepsTheMarks) {
  std::unique_ptr<TProblem> problem = DecayWithWildRows();
  // Three rows for three parameters (0, and 1 and 29, which an earlier test marked and this
  // one takes back) leave no scatter to measure, and, fitted exactly, no default scale: the
  // user gives one.
  for (int i = 2; i < 29; ++i) problem->data.Rows[static_cast<std::size_t>(i)].Mark = TRowMark::Excluded;
  problem->data.Scale = 0.1;
  problem->data.Rows[1].Mark = TRowMark::Outlier;
  problem->data.Rows[29].Mark = TRowMark::Outlier;
  test::TMessageRecorder messages;
  TRecordingReceiver receiver;
  const std::unique_ptr<TFitRun> run = test::RunToEnd(
      *problem, receiver, {.method = MethodLevenbergMarquardt, .loss = LossSquares}, Detecting());
  EXPECT_TRUE(receiver.EndedOnce());
  EXPECT_FALSE(receiver.EndSuccess());
  EXPECT_EQ(receiver.Errors(),
            std::vector<std::string>{"The outlier test needs more rows in the fit than parameters"});
  EXPECT_FALSE(run->Summary().Outliers.has_value());
  EXPECT_EQ(problem->data.Rows[1].Mark, TRowMark::Outlier);
  EXPECT_EQ(problem->data.Rows[29].Mark, TRowMark::Outlier);
  EXPECT_EQ(problem->data.Rows[0].Mark, TRowMark::Included);
  EXPECT_EQ(problem->data.Rows[2].Mark, TRowMark::Excluded);
  EXPECT_EQ(problem->Last("a"), 1.0);
}

TEST(OutlierRun, TheRobustFitShowsItsProgressAndStopEndsItWithTheMarksKept) {
  std::unique_ptr<TProblem> problem = DecayWithWildRows();
  problem->data.Scale = 0.1;
  problem->data.Rows[22].Mark = TRowMark::Outlier;
  // The Cauchy loss at the start values, the first figure the robust fit reports.
  double startLoss = 0.0;
  for (const TDataRec& row : problem->data.Rows) {
    const double d = row.Y - (1.0 + std::exp(-0.1 * row.X[0]));
    startLoss += 0.01 * std::log1p(d * d / 0.01);
  }
  test::TMessageRecorder messages;
  TRecordingReceiver receiver;
  std::unique_ptr<TFitRun> run;
  receiver.onProgress = [&](const TProgress& p) {
    if (p.Step == 2) run->Terminate();
  };
  run = test::StartRun(*problem, receiver,
                       {.method = MethodLevenbergMarquardt, .loss = LossSquares}, Detecting());
  run->WaitFor();
  const std::vector<TProgress> progress = receiver.Progress();
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_NEAR(progress[0].LossValue, startLoss, 1e-12 * startLoss);
  EXPECT_EQ(progress[0].Variant, TProgressVariant::TrustRegion);
  EXPECT_LT(progress[2].LossValue, progress[0].LossValue);
  EXPECT_FALSE(receiver.EndSuccess());
  EXPECT_EQ(run->Summary().EndReason, TEndReason::Stopped);
  EXPECT_TRUE(receiver.Errors().empty()) << ::testing::PrintToString(receiver.Errors());
  EXPECT_FALSE(run->Summary().Outliers.has_value());
  EXPECT_EQ(problem->data.Rows[22].Mark, TRowMark::Outlier);
  EXPECT_FALSE(problem->data.Rows[4].Excluded());
  EXPECT_EQ(problem->Last("a"), 1.0);
}

TEST(OutlierRun, ARateOutOfRangeIsRefusedBeforeAnythingChanges) {
  std::unique_ptr<TProblem> problem = DecayWithWildRows();
  problem->data.Rows[5].Mark = TRowMark::Outlier;
  test::TMessageRecorder messages;
  TRecordingReceiver receiver;
  TFitRun run(test::ProblemRequest(*problem, {.method = MethodLevenbergMarquardt}, Detecting(50.0)),
              receiver, problem->data, problem->model, problem->loss);
  EXPECT_FALSE(run.Started());
  EXPECT_EQ(messages.Texts("error"), std::vector<std::string>{TOutlierOptions{.Q = 50.0}.Validate()});
  EXPECT_EQ(problem->data.Rows[5].Mark, TRowMark::Outlier);
}

}  // namespace
}  // namespace sa

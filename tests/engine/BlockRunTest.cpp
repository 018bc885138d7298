// Whole runs over blocks of rows against the same runs row by row: with the same seed every
// method takes the same steps, reports the same progress and ends at the same parameters,
// loss and statistics, bit for bit, on a table that spans more than one block and with a
// model that fails at some of the points a run tries.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "engine/methods/Random.h"
#include "engine/RunHarness.h"
#include "engine/settings/RunSettings.h"
#include "oracle/RowByRowLoss.h"

namespace sa {
namespace {

using test::TProblem;
using test::TRecordingReceiver;

std::uint64_t Bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

// What a run leaves behind and what it reported on the way, with doubles as bits.
struct TRunRecord {
  bool success = false;
  TEndReason end = TEndReason::None;
  int steps = 0;
  std::vector<std::uint64_t> numbers;  // alpha, line step, statistics, loss value, sigma
  std::vector<std::string> names;
  std::vector<std::uint64_t> parameters;
  std::vector<std::uint64_t> progress;  // step and values of every report
  std::vector<std::string> messages;    // the errors and the end-of-run information

  friend bool operator==(const TRunRecord&, const TRunRecord&) = default;
  friend void PrintTo(const TRunRecord& r, std::ostream* os) {
    *os << (r.success ? "success" : "failure") << " after " << r.steps << " steps, "
        << r.progress.size() / 6 << " reports, " << r.messages.size() << " messages";
  }
};

// 300 rows of 3*exp(-0.4x) + 0.5 with a deterministic deviation; the model's sqrt(c) has
// no value once a trial moves c below 0.
std::unique_ptr<TProblem> DecayProblem() {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 300; ++i) {
    const double x = 0.05 * i;
    const double y = (3.0 * std::exp(-0.4 * x) + 0.5) * (1.0 + 0.02 * std::sin(3.0 * i));
    rows.push_back({x, y, 1.0 + 0.5 * std::cos(i)});
  }
  return std::make_unique<TProblem>(std::vector<std::string>{"x"}, rows, "b1*exp(-b2*x)+sqrt(c)",
                                    std::vector<TLastParam>{{"b1", 1.0}, {"b2", 0.1}, {"c", 0.04}},
                                    "Obs_Pred^2*Weight+abs(c)");
}

TRunRecord RecordRun(test::TRunIndexes indexes, bool rowByRow, int stepLimit) {
  auto problem = DecayProblem();
  EXPECT_TRUE(problem->compiled);
  problem->data.Sigma = 0.5;
  test::TMessageRecorder messages;
  TRecordingReceiver receiver;
  TRunRequest options = test::EveryReport(stepLimit);
  if (rowByRow) options.LossFunction = test::RowByRowLoss;
  SeedRandom(77);
  auto run = test::RunToEnd(*problem, receiver, indexes, options);
  TRunRecord r;
  r.success = run->Summary().Success;
  r.end = run->Summary().EndReason;
  r.steps = run->Summary().Steps;
  r.numbers = {Bits(run->Summary().Temperature), Bits(run->Summary().LineStep),
               Bits(run->Summary().StdErr),      Bits(run->Summary().RSquared),
               Bits(problem->data.LossValue),    Bits(problem->data.Sigma)};
  for (const TLastParam& p : problem->data.LastParams) {
    r.names.push_back(p.Name);
    r.parameters.push_back(Bits(p.Value));
  }
  for (const TProgress& p : receiver.Progress()) {
    r.progress.insert(r.progress.end(),
                      {static_cast<std::uint64_t>(p.Step), Bits(p.LossValue), Bits(p.Shown()),
                       Bits(p.StdErr), Bits(p.RSquared), static_cast<std::uint64_t>(p.Variant)});
  }
  r.messages = receiver.Errors();
  for (const std::string& text : messages.Texts()) r.messages.push_back(text);
  return r;
}

TEST(BlockRun, EveryMethodRunsTheSameOverBlocksAsRowByRow) {
  constexpr int kCauchy = 0;
  constexpr int kGeometric = 3;
  struct TCase {
    int method;
    int loss;
    int schedule;
    int stepLimit;
  };
  const TCase cases[] = {
      {0, 0, kCauchy, 300}, {0, 4, kGeometric, 300}, {0, 6, kCauchy, 200}, {1, 2, kGeometric, 300},
      {1, 5, kCauchy, 200}, {2, 0, kCauchy, 30},     {2, 6, kCauchy, 20},  {3, 1, kCauchy, 60},
      {3, 3, kCauchy, 60},  {4, 0, kCauchy, 20},     {4, 3, kCauchy, 15},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.method) + ", loss " + std::to_string(c.loss));
    const TRunRecord rowByRow = RecordRun({c.method, c.loss, c.schedule}, true, c.stepLimit);
    // The run did something worth comparing.
    EXPECT_GT(rowByRow.steps, 3);
    EXPECT_GT(rowByRow.progress.size(), 6u);
    EXPECT_EQ(RecordRun({c.method, c.loss, c.schedule}, false, c.stepLimit), rowByRow);
  }
}

}  // namespace
}  // namespace sa

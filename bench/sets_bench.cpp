// A global fit of 1000 data sets of 20 rows (one shared rate, three parameters per set: 3001
// fitted parameters) by Levenberg-Marquardt, against the 1000 separate fits of the same sets
// one after the other on one thread; the time of each, and with "global" or "separate" as
// the argument only that fit, so that the process's peak memory is that fit's.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/Data.h"
#include "engine/run/CallQueue.h"
#include "engine/run/FitRun.h"
#include "engine/sets/SetsFit.h"
#include "engine/sets/SetsStatistics.h"
#include "engine/settings/MethodRows.h"
#include "expression/Formula.h"

namespace {

using namespace sa;

constexpr int kSets = 1000;
constexpr int kRows = 20;

// Each set its own amplitude, baseline and slope, one rate for all; the noise from a fixed
// generator, so every run fits the same table.
TData Table() {
  std::vector<TDataRec> rows;
  std::uint64_t state = 12345;
  auto noise = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5) * 0.02;
  };
  for (int s = 0; s < kSets; ++s) {
    const double a = 1.0 + 0.003 * s, c = 0.2 - 0.0002 * s, d = 0.01 * std::sin(s);
    for (int i = 0; i < kRows; ++i) {
      TDataRec row(1);
      row.X[0] = 0.25 * i;
      row.Y = a * std::exp(-0.8 * row.X[0]) + c + d * row.X[0] + noise();
      row.Set = static_cast<std::uint16_t>(s);
      rows.push_back(row);
    }
  }
  TData table(1, std::move(rows));
  table.VarNames = {"x"};
  table.Formula = "a*exp(-k*x)+c+d*x";
  table.LastParams = {{"a", 1.0}, {"k", 1.0}, {"c", 0.0}, {"d", 0.0}};
  for (int s = 0; s < kSets; ++s) table.SetNames.push_back("set" + std::to_string(s + 1));
  table.SharedParams = {"k"};
  return table;
}

// The table in one fit mode with its compiled formulas and the run's request.
struct TFitInput {
  explicit TFitInput(TSetFitMode mode) : table(Table()) {
    table.SetFitMode = mode;
    model.Compile(table.Formula);
    loss.Compile(table.LossFormula);
    request.Method = MethodLevenbergMarquardt;
    request.Loss = LossSquares;
    request.Limits.Threads = 1;
    request.Limits.EndBox = false;
    request.Settings.ReadTable(table);
  }
  TData table;
  TFormula model;
  TFormula loss;
  TRunRequest request;
};

class TQuiet : public IRunReceiver, public ISetsFitReceiver {
 public:
  void RunProgress(const TProgress&) override {}
  void EndOfRun(TFormula&, bool) override {}
  void SetsFitEnded(const TSetsFitSummary&) override {}
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The one global run and then its statistics by blocks.
void Global(double& fitSeconds, double& statisticsSeconds, double& rss) {
  TFitInput in(TSetFitMode::Global);
  TQuiet quiet;
  const auto start = std::chrono::steady_clock::now();
  {
    TFitRun run(in.request, quiet, in.table, in.model, in.loss);
    run.WaitFor();
    if (!run.Summary().Success) std::fprintf(stderr, "the global fit failed\n");
    std::printf("global run: %s\n", run.Summary().BriefReport().c_str());
  }
  fitSeconds = Seconds(start);
  const auto statsStart = std::chrono::steady_clock::now();
  const TSetsStatistics stats = GlobalStatistics(in.table, in.model, in.request.Loss);
  statisticsSeconds = Seconds(statsStart);
  rss = stats.Global.Rss;
}

// The 1000 separate fits, one after the other.
void Separate(double& seconds, double& rss) {
  TFitInput in(TSetFitMode::Separate);
  TQuiet quiet;
  const auto start = std::chrono::steady_clock::now();
  TSetsFit fit(in.request, quiet, in.table, in.model, in.loss);
  fit.WaitFor();
  seconds = Seconds(start);
  rss = 0.0;
  for (const TSetFit& set : fit.Summary().Sets) rss += set.Statistics.Rss;
  if (!fit.Summary().Success) std::fprintf(stderr, "a separate fit failed\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "both";
  const double rawMegabytes = kSets * kRows * 3 * sizeof(double) / 1048576.0;
  std::printf("table: %d sets x %d rows, raw %.3f MB (x, y, w)\n", kSets, kRows, rawMegabytes);
  const double before = PeakMegabytes();
  double globalSeconds = 0.0, statisticsSeconds = 0.0, globalRss = 0.0;
  double separateSeconds = 0.0, separateRss = 0.0;
  if (mode == "global" || mode == "both") {
    Global(globalSeconds, statisticsSeconds, globalRss);
    std::printf("global fit: %.3f s, its statistics %.3f s, rss %.9g\n", globalSeconds,
                statisticsSeconds, globalRss);
  }
  if (mode == "separate" || mode == "both") {
    Separate(separateSeconds, separateRss);
    std::printf("separate fits: %.3f s, rss %.9g\n", separateSeconds, separateRss);
  }
  if (mode == "both")
    std::printf("global / separate: %.2f (with statistics %.2f)\n", globalSeconds / separateSeconds,
                (globalSeconds + statisticsSeconds) / separateSeconds);
  std::printf("peak memory: %.1f MB (%.1f MB before the table); limit 3 x raw + 100 = %.1f MB\n",
              PeakMegabytes(), before, 3.0 * rawMegabytes + 100.0);
  return 0;
}

// Opening and saving a big table as a ".sa" project and as plain text, at 10^5 and 10^6 rows
// of one variable; and opening a project of many parameter limits beside one of as many
// last parameter values. The files are written by a child process, so that the peak memory
// each benchmark reports (counter peak_MB, the process's maximum resident size) is that of
// the reading process alone; run one benchmark per process to read its own peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchMain.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "data/Data.h"
#include "files/PlainText.h"
#include "files/ProjectFile.h"

namespace {

using namespace sa;

std::unique_ptr<TData> BigTable(int rows) {
  auto table = std::make_unique<TData>(rows, 1);
  for (int i = 0; i < rows; ++i) {
    TDataRec row(1);
    row.X[0] = 0.1 + 9.9 * i / (rows - 1);
    row.Y = 240.0 * (1 - std::exp(-0.3 * row.X[0])) * (1.0 + 0.01 * std::sin(7.0 * i));
    table->SetRow(i, row);
  }
  table->VarNames = {"x"};
  table->Formula = "b1*(1-exp(-b2*x))";
  table->LastParams = {{"b1", 240.0}, {"b2", 0.3}};
  return table;
}

std::string FileName(int rows, bool project) {
  return (std::filesystem::temp_directory_path() /
          ("sa_project_bench_" + std::to_string(rows) + (project ? ".sa" : ".txt")))
      .string();
}

// Both files of that size, written once by a child process.
void EnsureFiles(int rows) {
  if (std::filesystem::exists(FileName(rows, true)) &&
      std::filesystem::exists(FileName(rows, false)))
    return;
  const pid_t child = fork();
  if (child == 0) {
    const auto table = BigTable(rows);
    WriteProjectFile(*table, FileName(rows, true), {});
    SavePlainTextProject(*table, FileName(rows, false));
    std::_Exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Counters(benchmark::State& state, int rows) {
  state.counters["peak_MB"] = PeakMegabytes();
  state.counters["raw_MB"] = rows * 3.0 * 8.0 / (1024.0 * 1024.0);
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_Open(benchmark::State& state, bool project) {
  const int rows = static_cast<int>(state.range(0));
  EnsureFiles(rows);
  for (auto _ : state) {
    TProjectIndexes indexes;
    std::unique_ptr<TData> table = ReadProjectFile(FileName(rows, project), indexes);
    if (!table || table->RowCount != rows) state.SkipWithError("the file did not read back");
    benchmark::DoNotOptimize(table);
  }
  Counters(state, rows);
}

// Saving over a file of the same rows, as a save of an opened project does.
void BM_Save(benchmark::State& state, bool project) {
  const int rows = static_cast<int>(state.range(0));
  const auto table = BigTable(rows);
  const std::string name = FileName(rows, project) + (project ? ".saved.sa" : ".saved.txt");
  for (auto _ : state) WriteProjectFile(*table, name, {});
  std::filesystem::remove(name);
  Counters(state, rows);
}

// A project of a few rows whose [Parameter Limits] (limits) or [Last Parameters] (the
// peer) holds entries entries, one per name p0, p1, ...
std::string EntriesFile(int entries, bool limits) {
  const std::string name = (std::filesystem::temp_directory_path() /
                            ("sa_project_bench_" + std::string(limits ? "limits_" : "last_") +
                             std::to_string(entries) + ".sa"))
                               .string();
  if (std::filesystem::exists(name)) return name;
  const pid_t child = fork();
  if (child == 0) {
    auto table = BigTable(10);
    table->LastParams.clear();
    for (int i = 0; i < entries; ++i) {
      const std::string parameter = "p" + std::to_string(i);
      if (limits) {
        table->ParamLimits.push_back({parameter, i % 2 == 0, -1.0 - i, 1.0 + i});
      } else {
        table->LastParams.push_back({parameter, 0.5 + i});
      }
    }
    WriteProjectFile(*table, name, {});
    std::_Exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return name;
}

void BM_OpenEntries(benchmark::State& state, bool limits) {
  const int entries = static_cast<int>(state.range(0));
  const std::string name = EntriesFile(entries, limits);
  for (auto _ : state) {
    TProjectIndexes indexes;
    std::unique_ptr<TData> table = ReadProjectFile(name, indexes);
    const std::size_t read =
        !table ? 0 : limits ? table->ParamLimits.size() : table->LastParams.size();
    if (read != static_cast<std::size_t>(entries)) state.SkipWithError("the entries did not read back");
    benchmark::DoNotOptimize(table);
  }
  state.SetItemsProcessed(state.iterations() * entries);
}

void Register() {
  for (bool limits : {false, true}) {
    benchmark::RegisterBenchmark(limits ? "BM_OpenLimits" : "BM_OpenLastParams", BM_OpenEntries,
                                 limits)
        ->Arg(25000)
        ->Arg(200000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (bool project : {false, true}) {
    benchmark::RegisterBenchmark(project ? "BM_OpenProject" : "BM_OpenPlainText", BM_Open, project)
        ->Arg(100000)
        ->Arg(1000000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (bool project : {false, true}) {
    benchmark::RegisterBenchmark(project ? "BM_SaveProject" : "BM_SavePlainText", BM_Save, project)
        ->Arg(100000)
        ->Arg(1000000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  return sa::bench::RunBenchmarks(argc, argv, Register);
}

// Reading rows of numbers from text at growing sizes: the time per row must not grow
// with the row count (no copying of all lines or rows per row).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/NumberText.h"
#include "data/Import.h"

namespace {

// Rows as a spreadsheet copies them: two variables, the observation and a weight,
// TAB-separated, CR LF line ends.
std::string SpreadsheetText(int rows) {
  std::string text;
  text.reserve(static_cast<std::size_t>(rows) * 48);
  for (int i = 0; i < rows; ++i) {
    const double x = i * 0.001;
    text += sa::FloatToText(x) + '\t' + sa::FloatToText(1.0 - x) + '\t' +
            sa::FloatToText(3.25 * x * x - 1e-3) + '\t' + sa::FloatToText(1.0 + (i % 7)) + "\r\n";
  }
  return text;
}

void SetPerRowCounter(benchmark::State& state, int rows) {
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["per_row"] = benchmark::Counter(
      rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Split, count, parse and name: the whole of a paste.
void BM_PasteDataFromText(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string text = SpreadsheetText(rows);
  for (auto _ : state) {
    auto table = sa::PasteDataFromText(text);
    if (!table || table->RowCount != rows) state.SkipWithError("the text was not read");
    benchmark::DoNotOptimize(table);
  }
  SetPerRowCounter(state, rows);
}

// The table builder alone over a line source, as the project readers call it.
void BM_ParseDataRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::vector<std::string> lines = sa::SplitLines(SpreadsheetText(rows));
  const sa::TLineSource source = [&lines](int i) { return lines[static_cast<std::size_t>(i)]; };
  for (auto _ : state) {
    auto table = sa::ParseDataRows(source, rows, 2);
    if (!table) state.SkipWithError("the rows were not read");
    benchmark::DoNotOptimize(table);
  }
  SetPerRowCounter(state, rows);
}

}  // namespace

BENCHMARK(BM_PasteDataFromText)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDataRows)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// The main of a benchmark program whose benchmarks are registered at run time (their names
// come from the models): register, then Google Benchmark's own argument handling and run.
#pragma once

#include <benchmark/benchmark.h>

namespace sa::bench {

inline int RunBenchmarks(int argc, char** argv, void (*registerBenchmarks)()) {
  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace sa::bench

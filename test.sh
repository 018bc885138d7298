#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the C++ suites and, as the ctest
# test PythonModule, the Python module's pytest suite (python3 -m pytest tests/python).
#   ./test.sh              normal build in build/
#   ./test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   ./test.sh --tsan       ThreadSanitizer build of the core tests in build-tsan/
#   ./test.sh --fuzz SECS  builds the fuzz targets with clang and runs each for SECS seconds
# SA_JOBS=N caps the parallel build and test jobs (default: every core), for shared machines.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

mode=normal
fuzz_seconds=0
case "${1:-}" in
  "") ;;
  --sanitize) mode=asan ;;
  --tsan) mode=tsan ;;
  --fuzz) mode=fuzz; fuzz_seconds="${2:?--fuzz needs a number of seconds}" ;;
  *) echo "usage: $0 [--sanitize | --tsan | --fuzz SECONDS]" >&2; exit 2 ;;
esac

sa_install_missing "${SA_PACKAGES[@]}"
jobs="${SA_JOBS:-$(nproc)}"

case "$mode" in
  normal)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$jobs"
    # The pytest suite runs only where the module was built (pybind11 found): never skip it.
    if ! ctest --test-dir build -N -R '^PythonModule$' | grep -q 'Total Tests: 1'; then
      echo "the Python module was not built, so its pytest suite cannot run" >&2
      exit 1
    fi
    ctest --test-dir build --output-on-failure -j "$jobs"
    ;;
  asan)
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSA_SANITIZE=ON -DSA_WITH_BENCH=OFF >/dev/null
    cmake --build build-asan -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-asan --output-on-failure -j "$jobs"
    ;;
  tsan)
    # The GUI libraries are not built with ThreadSanitizer; the engine is where threads meet.
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSA_TSAN=ON -DSA_WITH_GUI=OFF -DSA_WITH_BENCH=OFF >/dev/null
    cmake --build build-tsan -j "$jobs"
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
      ctest --test-dir build-tsan --output-on-failure -j "$jobs"
    ;;
  fuzz)
    sa_install_missing "${SA_CLANG_PACKAGES[@]}"
    fuzz/run.sh "$fuzz_seconds"
    ;;
esac

#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for SECONDS seconds, all
# at once, over its checked-in corpus and with its dictionary. Exits non-zero when any
# target finds something: a crash, a sanitizer report, a leak, a broken invariant, an input
# slower than the time-out or one that needs more memory than the limit. The inputs that
# did it are kept in BUILD/findings/TARGET/, each target's output in BUILD/logs/TARGET.log.
#   fuzz/run.sh SECONDS [TARGET...]
# Targets: formula import sa_project plain_text comma_ini table (default: all six).
# SA_FUZZ_BUILD names the build folder (default: build-fuzz in the checkout).
set -euo pipefail

usage="usage: fuzz/run.sh SECONDS [TARGET...]"
seconds=${1:-}
case "$seconds" in
  '' | *[!0-9]* | 0) echo "$usage (SECONDS a whole number above 0)" >&2; exit 2 ;;
esac
shift

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${SA_FUZZ_BUILD:-$root/build-fuzz}
all=(formula import sa_project plain_text comma_ini table)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=("${all[@]}")
fi
for t in "${targets[@]}"; do
  case " ${all[*]} " in
    *" $t "*) ;;
    *) echo "unknown fuzz target: $t (known: ${all[*]})" >&2; exit 2 ;;
  esac
done

# The longest input each target is given: enough for a formula far beyond the 4095
# characters a model may have, and for project files of a few hundred rows.
max_len() {
  case "$1" in
    formula | comma_ini) echo 4096 ;;
    *) echo 8192 ;;
  esac
}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
declare -A pids
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  findings="$build/findings/$t"
  rm -rf "$findings"
  mkdir -p "$work" "$findings" "$build/logs"
  # New inputs go into the scratch corpus, the first folder; the checked-in one only seeds.
  "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len "$t")" -dict="$here/dict/$t.dict" -artifact_prefix="$findings/" \
    -print_final_stats=1 "$work" "$here/corpus/$t" >"$build/logs/$t.log" 2>&1 &
  pids[$t]=$!
done

status=0
stat() {
  grep -o "stat::$1: *[0-9]*" "$2" | tail -n 1 | grep -o '[0-9]*$' || echo "?"
}
printf '%-11s %14s %9s %8s\n' target executions "exec/s" findings
for t in "${targets[@]}"; do
  log="$build/logs/$t.log"
  result=ok
  if ! wait "${pids[$t]}"; then
    result=FAILED
    status=1
  fi
  found=$(find "$build/findings/$t" -type f | wc -l)
  printf '%-11s %14s %9s %8s  %s\n' "$t" "$(stat number_of_executed_units "$log")" \
    "$(stat average_exec_per_sec "$log")" "$found" "$result"
  if [ "$result" != ok ]; then
    echo "---- $log (last lines)"
    tail -n 60 "$log"
    echo "----"
  fi
done
exit $status

#!/usr/bin/env bash
# Builds the release preset and runs every benchmark, from the repo root (the
# real binary loads img/ and msc/ from there). Results, as printed and as
# JSON, go to build/bench-results/ (or the folder given as $1).
#   REPS=5                  repetitions of each benchmark (medians are quoted)
#   SMALL_ROUNDS=9          launches of the small-load play frame (medians over them)
#   ORVENHAL_BENCH_BUILD=…  build in that folder instead of build/release
# A full run takes about eight minutes on two cores (two builds);
# bench/targets.py prints the targets from the JSON files at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests

reps="${REPS:-5}"
baseline=""
out="${1:-build/bench-results}"
build="${ORVENHAL_BENCH_BUILD:-}"
if [ -z "$build" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j"$(nproc)"
  build=build/release
  # The play frame again, built for the x86-64 baseline with no
  # auto-vectorisation (ORVENHAL_BASELINE_ISA): a CPU without wide vector units.
  cmake --preset release-baseline >/dev/null
  cmake --build --preset release-baseline -j"$(nproc)"
  baseline=build/release-baseline/bench/orvenhal_bench_logic
else
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVENHAL_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j"$(nproc)"
fi
mkdir -p "$out"
bin="$build/bench"

run() {  # run NAME PROGRAM [ARGS...]
  local name="$1"
  shift
  echo "=== $name ==="
  "$@" --benchmark_out="$out/$name.json" --benchmark_out_format=json | tee "$out/$name.txt"
}

{
  uname -srm
  lscpu | grep -E 'Model name|^CPU\(s\)'
  echo "vector extensions: $(grep -o -w -E 'sse2|avx2|avx512f' /proc/cpuinfo | sort -u | tr '\n' ' ')"
} > "$out/machine.txt"
# Short runs per repetition: the medians of several repetitions are steadier on
# a shared machine than one long run, and the whole program stays near a minute.
run logic "$bin/orvenhal_bench_logic" --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.05
# The play frame at E=10, F=100 beside the flat walk, in launches of their own:
# a launch's speed at this load varies more than a target could allow, so
# bench/targets.py takes the median over the launches.
rm -f "$out"/logic_small_*.json
for round in $(seq "${SMALL_ROUNDS:-9}"); do
  "$bin/orvenhal_bench_logic" --benchmark_filter='(PlayFrame|ScalarFlat)/(rare|chains)/E:10/F:100/' \
    --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true --benchmark_min_time=0.05 \
    --benchmark_out="$out/logic_small_$round.json" --benchmark_out_format=json >/dev/null
done
if [ -n "$baseline" ]; then
  run logic_baseline "$baseline" --benchmark_filter='PlayFrame/.*/E:1000/F:20000/' \
    --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true --benchmark_min_time=0.05
fi
run draw "$bin/orvenhal_bench_draw" --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true
run process xvfb-run -a "$bin/orvenhal_bench_process" --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true
run ten_minutes "$bin/orvenhal_bench_ten_minutes"
run replay "$bin/orvenhal_bench_replay" --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true
echo
cat "$out/machine.txt"
python3 bench/targets.py "$out" | tee "$out/targets.txt"
echo "Results in $out/"

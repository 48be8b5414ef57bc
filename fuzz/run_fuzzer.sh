#!/usr/bin/env bash
# A bounded fuzz run: fuzz for SECONDS from the seed corpus and the kept
# regressions, with new inputs collected in WORK/corpus. Any crash, leak,
# time-out or out-of-memory input found is copied into REGRESSIONS (in the
# source tree, to be committed) and fails the run.
#
#   run_fuzzer.sh FUZZER SECONDS WORK SEEDS REGRESSIONS [SEED]
#
# SEED fixes libFuzzer's random seed (0: a new one each run). The test command
# uses a fixed one so that a run over the same sources explores the same way.
#
# Memory is judged by what is resident (2 GiB): a decoder that reserves a size
# a header claims (SDL's WAV loader does, up to 4 GiB) but never touches it is
# no fault, so single allocations may be as large as 8 GiB.
set -uo pipefail
fuzzer=$1 seconds=$2 work=$3 seeds=$4 regressions=$5 seed=${6:-0}

mkdir -p "$work/corpus" "$work/artifacts" "$regressions"
rm -f "$work/artifacts"/*

"$fuzzer" -seed="$seed" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=8192 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds" "$regressions"
status=$?

found=0
for artifact in "$work/artifacts"/*; do
  [ -f "$artifact" ] || continue
  found=1
  # A fault seen only at exit (a leak) is blamed on the last input run; keep
  # no second copy of an input that is already there.
  for kept in "$regressions"/*; do
    if [ -f "$kept" ] && cmp -s "$artifact" "$kept"; then
      echo "$(basename "$artifact") is the kept case $(basename "$kept")"
      continue 2
    fi
  done
  cp "$artifact" "$regressions/"
  echo "kept $(basename "$artifact") as a regression case in $regressions"
done
if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
  echo "the fuzzer found a fault (exit status $status); commit the files kept above"
  exit 1
fi

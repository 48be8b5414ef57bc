#!/usr/bin/env bash
# Installs what is missing, checks the code style (.clang-format), then builds
# and runs every test: once in a debug
# build, once under AddressSanitizer + UndefinedBehaviorSanitizer (with
# LeakSanitizer), then bounded libFuzzer runs on image and sound loading, then
# memcheck on a short real run of the debug program under Xvfb, then the .deb
# built and checked without installing it, then the browser build in headless
# Chromium, then the Windows build under Wine. Each stage's time is printed at
# the end.
#
#   scripts/test.sh               every stage, in that order
#   scripts/test.sh STAGE...      only those (deps style debug asan fuzz
#                                 valgrind package web windows), in the order
#                                 given; valgrind and web take the debug
#                                 stage's build, which must be there
set -euo pipefail
cd "$(dirname "$0")/.."

all_stages=(deps style debug asan fuzz valgrind package web windows)
jobs="$(nproc)"

stage_deps() {
  scripts/install-deps.sh --tests
}

# Every C++ file in the code style of .clang-format.
stage_style() {
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
}

build_and_test() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j"$jobs"
  ctest --preset "$1" -j"$jobs"
}
stage_debug() { build_and_test debug; }
stage_asan() { build_and_test asan; }

# Every kept crash once, then a bounded run of each fuzzer from its seeds; a
# new crash is copied into fuzz/regressions/ and fails this stage.
stage_fuzz() {
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j"$jobs"
  ctest --preset fuzz -j"$jobs"
}

stage_valgrind() {
  tests/valgrind/run_memcheck.sh build/debug/src/orvenhal
}

stage_package() {
  scripts/package.sh
  tests/package/check_package.sh
}

# The browser build (its libraries cached under ~/.cache/orvenhal/web/),
# served on 127.0.0.1 and played in headless Chromium; then as the score
# board's page, played, submitted and found on the board.
stage_web() {
  scripts/build-web.sh
  /usr/bin/python3 tests/web/web_test.py build/web
  # The score board's page from that build, served by its front (nginx) and
  # the debug stage's board behind it, as scripts/run-board.sh serves them.
  /usr/bin/python3 tests/board/page_test.py build/debug/board/orvenhal-board build/web
}

# The Windows build, cross-compiled with mingw-w64 (its libraries built once
# and then taken from ~/.cache/orvenhal/windows/): the game's tests on the fake
# platform under Wine, and the zip's orvenhal.exe end to end under Wine.
stage_windows() {
  scripts/build-windows.sh
  ctest --preset windows -j"$jobs"
}

stages=("$@")
if ((${#stages[@]} == 0)); then stages=("${all_stages[@]}"); fi
for stage in "${stages[@]}"; do
  if ! declare -F "stage_$stage" >/dev/null; then
    echo "usage: $0 [STAGE...]; stages: ${all_stages[*]}" >&2
    exit 2
  fi
done

timings=()
for stage in "${stages[@]}"; do
  echo "=== $stage ==="
  start=$SECONDS
  "stage_$stage"
  timings+=("$(printf '%-10s %4d s' "$stage" $((SECONDS - start)))")
done

echo "=== stage times ==="
printf '%s\n' "${timings[@]}"

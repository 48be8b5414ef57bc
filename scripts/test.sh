#!/usr/bin/env bash
# Installs what is missing, checks the code style (.clang-format), then builds
# and runs every test: once in a debug
# build, once under AddressSanitizer + UndefinedBehaviorSanitizer (with
# LeakSanitizer), then bounded libFuzzer runs on image and sound loading, then
# memcheck on a short real run of the debug program under Xvfb, then the .deb
# built and checked without installing it, then the browser build in headless
# Chromium, then the Windows build under Wine. Each stage's time is printed at
# the end.
set -euo pipefail
cd "$(dirname "$0")/.."

timings=()
stage_start=0
begin() {
  echo "=== $1 ==="
  stage_start=$SECONDS
}
end() {
  timings+=("$(printf '%-10s %4d s' "$1" $((SECONDS - stage_start)))")
}

begin deps
scripts/install-deps.sh --tests
end deps

# Every C++ file in the code style of .clang-format.
begin style
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
end style

jobs="$(nproc)"
for preset in debug asan; do
  begin "$preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
  end "$preset"
done

# Every kept crash once, then a bounded run of each fuzzer from its seeds; a
# new crash is copied into fuzz/regressions/ and fails this stage.
begin fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs"
ctest --preset fuzz -j"$jobs"
end fuzz

begin valgrind
tests/valgrind/run_memcheck.sh build/debug/src/orvenhal
end valgrind

begin package
scripts/package.sh
tests/package/check_package.sh
end package

# The browser build (its libraries cached under ~/.cache/orvenhal/web/),
# served on 127.0.0.1 and played in headless Chromium; then as the score
# board's page, played, submitted and found on the board.
begin web
scripts/build-web.sh
/usr/bin/python3 tests/web/web_test.py build/web
# The score board's page from that build, served by its front (nginx) and
# the debug stage's board behind it, as scripts/run-board.sh serves them.
/usr/bin/python3 tests/board/page_test.py build/debug/board/orvenhal-board build/web
end web

# The Windows build, cross-compiled with mingw-w64 (its libraries built once
# and then taken from ~/.cache/orvenhal/windows/): the game's tests on the fake
# platform under Wine, and the zip's orvenhal.exe end to end under Wine.
begin windows
scripts/build-windows.sh
ctest --preset windows -j"$jobs"
end windows

echo "=== stage times ==="
printf '%s\n' "${timings[@]}"

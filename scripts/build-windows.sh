#!/usr/bin/env bash
# Cross-builds Orvenhal for 64-bit Windows on Debian 12 and packs the zip a
# player unpacks and double-clicks: build/windows/Orvenhal-<version>-win64.zip.
#
# Installs what is missing (mingw-w64, Wine, ...), builds SDL2, SDL2_image,
# SDL2_mixer, SDL2_ttf, FreeType and GoogleTest for Windows from Debian's
# source packages (or takes them from ~/.cache/orvenhal/windows/), then the
# game and its fake-platform tests in build/windows (the `windows` preset).
# The test command's Windows stage runs this first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/windows/install-deps.sh
deps="$(scripts/windows/build-deps.sh | tail -n 1)"

started=$SECONDS
cmake --preset windows -DCMAKE_FIND_ROOT_PATH="$deps" >/dev/null
nice -n 10 cmake --build --preset windows -j"$(nproc)"
echo "Windows build: $((SECONDS - started)) s"

if [ -f build/windows/src/orvenhal.exe ]; then
  scripts/windows/package.sh build/windows "$deps"
fi

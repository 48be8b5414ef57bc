#!/usr/bin/env bash
# Installs what is missing, builds the release game and runs it from the repo
# root, where img/ and msc/ live.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target orvenhal
exec build/release/src/orvenhal

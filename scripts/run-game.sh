#!/usr/bin/env bash
# Installs what building and playing need (no test tools), builds the game
# alone in release (the `game` preset) and runs it from the repo root, where
# img/ and msc/ live.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset game >/dev/null
cmake --build --preset game -j"$(nproc)"
exec build/game/src/orvenhal

#!/usr/bin/env bash
# Installs what building needs, builds the score board server and its
# verifier in release (in build/board) and starts the board on
# 127.0.0.1:PORT (8080 unless given) with its SQLite file at
# build/board/board.sqlite. A page build in build/board-web/ (index.html
# and the rest) is served at / when there is one. Ctrl+C ends it.
#
#   scripts/run-board.sh [PORT] [orvenhal-board options...]
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1:-8080}"
shift || true
scripts/install-deps.sh
cmake -S . -B build/board -DCMAKE_BUILD_TYPE=Release -DORVENHAL_BUILD_TESTS=OFF -DORVENHAL_BUILD_BOARD=ON \
  >/dev/null
cmake --build build/board -j"$(nproc)" --target orvenhal-board orvenhal-verify
web=()
if [ -f build/board-web/index.html ]; then
  web=(--web build/board-web)
else
  echo "run-board.sh: no page in build/board-web/, serving the API alone" >&2
fi
exec build/board/board/orvenhal-board --port "$port" --sqlite build/board/board.sqlite "${web[@]}" "$@"

#!/usr/bin/env bash
# Installs what building needs, builds the score board server and its
# verifier in release (in build/board) and the game's browser build
# (scripts/build-web.sh, into build/web-objects and build/board-web-game; its
# first run builds the SDL2 libraries for the browser, many minutes), makes
# the board's page from it in build/board-web (board/web/assemble.sh), and
# starts the board on 127.0.0.1:PORT (8080 unless given) with its SQLite file
# at build/board/board.sqlite. Ctrl+C ends it.
#
#   scripts/run-board.sh [PORT] [orvenhal-board options...]
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1:-8080}"
shift || true
scripts/install-deps.sh --board
cmake -S . -B build/board -DCMAKE_BUILD_TYPE=Release -DORVENHAL_BUILD_TESTS=OFF -DORVENHAL_BUILD_BOARD=ON \
  >/dev/null
cmake --build build/board -j"$(nproc)" --target orvenhal-board orvenhal-verify
ORVENHAL_WEB_OUT=build/board-web-game scripts/build-web.sh
board/web/assemble.sh build/board-web-game build/board-web
echo "run-board.sh: the board and its page at http://127.0.0.1:$port/"
exec build/board/board/orvenhal-board --port "$port" --sqlite build/board/board.sqlite --web build/board-web "$@"

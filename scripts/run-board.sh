#!/usr/bin/env bash
# Installs what building and serving need, builds the score board server and
# its verifier in release (in build/board) and the game's browser build
# (scripts/build-web.sh, into build/web-objects and build/board-web-game; its
# first run builds the SDL2 libraries for the browser, many minutes), makes
# the board's page from it in build/board-web (board/web/assemble.sh), and
# serves it all as it is deployed (scripts/board-stack.sh): the front, nginx
# with board/front/'s configuration, on 127.0.0.1:PORT (8080 unless given),
# serving the page and handing /api/ to the board on a loopback port of its
# own, its SQLite file at build/board/board.sqlite unless the options name a
# database. The front's logs are in build/front/logs. Ctrl+C ends both.
#
#   scripts/run-board.sh [PORT] [-- orvenhal-board options...]
set -euo pipefail
cd "$(dirname "$0")/.."
port=8080
if (($#)) && [[ "$1" =~ ^[0-9]+$ ]]; then
  port="$1"
  shift
fi
if (($#)) && [ "$1" = "--" ]; then shift; fi
database=(--sqlite build/board/board.sqlite)
# The daily challenge's secret: made once, kept beside the database, readable
# by its owner alone.
daily=(--daily-secret-file build/board/daily.secret)
for arg in "$@"; do
  if [ "$arg" = "--sqlite" ] || [ "$arg" = "--postgres" ]; then database=(); fi
  if [ "$arg" = "--daily-secret-file" ]; then daily=(); fi
done
scripts/install-deps.sh --board
cmake --preset board >/dev/null
cmake --build --preset board -j"$(nproc)"
if ((${#daily[@]})) && [ ! -s build/board/daily.secret ]; then
  (umask 077 && od -An -tx1 -N32 /dev/urandom | tr -d ' \n' >build/board/daily.secret)
fi
ORVENHAL_WEB_OUT=build/board-web-game scripts/build-web.sh
board/web/assemble.sh build/board-web-game build/board-web
exec scripts/board-stack.sh --listen "127.0.0.1:$port" --page build/board-web \
  --board build/board/board/orvenhal-board --state build/front -- "${database[@]}" "${daily[@]}" "$@"

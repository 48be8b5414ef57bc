#!/usr/bin/env bash
# Makes the board's page from a browser build of the game (scripts/build-web.sh's
# output): its program and data, board.js and board.css, and its index.html with
# the two hooked in (the style in the head, the script just before the
# program's, so that it asks the program to record the session).
#
#   board/web/assemble.sh WEB_BUILD OUT
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
from="$1"
out="$2"
mkdir -p "$out"
cp "$from"/orvenhal.js "$from"/orvenhal.wasm "$from"/orvenhal.data "$out"/
cp "$here"/board.js "$here"/board.css "$out"/
sed -e 's|</head>|<link rel="stylesheet" href="board.css">\n</head>|' \
    -e 's|<script async src="orvenhal.js"></script>|<script src="board.js"></script>\n&|' \
    "$from"/index.html >"$out"/index.html
grep -q 'src="board.js"' "$out"/index.html || { echo "assemble.sh: no place for board.js in $from/index.html" >&2; exit 1; }

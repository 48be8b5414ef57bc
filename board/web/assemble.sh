#!/usr/bin/env bash
# Makes the board's page from a browser build of the game (scripts/build-web.sh's
# output): its program and data, its page.css and page.js, board.js and
# board.css, and its index.html with the two hooked in (the style in the head,
# the script just before the program's, so that it asks the program to record
# the session). Every file also as a .gz beside it, which the front sends as
# it is to a browser that takes gzip (nginx's gzip_static).
#
#   board/web/assemble.sh WEB_BUILD OUT
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
from="$1"
out="$2"
mkdir -p "$out"
built=(orvenhal.js orvenhal.wasm orvenhal.data page.css page.js sw.js manifest.webmanifest favicon.ico icon-192.png icon-512.png icon-maskable-512.png)
for name in "${built[@]}"; do
  cp "$from/$name" "$out/"
  # The build's own .gz where it made one; made here where not.
  if [ -f "$from/$name.gz" ]; then cp "$from/$name.gz" "$out/"; else gzip -9 -n -c "$from/$name" >"$out/$name.gz"; fi
done
cp "$here"/board.js "$here"/board.css "$out"/
sed -e 's|</head>|<link rel="stylesheet" href="board.css">\n</head>|' \
    -e 's|<script async src="orvenhal.js"></script>|<script src="board.js"></script>\n&|' \
    "$from"/index.html >"$out"/index.html
grep -q 'src="board.js"' "$out"/index.html || { echo "assemble.sh: no place for board.js in $from/index.html" >&2; exit 1; }
for name in board.js board.css index.html; do
  gzip -9 -n -c "$out/$name" >"$out/$name.gz"
done

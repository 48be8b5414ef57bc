#!/usr/bin/env bash
# Serves build/web/ (made by scripts/build-web.sh) on http://127.0.0.1:PORT/
# for a local try; PORT is the first argument, 8000 by default. The .gz files
# beside the others go out gzip-compressed as they are. Stop with Ctrl-C.
# Only this machine can reach it.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 scripts/serve_web.py build/web "${1:-8000}"

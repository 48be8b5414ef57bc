#!/usr/bin/env bash
# Serves build/web/ (made by scripts/build-web.sh) on http://127.0.0.1:PORT/
# for a local try; PORT is the first argument, 8000 by default. Stop with
# Ctrl-C. Only this machine can reach it.
set -euo pipefail
cd "$(dirname "$0")/../build/web"
port="${1:-8000}"
echo "Orvenhal: http://127.0.0.1:$port/"
exec python3 -m http.server --bind 127.0.0.1 "$port"

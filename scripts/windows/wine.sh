#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix shared by every run and kept
# under ~/.cache/orvenhal/windows/ (made once, about 11 s, then reused). ctest
# runs the cross-built test programs through it; the Windows end-to-end tests
# start the game through it. WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES from
# the caller are kept.
set -euo pipefail

cache="${XDG_CACHE_HOME:-$HOME/.cache}/orvenhal/windows"
# Quiet, which also keeps Debian's wine from suggesting the 32-bit half.
export WINEDEBUG="${WINEDEBUG:--all}"
wine_version="$(wine --version | tr -cs 'A-Za-z0-9.' '-' | sed 's/-$//')"
export WINEPREFIX="${WINEPREFIX:-$cache/wineprefix-$wine_version}"
# No Mono or Gecko: skips their install prompts, and nothing here needs them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

if [ ! -f "$WINEPREFIX/.orvenhal-ready" ]; then
  mkdir -p "$cache"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.orvenhal-ready" ]; then
      rm -rf "$WINEPREFIX"
      echo "Making the Wine prefix $WINEPREFIX" >&2
      # No display needed for this, and none is wanted: no window pops up.
      DISPLAY="" wineboot -i >/dev/null 2>&1 || true
      wineserver -w
      [ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot made no prefix" >&2; exit 1; }
      touch "$WINEPREFIX/.orvenhal-ready"
    fi
  ) 9>"$cache/wineprefix.lock"
fi

exec wine "$@"

#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix shared by every run and kept
# under ~/.cache/orvenhal/windows/ (made once, about 11 s, then reused). ctest
# runs the cross-built test programs through it; the Windows end-to-end tests
# start the game through it. WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES from
# the caller are kept.
#
# ORVENHAL_WINE_PREFIX_ROLE=<name> picks a prefix of that name beside the
# shared one: each prefix is one Windows session, in which the game's
# single-copy guard lives, so the end-to-end tests keep theirs apart from the
# copies other tests run. `wine.sh --make-prefix` only makes the prefix;
# `wine.sh --wait-server` waits until the prefix's Wine server has ended.
set -euo pipefail

cache="${XDG_CACHE_HOME:-$HOME/.cache}/orvenhal/windows"
# Quiet, which also keeps Debian's wine from suggesting the 32-bit half.
export WINEDEBUG="${WINEDEBUG:--all}"
wine_version="$(wine --version | tr -cs 'A-Za-z0-9.' '-' | sed 's/-$//')"
role="${ORVENHAL_WINE_PREFIX_ROLE:+-$ORVENHAL_WINE_PREFIX_ROLE}"
export WINEPREFIX="${WINEPREFIX:-$cache/wineprefix-$wine_version$role}"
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

if [ "${1:-}" = "--make-prefix" ]; then exit 0; fi
# After a change made without a display (a registry value, say): the server
# and its desktop, started without one, must be gone before a window opens.
if [ "${1:-}" = "--wait-server" ]; then exec wineserver -w; fi
exec wine "$@"

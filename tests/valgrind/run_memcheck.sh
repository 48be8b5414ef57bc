#!/usr/bin/env bash
# Memcheck on a short real run of the game: the debug program in an Xvfb of its
# own, started from the repository root (it loads img/ and msc/ from there),
# with a click on the title so that the play scene runs too, then more clicks
# on the right of the window where targets drift in, to burst some. The game
# ends itself after FRAMES presented frames (ORVENHAL_EXIT_AFTER_FRAMES).
#
#   tests/valgrind/run_memcheck.sh [PROGRAM] [FRAMES]
#
# Fails on any memcheck error and any definite or possible leak that
# system.supp (faults inside system libraries, each explained) does not
# cover. Needs valgrind, xvfb and xdotool (scripts/install-deps.sh --tests).
set -euo pipefail
cd "$(dirname "$0")/../.."
program=${1:-build/debug/src/orvenhal}
frames=${2:-900}

scratch=$(mktemp -d)
xvfb_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill -KILL "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and writes it to fd 3. Without
# -noreset the server resets whenever its last client leaves, dropping any
# connection still in its handshake: every xdotool poll below would be such a
# last client, and the game, slow to finish its handshake under memcheck, would
# now and then lose its connection and find no display.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$scratch/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
  grep -q '^[0-9]' "$scratch/display" 2>/dev/null && break
  sleep 0.05
done
display=$(head -n1 "$scratch/display")
[ -n "$display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$display"

# The software renderer drawing straight into an X11 window surface
# (SDL_FRAMEBUFFER_ACCELERATION=0): otherwise SDL backs the window with an
# OpenGL texture and Mesa's llvmpipe does the drawing, which under memcheck
# takes minutes of start-up and checks nothing of ours.
SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 \
ORVENHAL_EXIT_AFTER_FRAMES="$frames" \
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,possible --errors-for-leak-kinds=definite,possible \
    --track-origins=yes --num-callers=40 \
    --suppressions=tests/valgrind/system.supp --gen-suppressions=all \
    --log-file="$scratch/memcheck.%p.log" \
    "$program" >"$scratch/stdout.log" 2>&1 &
game_pid=$!

# Press, hold, release: the game samples the button once a frame, and a frame
# under memcheck can take longer than a bare click.
click() {
  xdotool mousemove --window "$window" "$1" "$2" mousedown 1
  sleep 0.1
  xdotool mouseup 1
}

window=""
for _ in $(seq 600); do
  window=$(xdotool search --pid "$game_pid" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  kill -0 "$game_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  # Memcheck that saw no window checked nothing of the game.
  echo "memcheck: the game's window did not appear. Memcheck and the game said:"
  cat "$scratch"/memcheck.*.log "$scratch/stdout.log"
  exit 1
fi
sleep 1
click 320 240  # the title: start a game
# Targets come in from the right; burst what is there.
for y in 120 240 360 180 300 60 420 240; do
  kill -0 "$game_pid" 2>/dev/null || break
  sleep 0.5
  click 560 "$y" || true
done

status=0
wait "$game_pid" || status=$?
game_pid=""
cat "$scratch"/memcheck.*.log
if [ "$status" -ne 0 ]; then
  echo "memcheck: the game ended with status $status (99: memcheck found errors)"
  cat "$scratch/stdout.log"
  exit 1
fi
echo "memcheck: no errors in $frames frames"

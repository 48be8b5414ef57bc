#!/usr/bin/env bash
# Runs the score board as it is deployed, without building anything: the
# board (orvenhal-board) on a free loopback port of its own, and the front
# (nginx with board/front/'s configuration) on the address given, serving
# the page's files and handing /api/ to the board. Both stay in the
# foreground: Ctrl+C or SIGTERM ends both (status 0), and when either ends
# the other is stopped (status 1, or the one that ended's).
# scripts/run-board.sh builds and runs it; the board's tests run it as it is.
#
#   scripts/board-stack.sh [--listen ADDR:PORT] [--page DIR] [--board PROGRAM]
#                          [--state DIR] [-- BOARD-OPTIONS...]
#
#   --listen  what the front listens on, as nginx's listen takes it: ADDR:PORT
#             and any options after it (127.0.0.1:8080)
#   --page    the page's folder, made by board/web/assemble.sh (build/board-web)
#   --board   the board program (build/board/board/orvenhal-board)
#   --state   the front's folder: its configuration, logs and temporary
#             files (build/front)
#
# Once both answer it prints one line, "board-stack: http://ADDR:PORT/ (the
# board on 127.0.0.1:BOARD-PORT)"; the board's process id is in
# STATE/board.pid and nginx's in STATE/logs/nginx.pid.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
listen=127.0.0.1:8080
page="$root/build/board-web"
board="$root/build/board/board/orvenhal-board"
state="$root/build/front"
while (($#)); do
  case "$1" in
    --listen | --page | --board | --state)
      (($# >= 2)) || { echo "board-stack.sh: $1 needs a value" >&2; exit 2; }
      declare "${1#--}=$2"
      shift 2
      ;;
    --) shift; break ;;
    *) echo "board-stack.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
done
page="$(realpath "$page")"
state="$(realpath -m "$state")"
[ -f "$page/index.html" ] || { echo "board-stack.sh: no page in $page (board/web/assemble.sh makes it)" >&2; exit 1; }
command -v nginx >/dev/null || { echo "board-stack.sh: nginx is not installed (scripts/install-deps.sh --board)" >&2; exit 1; }

mkdir -p "$state/conf/snippets" "$state/logs" "$state/tmp"
rm -f "$state/board.pid" "$state/logs/nginx.pid"

# The board and nginx each in a session of their own (setsid): a Ctrl+C
# reaches this script alone, which stops both, rather than each of them
# ending on its own and this script taking that for a failure.
board_pid=""
nginx_pid=""
stop() {
  for pid in $nginx_pid $board_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $nginx_pid $board_pid; do wait "$pid" 2>/dev/null || true; done
}
trap 'stop; exit 0' INT TERM
trap stop EXIT

# The board on a port of the kernel's choice, told that the front is on this
# machine; its first line on standard output names the port.
fifo="$state/board.out"
rm -f "$fifo"
mkfifo "$fifo"
setsid "$board" --host 127.0.0.1 --port 0 --front 127.0.0.1 "$@" >"$fifo" &
board_pid=$!
echo "$board_pid" >"$state/board.pid"
exec {board_out}<"$fifo"
rm -f "$fifo"
line=""
read -r -t 60 -u "$board_out" line || true
board_address="$(sed -n 's|^orvenhal-board: listening on http://\(127\.0\.0\.1:[0-9]*\)/.*|\1|p' <<<"$line")"
if [ -z "$board_address" ]; then
  echo "board-stack.sh: the board did not start${line:+ (it said: $line)}" >&2
  exit 1
fi
# Whatever else the board prints goes on to standard output.
cat <&"$board_out" &
exec {board_out}<&-

# The front's configuration, its placeholders filled in.
escape() { sed -e 's/[\\|&]/\\&/g' <<<"$1"; }
sed -e "s|@LISTEN@|$(escape "$listen")|g" -e "s|@BOARD@|$(escape "$board_address")|g" \
    -e "s|@PAGE@|$(escape "$page")|g" "$root/board/front/orvenhal-board.conf" >"$state/conf/orvenhal-board.conf"
cp "$root/board/front/orvenhal-headers.conf" "$state/conf/snippets/"
cp "$root/board/front/nginx.conf" "$state/conf/"
# As root the workers stay root too, as the board does: the stack runs as
# whoever starts it, reading the page and writing its folders as that user.
user=()
if [ "$(id -u)" -eq 0 ]; then user=(-g "user root root;"); fi
setsid nginx -p "$state" -c "$state/conf/nginx.conf" -e stderr "${user[@]}" &
nginx_pid=$!

# Ready once the front takes connections.
address="${listen%% *}"
host="${address%:*}"
port="${address##*:}"
for ((k = 0; ; k++)); do
  if ! kill -0 "$nginx_pid" 2>/dev/null || ! kill -0 "$board_pid" 2>/dev/null; then
    echo "board-stack.sh: the front did not start (see $state/logs/error.log)" >&2
    exit 1
  fi
  if (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; then break; fi
  if ((k >= 600)); then
    echo "board-stack.sh: the front does not answer on $listen" >&2
    exit 1
  fi
  sleep 0.05
done
echo "board-stack: http://$address/ (the board on $board_address)"

# Until either ends, or a stop signal comes; then both go (the EXIT trap).
# Either one ending unasked is a failure of the stack, whatever its status.
asked=""
trap 'asked=1' INT TERM
status=0
wait -n -p ended "$board_pid" "$nginx_pid" || status=$?
if [ -n "$asked" ]; then exit 0; fi
if [ "$ended" = "$board_pid" ]; then what="the board"; else what="the front"; fi
echo "board-stack.sh: $what ended (status $status); stopping the other" >&2
exit $((status ? status : 1))

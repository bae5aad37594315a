#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (Xvfb), so that tests which move the pointer,
# press keys or read the root window back can run beside each other.
#   scripts/own-display.sh [--screen WxHxD] COMMAND [ARGS...]
# The exit code is the command's.
set -uo pipefail
screen=1600x1200x24
if [ "${1:-}" = "--screen" ]; then
    screen=${2:?usage: own-display.sh [--screen WxHxD] COMMAND [ARGS...]}
    shift 2
fi
[ $# -gt 0 ] || { echo "usage: own-display.sh [--screen WxHxD] COMMAND [ARGS...]" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "own-display: Xvfb is not installed" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/own-display.XXXXXX")
xvfb=
child=
stop() {
    [ -n "$child" ] && kill "$child" 2>/dev/null
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# -noreset: the server lives as long as the command. By default it resets whenever its last client
# leaves; a client that connects during that reset is refused, and window ids and the pointer's
# place do not survive it.
# A number of our own choice, at random above xvfb-run's: Xvfb's own choice (-displayfd alone)
# hands out :0, :1 ... again as soon as a test ends, and a server still shutting down there took
# the clients of the next. Xvfb refuses a number whose lock another live server holds; then the
# next try takes another. -displayfd says when it accepts clients.
start_xvfb() {
    : >"$dir/display"
    Xvfb ":$1" -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
        3>"$dir/display" 2>"$dir/log" &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$dir/display" ] && return 0
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.1
    done
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    xvfb=
    return 1
}
started=
for _ in $(seq 20); do
    if start_xvfb $((200 + RANDOM % 9800)); then
        started=1
        break
    fi
done
if [ -z "$started" ]; then
    echo "own-display: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 2
fi
# Clients find no cookie for this display and connect without one, as Xvfb (no -auth) allows.
DISPLAY=:$(head -n1 "$dir/display")
export DISPLAY
"$@" &
child=$!
# Waited for in the background, so that a TERM from CTest's timeout reaches the trap at once.
wait "$child"
status=$?
exit $status

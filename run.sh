#!/usr/bin/env bash
# Sets up, builds and starts the checker in its run folder build/run.
#   ./run.sh                    the checker, a local conferencing server and relay, in a private network
#   ./run.sh --no-local-server  the checker alone, on this machine's network (a real deployment)
#   ./run.sh --demo             the whole check by itself on a virtual display; needs no display
set -uo pipefail
top=$(cd "$(dirname "$0")" && pwd)
build=$top/build

say() { echo "$*" >&2; }
fail() {
    say ""
    say "$*"
    exit 1
}

usage() {
    sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit "${1:-2}"
}

mode=local
case $# in
0) ;;
1)
    case $1 in
    --no-local-server) mode=own-network ;;
    --demo) mode=demo ;;
    -h | --help) usage 0 ;;
    *) say "Unknown option: $1"; usage ;;
    esac
    ;;
*) usage ;;
esac

no_display() {
    say "There is no display to show the checker on (DISPLAY is ${DISPLAY:-not set})."
    say "On a machine without a screen, run the whole check on a virtual display instead:"
    say "    ./run.sh --demo"
    say "It presses the buttons by itself (one call as it comes, one through the local relay), prints the"
    say "console log and saves screenshots to build/demo.png and build/demo-relay.png."
    exit 1
}

# Say so at once rather than after a long build.
if [ "$mode" != demo ] && [ -z "${DISPLAY:-}" ]; then
    no_display
fi

echo "Setting up: checking the Debian packages the checker needs ..."
"$top/scripts/setup.sh" || fail "Setting up failed (see above). Install the packages listed in scripts/debian-packages.txt, then run ./run.sh again."

if [ "$mode" != demo ] && ! xdpyinfo >/dev/null 2>&1; then
    no_display
fi

echo "Building the checker into build/ (the first build takes several minutes) ..."
"$top/scripts/build.sh" "$build" duz-checker duz-probe local_server_config || fail "The build failed (see above). Fix the error, then run ./run.sh again."
mkdir -p "$build/run/data"
echo "Built: $build/run/duz-checker"

if [ "$mode" = demo ]; then
    exec "$top/scripts/demo.sh" "$build"
fi
if [ "$mode" = own-network ]; then
    echo "Starting the checker on this machine's network. Add your server's address with the"
    echo "\"+\" next to the server list and its credential with the \"+\" next to the credential list."
    cd "$build/run" && exec ./duz-checker
fi

# The local server and the checker share a private network: the server needs a non-loopback
# interface for media, and the check must not touch any real network.
if ! "$top/scripts/private-net.sh" true 2>/dev/null; then
    say "Could not create a private network for the local conferencing server."
    say "As a normal user this needs unprivileged user namespaces; enable them with"
    say "    sudo sysctl -w kernel.unprivileged_userns_clone=1"
    say "or run as root (sudo -E ./run.sh keeps DISPLAY and XAUTHORITY)."
    say "To check a real deployment instead, run ./run.sh --no-local-server."
    exit 1
fi
# Inside the private network the display is reached only through its socket file.
if ! "$top/scripts/private-net.sh" xdpyinfo >/dev/null 2>&1; then
    say "The display $DISPLAY cannot be reached from the private network the local server runs in"
    say "(a display forwarded over the network, such as ssh -X, cannot)."
    say "Run ./run.sh --demo to watch the check on a virtual display, or ./run.sh --no-local-server"
    say "to check a real deployment on this display."
    exit 1
fi

child=
stop_child() {
    [ -n "$child" ] && kill -TERM "$child" 2>/dev/null
    wait "$child" 2>/dev/null
    exit 130
}
trap stop_child INT TERM HUP

echo "Starting the checker with a local conferencing server and relay (TURN) server. Press 初始化 (init), then each user's"
echo "加入 (join), 视频 (video) and 音频 (audio). Closing the checker stops the server; so does Ctrl-C."
"$top/scripts/private-net.sh" \
    "$top/scripts/with-local-server.sh" "$build/server/janus" "$build/server/janus.log" \
    env -C "$build/run" ./duz-checker &
child=$!
wait "$child"
status=$?
child=
case $status in
0) ;;
3) say "The local conferencing server did not start (see above)." ;;
*) say "The checker ended with exit status $status." ;;
esac
exit "$status"

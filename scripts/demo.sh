#!/usr/bin/env bash
# Runs the whole conference check by itself: a virtual display (Xvfb), the local conferencing
# server and relay and the checker in a private network, the buttons pressed as a person would:
# one call as it comes, then one with relay only, through the local relay. Prints the console log
# as it goes and saves screenshots of the window to <build>/demo.png and <build>/demo-relay.png.
#   scripts/demo.sh [BUILD_DIR]     (default: build/; ./run.sh --demo builds it first)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd) || exit 2
. "$top/scripts/run-folder.sh"

for tool in xvfb-run xdotool import python3; do
    command -v "$tool" >/dev/null || {
        echo "The demo needs $tool; run scripts/setup.sh to install what is missing." >&2
        exit 2
    }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/duz-demo.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
fresh_run_folder "$build" "$work" || exit

echo "Running the check on a virtual display against the local conferencing server ..."
xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
    "$top/scripts/private-net.sh" \
    "$top/scripts/with-local-server.sh" "$build/server/janus" "$build/server/janus.log" \
    python3 "$top/scripts/demo.py" "$work/run" "$build/demo.png"
status=$?
if [ "$status" -eq 0 ]; then
    echo "Done: the window with video in all four frames is in $build/demo.png"
    [ -f "$build/demo-relay.png" ] && [ "$build/demo-relay.png" -nt "$build/demo.png" ] &&
        echo "      and the call through the relay in $build/demo-relay.png"
else
    echo "The demo did not go through (exit status $status); the server's log is named above" >&2
fi
exit "$status"

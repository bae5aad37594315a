#!/usr/bin/env bash
# Runs the media test inside a private network (ICE needs an interface that is not loopback)
# and on an X server of its own, so that its screenshots see only its own windows.
#   run-media-test.sh TEST_BINARY [ARGS...]
set -uo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
binary=$1
shift
# A GStreamer element disposed while it still runs (or any other GLib critical) ends the test.
export G_DEBUG=fatal-criticals
if ! "$top/scripts/private-net.sh" true >/dev/null 2>&1; then
    echo "SKIP: no private network namespace can be made here (needs root or unprivileged user namespaces)"
    exit 77
fi
if command -v xvfb-run >/dev/null 2>&1; then
    exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
        "$top/scripts/private-net.sh" "$binary" "$@"
fi
if [ -z "${DISPLAY:-}" ]; then
    echo "SKIP: no X display and no xvfb-run"
    exit 77
fi
exec "$top/scripts/private-net.sh" "$binary" "$@"

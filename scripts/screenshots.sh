#!/usr/bin/env bash
# Screenshots of the checker's windows in Chinese and English, at scale factors 1 and 2, on a
# virtual display (Xvfb) against the local conferencing server in a private network, to look at
# by eye: main window with a test room, both list dialogs, port check with results.
#   scripts/screenshots.sh [BUILD_DIR]     (default: build/; writes BUILD_DIR/screenshots/)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd) || exit 2
. "$top/scripts/run-folder.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/duz-screenshots.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
fresh_run_folder "$build" "$work" || exit

xvfb-run -a -s "-screen 0 2600x1800x24 -nolisten tcp" \
    "$top/scripts/private-net.sh" \
    "$top/scripts/with-local-server.sh" "$build/server/janus" "$build/server/janus.log" \
    python3 "$top/scripts/screenshots.py" "$work/run" "$build/screenshots"

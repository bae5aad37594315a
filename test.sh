#!/usr/bin/env bash
# Sets up, builds and runs every test headless (on a virtual X display) through CTest: first
# the whole suite on the normal build, then the unit tests built with sanitizers.
#   ./test.sh [extra ctest arguments]
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"
echo "Building ..."
"$top/scripts/build.sh" "$top/build"
exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
    "$top/scripts/run-tests.sh" "$top/build" "$@"

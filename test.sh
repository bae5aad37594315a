#!/usr/bin/env bash
# Sets up, builds and runs the tests headless (on virtual X displays) through CTest.
#   ./test.sh                 every tier: fast, integration and slow
#   ./test.sh fast            the unit tests and the format check only (a couple of minutes)
#   ./test.sh integration|slow [extra ctest arguments]
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"
echo "Building ..."
"$top/scripts/build.sh" "$top/build"
exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
    "$top/scripts/run-tests.sh" "$top/build" "$@"

#!/usr/bin/env bash
# Sets up, builds and runs every test headless (Xvfb) through CTest.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build"
cd "$top/build"
exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
    ctest --output-on-failure --timeout 600 "$@"

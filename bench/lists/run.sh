#!/usr/bin/env bash
# Times reading list files of 63 MB (tiny entries, tiny unreadable lines, long lines) against
# reading their bytes whole, each in a process of its own for its peak memory.
#   bench/lists/run.sh [BUILD_FOLDER] [REPEATS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
cmake --build "$build" --target lists-bench -j2 >/dev/null
exec "$build/bench/lists/lists-bench" "${2:-5}"

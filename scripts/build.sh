#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh [BUILD_DIR [TARGET...]]   (default: build/, every target)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
shift || true
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $# -eq 0 ]; then
    cmake --build "$build" -j"$(nproc)"
else
    for target in "$@"; do
        cmake --build "$build" --target "$target" -j"$(nproc)"
    done
fi

#!/usr/bin/env bash
# Compares the port probe (run/nmap/nmap) with the real nmap on loopback ports in one run.
#   bench/scanner/run.sh [BUILD_FOLDER] [REPEATS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
repeats=${2:-10}
reference=$(command -v nmap || true)
if [ -z "$reference" ]; then
    echo "nmap is not installed (Debian package nmap)" >&2
    exit 2
fi
cmake --build "$build" --target probe-bench -j2 >/dev/null
exec "$build/bench/scanner/probe-bench" "$build/run/nmap/nmap" "$reference" "$repeats"

#!/usr/bin/env bash
# Benchmarks duz-check against the local Janus server in a private network: the passing check's
# overhead (wall time minus the media sampling), CPU per media second and memory.
#   bench/check/run.sh BUILD_FOLDER [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: run.sh BUILD_FOLDER [RUNS]}" && pwd)
runs=${2:-5}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
exec "$top/scripts/private-net.sh" "$top/scripts/with-local-server.sh" "$build/server/janus" "$log" \
    python3 "$top/bench/check/bench_check.py" "$build" "$runs"

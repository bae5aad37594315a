#!/usr/bin/env bash
# Benchmarks duz-check's exporter mode against the command, both checking the local Janus server
# in a private network with the same settings: the wall time a probe adds over the command, and
# the exporter's memory between probes and during one against the command's.
#   bench/exporter/run.sh BUILD_FOLDER [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: run.sh BUILD_FOLDER [RUNS]}" && pwd)
runs=${2:-5}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
exec "$top/scripts/private-net.sh" "$top/scripts/with-local-server.sh" "$build/server/janus" "$log" \
    python3 "$top/bench/exporter/bench_exporter.py" "$build" "$runs"
